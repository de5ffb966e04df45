// The platform's own errors: numbers and texts the automation runtime uses,
// which script clients know. Source of each is "Quintera".
#ifndef QUINTERA_COMMON_PLATFORM_ERRORS_H_
#define QUINTERA_COMMON_PLATFORM_ERRORS_H_

#include <new>
#include <utility>

#include "quintera/common/raised_error.h"
#include "quintera/common/types.h"

namespace quintera {

enum class PlatformError : Long {
  kInvalidProcedureCall = 5,  // also: key not found in a keyed collection
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kTypeMismatch = 13,
  kInternalError = 51,  // a failure of the component itself
  kBadFileName = 52,
  kFileNotFound = 53,  // engine library not found
  kInvalidUseOfNull = 94,
  kObjectRequired = 424,
  kMemberNotFound = 438,  // a late-bound call names no member of the object
  kNamedArgumentNotFound = 448,
  kArgumentNotOptional = 449,
  kWrongArgumentCount = 450,  // also: a property write that is not one
  kEntryPointNotFound = 453,
  kDuplicateKey = 457,
};

inline constexpr char16_t kPlatformSource[] = u"Quintera";

// The error record for `error`. `detail` fills the texts that name a file
// or an entry point (53: the file name; 453: "NAME in FILE" parts are given
// by MakeEntryPointNotFound).
RaisedError MakePlatformError(PlatformError error, StringView detail = {});
RaisedError MakeEntryPointNotFound(StringView name, StringView file);

[[noreturn]] void RaisePlatformError(PlatformError error,
                                     StringView detail = {});

// Raises out of memory (7). When memory is too short even for that record,
// raises the one made when the library was loaded (the same exception
// object every time: catch it by const reference).
[[noreturn]] void RaiseOutOfMemory();

// Runs `body`; an allocation failure inside leaves as out of memory (7)
// instead of std::bad_alloc. Arms no handler and changes nothing else.
template <class Body>
auto RaisingOutOfMemory(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

}  // namespace quintera

#endif  // QUINTERA_COMMON_PLATFORM_ERRORS_H_
