// The exact forms of a Decimal's value (common/variant.h): as a 64-bit
// integer, as a double, as text, and rounded to a Long. Plain 32-bit limb
// arithmetic, so every compiler of the project (32-bit ones included)
// gives the same answers.
#ifndef QUINTERA_COMMON_DECIMAL_MATH_H_
#define QUINTERA_COMMON_DECIMAL_MATH_H_

#include <cstdint>
#include <optional>
#include <string>

#include "quintera/common/variant.h"

namespace quintera {

// The value when it is integral and within the 64-bit signed range.
std::optional<int64_t> DecimalToInt64(const Decimal& value);

// The value when a double holds it exactly (every digit, integral or not).
std::optional<double> DecimalToExactDouble(const Decimal& value);

// The value rounded half to even to an integer, when that is within the
// 32-bit signed range.
std::optional<int32_t> DecimalToRoundedLong(const Decimal& value);

// The exact decimal text: a '-' for a negative value other than zero, at
// least one digit before a '.', no trailing zero decimals ("-0.5", "12",
// "79228162514264337593543950335").
std::string DecimalText(const Decimal& value);

// The unsigned 64-bit `value` as a Decimal of scale 0.
inline Decimal DecimalOf(uint64_t value) { return Decimal{value, 0, 0, false}; }

}  // namespace quintera

#endif  // QUINTERA_COMMON_DECIMAL_MATH_H_
