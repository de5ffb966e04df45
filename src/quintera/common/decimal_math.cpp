#include "quintera/common/decimal_math.h"

#include <algorithm>
#include <cmath>

namespace quintera {

namespace {

// A 96-bit magnitude in three 32-bit limbs, most significant first.
struct Magnitude {
  uint32_t limb[3];

  static Magnitude Of(const Decimal& d) {
    return {{d.high, static_cast<uint32_t>(d.low >> 32),
             static_cast<uint32_t>(d.low)}};
  }
  bool IsZero() const { return (limb[0] | limb[1] | limb[2]) == 0; }
  // Whether it fits 64 bits, and those bits.
  bool Fits64() const { return limb[0] == 0; }
  uint64_t Low64() const { return uint64_t{limb[1]} << 32 | limb[2]; }

  // Divides by `divisor` (nonzero) in place; the remainder.
  uint32_t DivideBy(uint32_t divisor) {
    uint64_t rest = 0;
    for (uint32_t& l : limb) {
      const uint64_t current = rest << 32 | l;
      l = static_cast<uint32_t>(current / divisor);
      rest = current % divisor;
    }
    return static_cast<uint32_t>(rest);
  }
  // The remainder of a division by `divisor`, the magnitude unchanged.
  uint32_t Remainder(uint32_t divisor) const {
    Magnitude copy = *this;
    return copy.DivideBy(divisor);
  }
  // Adds one (no carry beyond 96 bits: callers add to a quotient of a
  // division by at least 10).
  void Increment() {
    for (int i = 2; i >= 0; --i) {
      if (++limb[i] != 0) break;
    }
  }
};

// The value with trailing zero decimals dropped: the same number, the
// smallest scale.
struct Reduced {
  Magnitude magnitude;
  unsigned scale;
};
Reduced Reduce(const Decimal& d) {
  Reduced r{Magnitude::Of(d), d.scale};
  while (r.scale > 0 && r.magnitude.Remainder(10) == 0) {
    r.magnitude.DivideBy(10);
    --r.scale;
  }
  return r;
}

}  // namespace

std::optional<int64_t> DecimalToInt64(const Decimal& value) {
  const Reduced r = Reduce(value);
  if (r.scale != 0 || !r.magnitude.Fits64()) return std::nullopt;
  const uint64_t m = r.magnitude.Low64();
  constexpr uint64_t kMax = uint64_t{INT64_MAX};
  if (!value.negative) {
    if (m > kMax) return std::nullopt;
    return static_cast<int64_t>(m);
  }
  if (m > kMax + 1) return std::nullopt;
  // 0 - m in unsigned arithmetic is the two's complement of -m.
  return static_cast<int64_t>(0 - m);
}

std::optional<double> DecimalToExactDouble(const Decimal& value) {
  // m / 10^s = (m / 5^s) / 2^s: a double holds it exactly when 5^s divides
  // m and the quotient's odd part fits the 53-bit significand.
  Reduced r = Reduce(value);
  for (unsigned i = 0; i < r.scale; ++i) {
    if (r.magnitude.DivideBy(5) != 0) return std::nullopt;
  }
  int exponent = -static_cast<int>(r.scale);
  Magnitude& m = r.magnitude;
  if (m.IsZero()) return 0.0;  // a zero is zero, whatever its sign bit
  while ((m.limb[2] & 1) == 0) {
    m.DivideBy(2);
    ++exponent;
  }
  if (!m.Fits64() || m.Low64() >= (uint64_t{1} << 53)) return std::nullopt;
  const double magnitude = std::ldexp(static_cast<double>(m.Low64()), exponent);
  return value.negative ? -magnitude : magnitude;
}

std::optional<int32_t> DecimalToRoundedLong(const Decimal& value) {
  Magnitude m = Magnitude::Of(value);
  // The digits dropped: the first decimal (the last one divided off) and
  // whether any after it is nonzero.
  uint32_t first = 0;
  bool rest = false;
  for (unsigned i = 0; i < value.scale; ++i) {
    rest = rest || first != 0;
    first = m.DivideBy(10);
  }
  const bool up = first > 5 || (first == 5 && (rest || (m.limb[2] & 1) != 0));
  if (up) m.Increment();
  if (!m.Fits64()) return std::nullopt;
  const uint64_t n = m.Low64();
  if (!value.negative) {
    if (n > uint64_t{INT32_MAX}) return std::nullopt;
    return static_cast<int32_t>(n);
  }
  if (n > uint64_t{INT32_MAX} + 1) return std::nullopt;
  return static_cast<int32_t>(-static_cast<int64_t>(n));
}

std::string DecimalText(const Decimal& value) {
  Reduced r = Reduce(value);
  std::string digits;  // least significant first
  do {
    digits.push_back(static_cast<char>('0' + r.magnitude.DivideBy(10)));
  } while (!r.magnitude.IsZero());
  // At least one digit before the point.
  while (digits.size() <= r.scale) digits.push_back('0');
  std::string text;
  if (value.negative && !(digits.size() == 1 && digits[0] == '0')) {
    text.push_back('-');
  }
  for (size_t i = digits.size(); i-- > 0;) {
    text.push_back(digits[i]);
    if (i == r.scale && i != 0) text.push_back('.');
  }
  return text;
}

}  // namespace quintera
