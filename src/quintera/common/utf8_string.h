// The String Variant of a UTF-8 text, for the members that take their
// texts as UTF-8. Internal: never installed.
#ifndef QUINTERA_COMMON_UTF8_STRING_H_
#define QUINTERA_COMMON_UTF8_STRING_H_

#include <string_view>

#include "quintera/common/text.h"
#include "quintera/common/variant.h"

namespace quintera {

// ASCII, the usual key or name, widens unit for unit straight into the
// Variant (held in place when short), checked in the same pass; anything
// else takes the full conversion (a malformed sequence becomes U+FFFD).
inline Variant StringFromUtf8(std::string_view text) {
  Variant value = Variant::AsciiString(text);
  if (value.IsEmpty()) value = Variant::String(Utf8ToUtf16(text));
  return value;
}

}  // namespace quintera

#endif  // QUINTERA_COMMON_UTF8_STRING_H_
