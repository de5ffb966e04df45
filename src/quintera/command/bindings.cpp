/*
 * Turns client values into owned payloads and then into the views handed to the engine. Convert
 * switches on the Variant's kind and fills a Binding, preferring INTEGER, then REAL, then text for
 * exact numbers, so no digit is lost. Texts pass through Utf8Into, which writes into the Binding's
 * own string. Fill comes second: it runs EngineView over a finished span of Bindings, and the
 * resulting views borrow their bytes.
 */
#include "quintera/command/bindings.h"

#include <optional>

#include "quintera/command/cell_values.h"
#include "quintera/command/command_errors.h"
#include "quintera/common/conversions.h"
#include "quintera/common/decimal_math.h"
#include "quintera/common/text.h"
#include "quintera/common/variant_array.h"

namespace quintera::bindings {

using cell_values::DoubleHoldsExactly;
using command_errors::RaiseOwn;

namespace {

// UTF-8 of `text` into `out`, reusing its room: ASCII unit for unit, the
// rest through Utf16ToUtf8 (NUL characters are kept either way).
void Utf8Into(StringView text, std::string& out) {
  out.resize(text.size());
  unsigned outside = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Collects non-ASCII units without leaving the loop early; the narrowed characters written for
    // them are meaningless and get replaced by the full conversion after the loop.
    outside |= static_cast<unsigned>(text[i] >= 0x80);
    out[i] = static_cast<char>(text[i]);
  }
  if (outside != 0) out = Utf16ToUtf8(text);
}

}  // namespace

// Each case writes only the field its type selects, so a reused Binding may still carry an old
// number or text in the others. Read a field only after checking type, as EngineView does.
void Convert(const Variant& value, Binding& out) {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      out.type = SQLITE3VB_CELL_NULL;
      return;
    case VarType::kInteger:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsInteger();
      return;
    case VarType::kLong:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsLong();
      return;
    case VarType::kByte:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsByte();
      return;
    case VarType::kBoolean:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsBoolean() != 0 ? -1 : 0;
      return;
    case VarType::kSingle:
      out.type = SQLITE3VB_CELL_DOUBLE;
      out.real = value.AsSingle();
      return;
    case VarType::kDouble:
      out.type = SQLITE3VB_CELL_DOUBLE;
      out.real = value.AsDouble();
      return;
    case VarType::kCurrency: {
      // The value is scaled / 10^4 = scaled / (2^4 * 5^4): integral when
      // 10^4 divides it, held exactly by a double when 5^4 does and the
      // quotient fits the significand.
      const int64_t scaled = value.AsCurrency();
      // For 2.5 the scaled value is 25000: 10000 does not divide it, 625 does, giving 40, and 40 /
      // 16 is 2.5 as REAL. For 0.1 it is 1000, which 625 does not divide, so it becomes text.
      if (scaled % 10000 == 0) {
        out.type = SQLITE3VB_CELL_LONG;
        out.integer = scaled / 10000;
      } else if (const int64_t sixteenths = scaled / 625;
                 scaled % 625 == 0 && DoubleHoldsExactly(sixteenths)) {
        // Exact: 625 divides the scaled value.
        out.type = SQLITE3VB_CELL_DOUBLE;
        out.real = static_cast<double>(sixteenths) / 16.0;
      } else {
        out.type = SQLITE3VB_CELL_TEXT;
        Utf8Into(ToText(value), out.bytes);
      }
      return;
    }
    case VarType::kLongLong:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsLongLong();
      return;
    case VarType::kULongLong:
    case VarType::kDecimal: {
      // An integer when the value is one the engine's INTEGER holds, else a
      // REAL when the double is exact, else the exact decimal text.
      const Decimal number = value.Type() == VarType::kDecimal
                                 ? value.AsDecimal()
                                 : DecimalOf(value.AsULongLong());
      // The integer test must come first, since a whole number such as 5 is also an exact double
      // and would otherwise bind as REAL.
      if (const std::optional<int64_t> n = DecimalToInt64(number)) {
        out.type = SQLITE3VB_CELL_LONG;
        out.integer = *n;
      } else if (const std::optional<double> d = DecimalToExactDouble(number)) {
        out.type = SQLITE3VB_CELL_DOUBLE;
        out.real = *d;
      } else {
        out.type = SQLITE3VB_CELL_TEXT;
        out.bytes = DecimalText(number);
      }
      return;
    }
    case VarType::kDate:
      out.type = SQLITE3VB_CELL_TEXT;
      Utf8Into(ToText(value), out.bytes);
      return;
    case VarType::kString:
      out.type = SQLITE3VB_CELL_TEXT;
      Utf8Into(value.AsString(), out.bytes);
      return;
    case VarType::kBytes: {
      const std::span<const uint8_t> bytes = value.AsBytes();
      out.type = SQLITE3VB_CELL_BLOB;
      out.bytes.assign(reinterpret_cast<const char*>(bytes.data()),
                       bytes.size());
      return;
    }
    case VarType::kArray: {
      const VariantArray* array = value.AsArray();
      if (array == nullptr || array->Element() != VarType::kByte ||
          array->Dimensions() != 1) {
        RaiseOwn(PlatformError::kTypeMismatch);
      }
      // The loop below appends, so bytes left from an earlier conversion must go first.
      out.bytes.clear();
      for (const Variant& cell : array->Cells()) {
        if (cell.Type() != VarType::kByte) {
          RaiseOwn(PlatformError::kTypeMismatch);
        }
        out.bytes.push_back(static_cast<char>(cell.AsByte()));
      }
      out.type = SQLITE3VB_CELL_BLOB;
      return;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
}

// The views point into the strings inside `bindings`, so those must be neither changed, moved nor
// destroyed while `values` is in use.
void Fill(std::span<const Binding> bindings,
          std::vector<sqlite3vb_value>& values) {
  values.resize(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    // An oversized payload raises here, leaving the entries before it filled and the later ones
    // not.
    EngineView(bindings[i], values[i]);
  }
}

}  // namespace quintera::bindings
