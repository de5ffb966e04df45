// Module Erros: the system's fixed errors, the per-thread pending error and
// the handler convention of the five operations that arm one.
//
// A raised error is a thrown RaisedError. An operation with a handler runs
// its body through WithHandler: arming clears the pending record; a
// RaisedError that reaches it is stored as pending and raised again by
// RaiseCurrentError, so the caller receives all five fields unchanged.
#ifndef QUINTERA_ERRORS_ERROS_H_
#define QUINTERA_ERRORS_ERROS_H_

#include <new>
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

// Runs `body` as an operation with an armed handler and returns its result.
// An error raised inside leaves through RaiseCurrentError unchanged; an
// allocation failure leaves as the platform's out-of-memory error.
template <class Body>
auto WithHandler(Body&& body) -> decltype(body()) {
  ArmHandler();
  try {
    return std::forward<Body>(body)();
  } catch (const RaisedError& error) {
    StorePending(error);
  } catch (const std::bad_alloc&) {
    PendOutOfMemory();
  }
  RaiseCurrentError();
  return decltype(body())();  // not reached: an error is pending
}

}  // namespace quintera::Erros

#endif  // QUINTERA_ERRORS_ERROS_H_
