/*
 * Builds RaisedError records from platform error codes and throws them. The Make functions return
 * a record and leave the throwing to the caller, while the Raise functions end by throwing. When
 * memory runs short, raising falls back in steps: first the requested error, then a freshly built
 * out of memory error, and last an exception prepared at load time.
 */
#include "quintera/common/platform_errors.h"

#include <exception>

namespace quintera {

namespace {

StringView DescriptionOf(PlatformError error) {
  switch (error) {
    case PlatformError::kInvalidProcedureCall:
      return u"Invalid procedure call or argument";
    case PlatformError::kOverflow:
      return u"Overflow";
    case PlatformError::kOutOfMemory:
      return u"Out of memory";
    case PlatformError::kSubscriptOutOfRange:
      return u"Subscript out of range";
    case PlatformError::kTypeMismatch:
      return u"Type mismatch";
    case PlatformError::kInternalError:
      return u"Internal error";
    case PlatformError::kBadFileName:
      return u"Bad file name or number";
    case PlatformError::kFileNotFound:
      return u"File not found";
    case PlatformError::kInvalidUseOfNull:
      return u"Invalid use of Null";
    case PlatformError::kObjectRequired:
      return u"Object required";
    case PlatformError::kMemberNotFound:
      return u"Object doesn't support this property or method";
    case PlatformError::kNamedArgumentNotFound:
      return u"Named argument not found";
    case PlatformError::kArgumentNotOptional:
      return u"Argument not optional";
    case PlatformError::kWrongArgumentCount:
      return u"Wrong number of arguments or invalid property assignment";
    case PlatformError::kEntryPointNotFound:
      return u"Can't find DLL entry point";
    case PlatformError::kDuplicateKey:
      return u"This key is already associated with an element of this "
             u"collection";
  }
  // Reached by a value without a case above, such as a number cast to PlatformError. With no
  // default label, a compiler can warn about an enumerator left out.
  return u"Application-defined or object-defined error";
}

// Made while the library loads, when memory is there for it.
const std::exception_ptr g_out_of_memory = std::make_exception_ptr(
    RaisedError(static_cast<Long>(PlatformError::kOutOfMemory),
                String(kPlatformSource), String(u"Out of memory")));

}  // namespace

RaisedError MakePlatformError(PlatformError error, StringView detail) {
  String description(DescriptionOf(error));
  // kOverflow with detail "row 3" reads "Overflow: row 3"; without detail no colon is added.
  if (!detail.empty()) {
    description += u": ";
    description += detail;
  }
  return RaisedError(static_cast<Long>(error), String(kPlatformSource),
                     std::move(description));
}

RaisedError MakeEntryPointNotFound(StringView name, StringView file) {
  String description(DescriptionOf(PlatformError::kEntryPointNotFound));
  description += u' ';
  description += name;
  description += u" in ";
  description += file;
  return RaisedError(static_cast<Long>(PlatformError::kEntryPointNotFound),
                     String(kPlatformSource), std::move(description));
}

void RaisePlatformError(PlatformError error, StringView detail) {
  // Without a detail there is nothing to add to the text, so the path with the prepared fallback
  // serves directly.
  if (error == PlatformError::kOutOfMemory && detail.empty()) {
    RaiseOutOfMemory();
  }
  RaisedError record;
  try {
    record = MakePlatformError(error, detail);
  } catch (const std::bad_alloc&) {
    // The requested error and its detail are lost here; the caller sees out of memory instead.
    RaiseOutOfMemory();
  }
  throw record;
}

void RaiseOutOfMemory() {
  RaisedError record;
  try {
    record = MakePlatformError(PlatformError::kOutOfMemory);
  } catch (const std::bad_alloc&) {
    // Even this short record could not be allocated, so the exception made at load time is thrown,
    // which needs no new strings.
    std::rethrow_exception(g_out_of_memory);
  }
  throw record;
}

}  // namespace quintera
