// Overflow-tested Long arithmetic: a step beyond the 32-bit range raises the
// platform's overflow error and leaves the caller's target unchanged (the
// result is computed before anything is stored).
#ifndef QUINTERA_COMMON_LONG_MATH_H_
#define QUINTERA_COMMON_LONG_MATH_H_

#include "quintera/common/platform_errors.h"
#include "quintera/common/types.h"

namespace quintera {

inline Long CheckedAdd(Long a, Long b) {
  Long result;
  if (__builtin_add_overflow(a, b, &result)) {
    RaisePlatformError(PlatformError::kOverflow);
  }
  return result;
}

inline Long CheckedSub(Long a, Long b) {
  Long result;
  if (__builtin_sub_overflow(a, b, &result)) {
    RaisePlatformError(PlatformError::kOverflow);
  }
  return result;
}

}  // namespace quintera

#endif  // QUINTERA_COMMON_LONG_MATH_H_
