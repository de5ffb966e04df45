// UTF-8 to UTF-16 straight into a caller's buffer (a BSTR, say), for a
// text converted once into memory the caller allocated at the right
// length. Internal: not an installed header.
#ifndef QUINTERA_COMMON_UTF16_BUFFER_H_
#define QUINTERA_COMMON_UTF16_BUFFER_H_

#include <cstddef>
#include <string_view>

namespace quintera {

// The number of UTF-16 code units Utf8ToUtf16(text) gives.
size_t Utf16Length(std::string_view text);

// Writes the units of Utf8ToUtf16(text) to `out` and answers their number.
// REQUIRES: `out` has room for Utf16Length(text) units.
size_t Utf8ToUtf16(std::string_view text, char16_t* out);

}  // namespace quintera

#endif  // QUINTERA_COMMON_UTF16_BUFFER_H_
