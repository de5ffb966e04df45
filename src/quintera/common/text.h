// Text helpers: UTF-8 <-> UTF-16 conversion and upper-casing.
#ifndef QUINTERA_COMMON_TEXT_H_
#define QUINTERA_COMMON_TEXT_H_

#include <string>
#include <string_view>

#include "quintera/common/export.h"
#include "quintera/common/types.h"

namespace quintera {

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD; nothing is dropped.
QUINTERA_API std::string Utf16ToUtf8(StringView text);

// UTF-8 to UTF-16. Each malformed or truncated sequence becomes U+FFFD.
QUINTERA_API String Utf8ToUtf16(std::string_view text);

// Whether `text` is well-formed UTF-8: exactly the texts Utf8ToUtf16 decodes
// without a replacement (no overlong form, surrogate, code point beyond
// U+10FFFF or cut sequence). NUL bytes are characters like any other.
QUINTERA_API bool IsWellFormedUtf8(std::string_view text) noexcept;

// Upper-case form of one UTF-16 code unit: ASCII, Latin-1, Latin
// Extended-A, basic Greek and basic Cyrillic letters are mapped; every other
// unit is returned as it is (so surrogate pairs pass through unchanged).
QUINTERA_API char16_t UpperCaseChar(char16_t c);

// Upper-case form of a text, unit by unit with UpperCaseChar.
QUINTERA_API String UpperCase(StringView text);

// The text between the leading and trailing U+0020 spaces; tabs, line breaks
// and other white space count as content.
QUINTERA_API StringView TrimSpaces(StringView text);

}  // namespace quintera

#endif  // QUINTERA_COMMON_TEXT_H_
