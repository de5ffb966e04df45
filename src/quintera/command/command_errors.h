// The errors the command class raises itself (Source "command"), and the
// handler form of its members called once per row. Internal: not an
// installed header.
#ifndef QUINTERA_COMMAND_COMMAND_ERRORS_H_
#define QUINTERA_COMMAND_COMMAND_ERRORS_H_

#include <utility>

#include "quintera/common/platform_errors.h"
#include "quintera/common/types.h"
#include "quintera/errors/erros.h"

namespace quintera::command_errors {

inline constexpr char16_t kSource[] = u"command";
inline constexpr Long kNotPrepared = -9994;
inline constexpr Long kNotOneStatement = -9993;
inline constexpr Long kNoRow = -9992;

// Raises `number` with `description` and Source "command".
[[noreturn]] void Raise(Long number, StringView description);

// One of the platform's errors, raised by the command itself.
[[noreturn]] void RaiseOwn(PlatformError error);

// -9994: not prepared (`statement` 0), or prepared on a connection that has
// since been closed or reopened.
[[noreturn]] void RaiseNotReady(Long statement);

// Runs `body` as a member under a handler runs it: whatever leaves the body
// reaches the caller as the handler raises it (CaughtFailure, all five
// fields), without arming a handler on the way that succeeds. For the
// members called once per row (Execute, Step).
template <class Body>
auto Handled(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    Erros::CaughtFailure::Current().Pend();
  }
  Erros::RaiseCurrentError();
  return decltype(body())();  // not reached: an error is pending
}

}  // namespace quintera::command_errors

#endif  // QUINTERA_COMMAND_COMMAND_ERRORS_H_
