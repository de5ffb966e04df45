// The Variant of an engine value, typed as a resultset types its cells:
// INTEGER as Long when it fits, else Double when a double holds it exactly,
// else its decimal text; REAL Double; TEXT String; NULL Null; BLOB a Byte
// array. Internal to the command class.
#ifndef QUINTERA_COMMAND_CELL_VALUES_H_
#define QUINTERA_COMMAND_CELL_VALUES_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "quintera/common/conversions.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "sqlite3vb.h"

namespace quintera::cell_values {

inline bool DoubleHoldsExactly(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  while (magnitude != 0 && (magnitude & 1) == 0) magnitude >>= 1;
  return magnitude < (uint64_t{1} << 53);
}

inline Variant IntegerCell(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    return Variant::Long(static_cast<int32_t>(value));
  }
  if (DoubleHoldsExactly(value)) {
    return Variant::Double(static_cast<double>(value));
  }
  return Variant::String(Widen(std::to_string(value)));
}

// The String of `n` UTF-8 bytes at `s` (malformed sequences as U+FFFD).
// ASCII widens unit for unit straight into the Variant's text, checked in
// the same pass; anything else goes through Utf8ToUtf16.
inline Variant TextCell(const char* s, size_t n) {
  Variant ascii = Variant::AsciiString(std::string_view(s, n));
  if (!ascii.IsEmpty()) return ascii;
  return Variant::String(Utf8ToUtf16(std::string_view(s, n)));
}

// The cell of a value the engine's reader handed out.
inline Variant CellOf(const sqlite3vb_value& v) {
  switch (v.type) {
    case SQLITE3VB_CELL_LONG:
      return IntegerCell(v.u.integer);
    case SQLITE3VB_CELL_DOUBLE:
      return Variant::Double(v.u.real);
    case SQLITE3VB_CELL_TEXT:
      return TextCell(static_cast<const char*>(v.u.data), v.size);
    case SQLITE3VB_CELL_BLOB:
      return Variant::Bytes(
          {static_cast<const uint8_t*>(v.u.data), size_t{v.size}});
    default:
      return Variant::Null();
  }
}

}  // namespace quintera::cell_values

#endif  // QUINTERA_COMMAND_CELL_VALUES_H_
