// A parameter value in the engine's form (sqlite3vb.h): how a command turns
// the Variant a client gives into what the engine binds. Internal to the
// command class.
//
// Two roads: ViewOf points the engine at the value itself (numbers, and
// UTF-16 texts and BLOBs, which the engine copies), so a value written in a
// loop is never converted or copied; the kinds it cannot take so are
// converted by Convert into a Binding, which owns the UTF-8 text or bytes.
#ifndef QUINTERA_COMMAND_BINDINGS_H_
#define QUINTERA_COMMAND_BINDINGS_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quintera/common/platform_errors.h"
#include "quintera/common/variant.h"
#include "sqlite3vb.h"

namespace quintera::bindings {

// The kind of a view that is converted when the statement runs (Convert);
// never passed to the engine.
inline constexpr int32_t kConvertAtRun = -1;

// A view that leaves the parameter as the statement holds it.
inline constexpr sqlite3vb_value kKeep = {SQLITE3VB_VALUE_KEEP, 0, {0}};
inline constexpr sqlite3vb_value kNull = {SQLITE3VB_CELL_NULL, 0, {0}};

// A value in the engine's form, its texts in UTF-8.
struct Binding {
  int32_t type = SQLITE3VB_CELL_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // TEXT (UTF-8) and BLOB payloads
};

// The engine's form of `value` into `out` (reusing its room), or raises 13
// for a kind that has no binding (6 for a Date beyond the calendar); `out`
// is then unspecified. Source "command".
//   Empty, Null          NULL
//   Integer, Long, Byte  INTEGER;  Boolean INTEGER -1 or 0
//   Single, Double       REAL
//   Currency             INTEGER when integral, else REAL when a double
//                        holds it exactly, else its exact decimal text
//   LongLong             INTEGER
//   ULongLong, Decimal   INTEGER when integral and within the 64-bit signed
//                        range, else REAL when exact, else decimal text
//   Date                 its text "yyyy-mm-dd hh:mm:ss"
//   String               TEXT (NUL characters included)
//   Byte array           BLOB
void Convert(const Variant& value, Binding& out);

// The engine's view of `b`, pointing into its bytes. A payload beyond the
// engine's 32-bit sizes raises overflow (6).
inline void EngineView(const Binding& b, sqlite3vb_value& v) {
  v.type = b.type;
  v.size = 0;
  switch (b.type) {
    case SQLITE3VB_CELL_LONG:
      v.u.integer = b.integer;
      break;
    case SQLITE3VB_CELL_DOUBLE:
      v.u.real = b.real;
      break;
    case SQLITE3VB_CELL_TEXT:
    case SQLITE3VB_CELL_BLOB:
      if (b.bytes.size() > UINT32_MAX) {
        RaisePlatformError(PlatformError::kOverflow);
      }
      v.size = static_cast<uint32_t>(b.bytes.size());
      v.u.data = b.bytes.data();
      break;
    default:
      v.u.integer = 0;
      break;
  }
}

// EngineView of each of `bindings` into `values` (which it resizes).
void Fill(std::span<const Binding> bindings,
          std::vector<sqlite3vb_value>& values);

// The engine's view of `value` when the engine takes its kind as it is
// (Empty, Null, Integer, Long, Byte, Boolean, Single, Double, String as
// UTF-16, a Byte string), else a view of type kConvertAtRun. A text's view
// points into the value's own text, which never changes: the shared text
// of a long one, the variant itself for a short one, so the view lasts as
// long as that variant stays put.
inline sqlite3vb_value ViewOf(const Variant& value) {
  sqlite3vb_value v;
  v.size = 0;
  v.u.integer = 0;
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      v.type = SQLITE3VB_CELL_NULL;
      break;
    case VarType::kInteger:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsInteger();
      break;
    case VarType::kLong:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsLong();
      break;
    case VarType::kByte:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsByte();
      break;
    case VarType::kBoolean:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsBoolean() != 0 ? -1 : 0;
      break;
    case VarType::kSingle:
      v.type = SQLITE3VB_CELL_DOUBLE;
      v.u.real = value.AsSingle();
      break;
    case VarType::kDouble:
      v.type = SQLITE3VB_CELL_DOUBLE;
      v.u.real = value.AsDouble();
      break;
    case VarType::kString: {
      const StringView text = value.AsString();
      if (text.size() > UINT32_MAX) {
        v.type = kConvertAtRun;  // refused (overflow) when it runs
        break;
      }
      v.type = SQLITE3VB_VALUE_TEXT16;
      v.size = static_cast<uint32_t>(text.size());
      v.u.data = text.data();
      break;
    }
    case VarType::kBytes: {
      const std::span<const uint8_t> bytes = value.AsBytes();
      if (bytes.size() > UINT32_MAX) {
        v.type = kConvertAtRun;
        break;
      }
      v.type = SQLITE3VB_CELL_BLOB;
      v.size = static_cast<uint32_t>(bytes.size());
      v.u.data = bytes.data();
      break;
    }
    default:
      v.type = kConvertAtRun;
      break;
  }
  return v;
}

}  // namespace quintera::bindings

#endif  // QUINTERA_COMMAND_BINDINGS_H_
