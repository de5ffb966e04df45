// Module Erros: the system's fixed errors, the per-thread pending error and
// the handler convention of the five operations that arm one.
//
// A raised error is a thrown RaisedError. An operation with a handler runs
// its body through WithHandler: arming clears the pending record; a
// RaisedError that reaches it is stored as pending and raised again by
// RaiseCurrentError, so the caller receives all five fields unchanged. Any
// other exception is turned into a record in one place, CaughtFailure.
#ifndef QUINTERA_ERRORS_ERROS_H_
#define QUINTERA_ERRORS_ERROS_H_

#include <optional>
#include <utility>

#include "quintera/common/platform_errors.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/types.h"

namespace quintera::Erros {

inline constexpr Long kCannotCreate = -9999;
inline constexpr Long kFileNotCreated = -9998;
inline constexpr Long kCannotOpen = -9997;
inline constexpr Long kEngineError = -9995;
inline constexpr Long kOutOfRange = 9;

// The calling thread's pending error: the most recent raise that reached a
// handler, Number 0 when none. A thread that never had memory for a record
// of its own reads out of memory (7).
const RaisedError& PendingError();
void SetPendingError(const RaisedError& error);

// SetPendingError, or out of memory (7) pending when the record cannot be
// stored. Never throws.
void StorePending(const RaisedError& error) noexcept;

// Arms a handler: clears the pending record (Number 0, texts empty,
// HelpContext 0).
void ArmHandler();

// Returns True when no error is pending; otherwise raises the pending error
// again with all five fields and does not return. When memory is too short
// to copy the record, out of memory (7) is pending and raised instead.
Boolean RaiseCurrentError();

// Makes out of memory (7) the pending error, without needing memory for it:
// the texts stay empty when they cannot be stored.
void PendOutOfMemory() noexcept;

// Each raises one fixed error (HelpFile and HelpContext left empty and 0).
[[noreturn]] void RaiseCannotCreate(StringView source);    // -9999
[[noreturn]] void RaiseFileNotCreated(StringView source);  // -9998
[[noreturn]] void RaiseCannotOpen(StringView source);      // -9997
// Note the order: description first, then source.
[[noreturn]] void RaiseEngineError(StringView description,
                                   StringView source);  // -9995
[[noreturn]] void RaiseOutOfRange(StringView source);   // 9

// What a handler caught, kept while the handler does its own work on the
// failure road. A RaisedError keeps its record. Any other exception but an
// allocation failure (a fault in the component or in a client's object,
// never an error of the convention) becomes the platform's internal error
// (51). An allocation failure, or a record there is no memory to copy, is
// kept as out of memory (7), which takes no memory to keep. Handlers, the
// late-bound dispatcher and the COM adapter all keep what they catch
// through it, so every client receives the same record for a fault.
class CaughtFailure {
 public:
  // To be called in a catch block: keeps the exception being handled.
  static CaughtFailure Current() noexcept;

  // Makes it the pending error. Never throws.
  void Pend() const noexcept;

  // Its record. May throw std::bad_alloc (out of memory without the memory
  // for its record).
  RaisedError Record() const;

 private:
  std::optional<RaisedError> record_;  // empty: out of memory
};

// CaughtFailure::Current().Record(), for the edges that hand a record on.
RaisedError CaughtError();

// Runs `body` as an operation with an armed handler and returns its result.
// Whatever leaves the body is kept (CaughtFailure); then `before_raise`
// runs, the handler's own work on the failure road (outputs, a rollback),
// and the kept error is raised again through RaiseCurrentError with all
// five fields. An error that `before_raise` raises leaves in its place.
template <class Body, class BeforeRaise>
auto WithHandler(Body&& body, BeforeRaise&& before_raise) -> decltype(body()) {
  ArmHandler();
  std::optional<CaughtFailure> failure;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    failure.emplace(CaughtFailure::Current());
  }
  // Outside the catch block. What runs here may arm handlers of its own (a
  // rollback through Execute), which clears the pending record, so the kept
  // error is made pending only afterwards.
  std::forward<BeforeRaise>(before_raise)();
  failure->Pend();
  RaiseCurrentError();
  return decltype(body())();  // not reached: an error is pending
}

template <class Body>
auto WithHandler(Body&& body) -> decltype(body()) {
  return WithHandler(std::forward<Body>(body), [] {});
}

}  // namespace quintera::Erros

#endif  // QUINTERA_ERRORS_ERROS_H_
