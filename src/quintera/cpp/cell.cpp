#include "quintera/cpp/cell.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "quintera/common/text.h"
#include "quintera/cpp/calls.h"

namespace quintera {
namespace {

constexpr char kSource[] = "Cell";

const char* KindName(Cell::Kind kind) {
  switch (kind) {
    case Cell::Kind::Null:
      return "null";
    case Cell::Kind::Integer:
      return "integer";
    case Cell::Kind::Real:
      return "real";
    case Cell::Kind::Text:
      return "text";
    case Cell::Kind::Blob:
      return "blob";
    case Cell::Kind::Other:
      break;
  }
  return "other";
}

[[noreturn]] void Mismatch(const char* read, Cell::Kind kind,
                           const std::string& detail = {}) {
  if (kind == Cell::Kind::Null) {
    cpp::Refuse(
        cpp::kInvalidUseOfNull, kSource,
        std::string("Invalid use of Null: ") + read + " of a null cell");
  }
  cpp::Refuse(cpp::kTypeMismatch, kSource,
              std::string("Type mismatch: ") + read + " of a" +
                  (kind == Cell::Kind::Integer ? "n " : " ") + KindName(kind) +
                  " cell" + detail);
}

[[noreturn]] void Overflow(const char* read, const std::string& value) {
  cpp::Refuse(cpp::kOverflow, kSource,
              std::string("Overflow: ") + value + " does not fit " + read);
}

// 2^63 as a double: the first double above the int64_t range.
constexpr double kTwo63 = 9223372036854775808.0;

std::string DoubleText(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// The value of `text` when it is exactly an integer's decimal form: an
// optional '-', then "0" or digits not starting with '0'. Sets `overflow`
// for such a text beyond the int64_t range; false for any other text.
bool ParseInteger(StringView text, int64_t& value, bool& overflow) {
  overflow = false;
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  if (text[i] == u'0' && text.size() != i + 1) return false;
  if (negative && text[i] == u'0') return false;  // "-0" is no integer's form
  // Accumulated negatively, so the most negative value fits.
  int64_t acc = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    const int digit = c - u'0';
    if (overflow) continue;
    if (acc < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      overflow = true;
      continue;
    }
    acc = acc * 10 - digit;
  }
  if (overflow) return true;
  if (!negative) {
    if (acc == std::numeric_limits<int64_t>::min()) {
      overflow = true;
      return true;
    }
    acc = -acc;
  }
  value = acc;
  return true;
}

Cell::Kind KindOf(const Variant& value) noexcept {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      return Cell::Kind::Null;
    case VarType::kInteger:
    case VarType::kLong:
    case VarType::kByte:
    case VarType::kLongLong:
    case VarType::kULongLong:
      return Cell::Kind::Integer;
    case VarType::kSingle:
    case VarType::kDouble:
      return Cell::Kind::Real;
    case VarType::kString:
      return Cell::Kind::Text;
    case VarType::kBytes:
      return Cell::Kind::Blob;
    default:
      return Cell::Kind::Other;
  }
}

// Whether a double holds `value` exactly: its significant bits, from the
// highest set to the lowest set, number at most 53. (Counted, not tested by
// converting there and back: an x87 register keeps more bits than a double,
// so the round trip would succeed where the double does not hold it.)
bool FitsDouble(int64_t value) {
  uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  if (magnitude == 0) return true;
  magnitude >>= std::countr_zero(magnitude);
  return magnitude < (uint64_t{1} << 53);
}

// The integer `value` holds, for the read named `read`.
int64_t IntegerOf(const Variant& value, Cell::Kind kind, const char* read) {
  switch (value.Type()) {
    case VarType::kLong:
      return value.AsLong();
    case VarType::kInteger:
      return value.AsInteger();
    case VarType::kByte:
      return value.AsByte();
    case VarType::kLongLong:
      return value.AsLongLong();
    case VarType::kULongLong:
      if (value.AsULongLong() >
          static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        Overflow(read, std::to_string(value.AsULongLong()));
      }
      return static_cast<int64_t>(value.AsULongLong());
    case VarType::kSingle:
    case VarType::kDouble: {
      const double d = value.Type() == VarType::kDouble
                           ? value.AsDouble()
                           : double(value.AsSingle());
      if (!std::isfinite(d) || d != std::trunc(d)) {
        Mismatch(read, kind, ": " + DoubleText(d) + " is no integer");
      }
      if (d < -kTwo63 || d >= kTwo63) Overflow(read, DoubleText(d));
      return static_cast<int64_t>(d);
    }
    case VarType::kString: {
      int64_t integer = 0;
      bool overflow = false;
      if (!ParseInteger(value.AsString(), integer, overflow)) {
        Mismatch(read, kind);
      }
      if (overflow) Overflow(read, Utf16ToUtf8(value.AsString()));
      return integer;
    }
    default:
      Mismatch(read, kind);
  }
}

}  // namespace

Cell::Kind Cell::Type() const noexcept { return KindOf(value_); }

int64_t Cell::Int64Slow() const { return IntegerOf(value_, Type(), "Int64"); }

int32_t Cell::Int32() const {
  const int64_t value = IntegerOf(value_, Type(), "Int32");
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    Overflow("Int32", std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

double Cell::DoubleSlow() const {
  switch (value_.Type()) {
    case VarType::kDouble:
      return value_.AsDouble();
    case VarType::kSingle:
      return value_.AsSingle();
    case VarType::kLong:
    case VarType::kInteger:
    case VarType::kByte:
      return double(IntegerOf(value_, Type(), "Double"));
    case VarType::kLongLong:
    case VarType::kULongLong:
    case VarType::kString: {
      // An integer of 64 bits, or a text in an integer's form (any other
      // text is refused): exact only when a double holds it.
      const int64_t value = IntegerOf(value_, Type(), "Double");
      if (!FitsDouble(value)) Overflow("Double", std::to_string(value));
      return static_cast<double>(value);
    }
    default:
      Mismatch("Double", Type());
  }
}

std::string Cell::Text() const {
  if (value_.Type() != VarType::kString) Mismatch("Text", Type());
  const StringView text = value_.AsString();
  // ASCII, the usual text, is one byte per unit, copied in one pass;
  // anything else takes the full conversion. (Locals: a store through
  // char* may alias anything, so the loop would reload them at every unit.)
  const char16_t* const units = text.data();
  const size_t count = text.size();
  std::string out(count, '\0');
  char* const bytes = out.data();
  char16_t high = 0;
  for (size_t i = 0; i < count; ++i) {
    high |= units[i];
    bytes[i] = static_cast<char>(units[i]);
  }
  if (high >= 0x80) out = Utf16ToUtf8(text);
  return out;
}

std::u16string Cell::Text16() const {
  if (value_.Type() != VarType::kString) Mismatch("Text16", Type());
  return std::u16string(value_.AsString());
}

std::vector<uint8_t> Cell::Bytes() const {
  if (value_.Type() != VarType::kBytes) Mismatch("Bytes", Type());
  const std::span<const uint8_t> bytes = value_.AsBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace quintera
