#include "quintera/common/conversions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "quintera/common/decimal_math.h"
#include "quintera/common/platform_errors.h"

namespace quintera {

namespace {

// Parses a numeric text; returns false when it does not read as a number.
// The text is checked in place; only a conversion (out != null) builds the
// ASCII copy strtod needs, so the numeric test allocates nothing.
bool ParseNumber(StringView text, double* out) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == u' ') ++i;
  while (n > i && text[n - 1] == u' ') --n;
  auto digit = [&](size_t k) { return text[k] >= u'0' && text[k] <= u'9'; };
  size_t j = i;
  if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
  size_t digits = 0;
  bool dot = false;
  for (; j < n; ++j) {
    if (digit(j)) {
      ++digits;
    } else if (text[j] == u'.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (j < n && (text[j] == u'e' || text[j] == u'E')) {
    ++j;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    size_t exp_digits = 0;
    for (; j < n && digit(j); ++j) ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (j != n) return false;
  if (out) {
    // Every unit in [i, n) is ASCII now.
    std::string ascii(text.begin() + i, text.begin() + n);
    *out = std::strtod(ascii.c_str(), nullptr);
  }
  return true;
}

Long DoubleToLong(double d) {
  if (std::isnan(d)) RaisePlatformError(PlatformError::kOverflow);
  double r = std::nearbyint(d);  // round half to even in the default mode
  if (r < -2147483648.0 || r > 2147483647.0) {
    RaisePlatformError(PlatformError::kOverflow);
  }
  return static_cast<Long>(r);
}

String NumberText(double d, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  std::string s = buf;
  size_t e = s.find('E');
  std::string mantissa = s.substr(0, e);
  std::string exponent = e == std::string::npos ? "" : s.substr(e);
  if (mantissa.find('.') != std::string::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  }
  return Widen(mantissa + exponent);
}

// The exact decimal value of a Currency (an integer scaled by 10,000): the
// whole part, then up to four decimals with trailing zeros dropped. Works on
// the magnitude as unsigned so the most negative value needs no negation.
String CurrencyText(int64_t scaled) {
  bool negative = scaled < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled)
                                : static_cast<uint64_t>(scaled);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string decimals(4, '0');
    for (size_t i = 4; i-- > 0; fraction /= 10) {
      decimals[i] = static_cast<char>('0' + fraction % 10);
    }
    while (decimals.back() == '0') decimals.pop_back();
    text += '.' + decimals;
  }
  if (negative) text.insert(0, 1, '-');
  return Widen(text);
}

// The first and last days of the platform's date range: 100-01-01 and
// 9999-12-31.
constexpr long long kFirstDay = -657434;
constexpr long long kLastDay = 2958465;

String DateText(double date) {
  // Whole days since 1899-12-30 (negative before it); the fraction's
  // absolute value is the time of day, so -1.25 is 1899-12-29 06:00, not
  // 1899-12-28 18:00. Outside the date range (NaN and infinities included)
  // there is no text form: the test comes before any conversion to an
  // integer, which would be undefined for such values. The coarse test
  // leaves a day on each side for the rounding to whole seconds; the exact
  // one follows it.
  if (!(date >= double(kFirstDay - 1) && date <= double(kLastDay + 1))) {
    RaisePlatformError(PlatformError::kOverflow);
  }
  double whole = std::trunc(date);
  long long days = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  if (seconds >= 86400) {  // rounded up to the next day's midnight
    seconds -= 86400;
    ++days;
  }
  if (days < kFirstDay || days > kLastDay) {
    RaisePlatformError(PlatformError::kOverflow);
  }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  long long z = days - 25569 + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y,
                m, d, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return Widen(buf);
}

}  // namespace

String Widen(std::string_view ascii) {
  return String(ascii.begin(), ascii.end());
}

bool IsNumeric(const Variant& value) {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kInteger:
    case VarType::kLong:
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency:
    case VarType::kByte:
    case VarType::kBoolean:
    case VarType::kLongLong:
    case VarType::kULongLong:
    case VarType::kDecimal:
      return true;
    case VarType::kString:
      return ParseNumber(value.AsString(), nullptr);
    default:
      return false;
  }
}

Long ToLong(const Variant& value) {
  switch (value.Type()) {
    case VarType::kEmpty:
      return 0;
    case VarType::kInteger:
    case VarType::kBoolean:
      return value.AsInteger();
    case VarType::kLong:
      return value.AsLong();
    case VarType::kByte:
      return value.AsByte();
    case VarType::kSingle:
      return DoubleToLong(value.AsSingle());
    case VarType::kDouble:
    case VarType::kDate:
      return DoubleToLong(value.AsDouble());
    case VarType::kCurrency: {
      // Round half to even on the scaled integer, exactly.
      int64_t c = value.AsCurrency();
      int64_t q = c / 10000, r = c % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      if (q < INT32_MIN || q > INT32_MAX) {
        RaisePlatformError(PlatformError::kOverflow);
      }
      return static_cast<Long>(q);
    }
    case VarType::kLongLong: {
      const int64_t n = value.AsLongLong();
      if (n < INT32_MIN || n > INT32_MAX) {
        RaisePlatformError(PlatformError::kOverflow);
      }
      return static_cast<Long>(n);
    }
    case VarType::kULongLong:
      if (value.AsULongLong() > uint64_t{INT32_MAX}) {
        RaisePlatformError(PlatformError::kOverflow);
      }
      return static_cast<Long>(value.AsULongLong());
    case VarType::kDecimal:
      if (std::optional<int32_t> n = DecimalToRoundedLong(value.AsDecimal())) {
        return *n;
      }
      RaisePlatformError(PlatformError::kOverflow);
    case VarType::kString: {
      double d;
      if (!ParseNumber(value.AsString(), &d)) {
        RaisePlatformError(PlatformError::kTypeMismatch);
      }
      return DoubleToLong(d);
    }
    case VarType::kNull:
      RaisePlatformError(PlatformError::kInvalidUseOfNull);
    default:
      RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

String ToText(const Variant& value) {
  switch (value.Type()) {
    case VarType::kEmpty:
      return {};
    case VarType::kString:
      return String(value.AsString());
    case VarType::kInteger:
      return Widen(std::to_string(value.AsInteger()));
    case VarType::kLong:
      return Widen(std::to_string(value.AsLong()));
    case VarType::kByte:
      return Widen(std::to_string(value.AsByte()));
    case VarType::kBoolean:
      return value.AsBoolean() ? u"True" : u"False";
    case VarType::kSingle:
      return NumberText(value.AsSingle(), 7);
    case VarType::kDouble:
      return NumberText(value.AsDouble(), 15);
    case VarType::kCurrency:
      return CurrencyText(value.AsCurrency());
    case VarType::kLongLong:
      return Widen(std::to_string(value.AsLongLong()));
    case VarType::kULongLong:
      return Widen(std::to_string(value.AsULongLong()));
    case VarType::kDecimal:
      return Widen(DecimalText(value.AsDecimal()));
    case VarType::kDate:
      return DateText(value.AsDouble());
    case VarType::kError:
      return u"Error " + Widen(std::to_string(value.AsError()));
    case VarType::kNull:
      RaisePlatformError(PlatformError::kInvalidUseOfNull);
    default:
      RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

}  // namespace quintera
