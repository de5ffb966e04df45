// Inside the C++ layer only: the core's raised errors as Error, and the
// layer's own refusals.
#ifndef QUINTERA_CPP_CALLS_H_
#define QUINTERA_CPP_CALLS_H_

#include <cstdint>
#include <string>
#include <utility>

#include "quintera/common/raised_error.h"
#include "quintera/cpp/error.h"

namespace quintera::cpp {

// The numbers the layer raises itself, with the platform's meanings.
inline constexpr int32_t kInvalidCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfRange = 9;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;

// Runs `body`; a RaisedError leaving it is thrown again as Error with the
// same record.
template <class Body>
auto Calling(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (const RaisedError& raised) {
    throw Error(raised);
  }
}

[[noreturn]] void Refuse(int32_t number, const char* source,
                         std::string description);

}  // namespace quintera::cpp

#endif  // QUINTERA_CPP_CALLS_H_
