// Text conversion: the UTF-16 texts sqlite3vb_execute16 takes, as the UTF-8
// SQLite stores.
#ifndef SQLITE3VB_TEXT_CONVERSION_H_
#define SQLITE3VB_TEXT_CONVERSION_H_

#include <stddef.h>
#include <stdint.h>

namespace sqlite3vb {

// Writes the UTF-8 of the `units` UTF-16 code units at `text` to `out`,
// which has room for 3 bytes a unit, and returns the bytes written. A
// surrogate without its partner becomes U+FFFD; NUL units are kept.
size_t Utf8FromUtf16(const uint16_t* text, size_t units, char* out);

}  // namespace sqlite3vb

#endif  // SQLITE3VB_TEXT_CONVERSION_H_
