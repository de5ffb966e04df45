/*
 * Runs one table of Decimal values through the text, 64-bit integer, exact double and rounded Long
 * conversions, so each row shows which forms a value has and which are refused. Many rows sit at
 * an edge: 2^53, 2^63, 2^64, the 96-bit maximum, rounding ties and negative zero.
 */
#include "quintera/common/decimal_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace quintera {
namespace {

// Above this a double no longer holds every integer: 2^53 converts exactly, 2^53 + 1 does not.
constexpr uint64_t kTwo53 = uint64_t{1} << 53;
// One more than INT64_MAX, yet the magnitude of INT64_MIN, so the table expects an integer for
// -2^63 and none for +2^63.
constexpr uint64_t kTwo63 = uint64_t{1} << 63;

// The value is (high * 2^64 + low) / 10^scale, with the sign kept apart: D(12345, 2) is 123.45 and
// D(0, 0, false, 1) is 2^64.
Decimal D(uint64_t low, unsigned scale = 0, bool negative = false,
          uint32_t high = 0) {
  return Decimal{low, high, static_cast<uint8_t>(scale), negative};
}

// Every exact form of one value: its text, its 64-bit integer (integral
// and in range only), its double (exact only) and its Long rounded half to
// even (in range only).
TEST(DecimalMathTest, ExactFormsOfOneValue) {
  const struct {
    Decimal value;
    const char* text;
    std::optional<int64_t> integer;
    std::optional<double> real;
    // The range applies after rounding: 2147483647.5 goes to the even 2147483648 and gives
    // nothing, while -2147483648.5 goes to -2147483648 and fits.
    std::optional<int32_t> rounded;
  } cases[] = {
      {D(kTwo53 + 1), "9007199254740993", int64_t(kTwo53 + 1), {}, {}},
      {D(kTwo53 + 1, 0, true),
       "-9007199254740993",
       -int64_t(kTwo53 + 1),
       {},
       {}},
      {D(kTwo53), "9007199254740992", int64_t(kTwo53), double(kTwo53), {}},
      {D(12345, 2), "123.45", {}, {}, 123},
      {D(25, 1), "2.5", {}, 2.5, 2},
      {D(35, 1), "3.5", {}, 3.5, 4},
      {D(25, 1, true), "-2.5", {}, -2.5, -2},
      {D(2501, 3), "2.501", {}, {}, 3},
      {D(2499, 3), "2.499", {}, {}, 2},
      {D(1500, 3), "1.5", {}, 1.5, 2},
      {D(1200, 2), "12", 12, 12.0, 12},
      {D(5, 3), "0.005", {}, {}, 0},
      {D(625, 4), "0.0625", {}, 0.0625, 0},
      {D(1, 28), "0.0000000000000000000000000001", {}, {}, 0},
      {D(0, 2, true), "0", 0, 0.0, 0},
      {D(1, 0, true), "-1", -1, -1.0, -1},
      {D(kTwo63, 0, true),
       "-9223372036854775808",
       INT64_MIN,
       -9.2233720368547758e18,
       {}},
      {D(kTwo63), "9223372036854775808", {}, 9.2233720368547758e18, {}},
      {D(kTwo63 + 1), "9223372036854775809", {}, {}, {}},
      {D(UINT64_MAX), "18446744073709551615", {}, {}, {}},
      {D(0, 0, false, 1),
       "18446744073709551616",
       {},
       18446744073709551616.0,
       {}},
      {D(UINT64_MAX, 0, false, UINT32_MAX),
       "79228162514264337593543950335",
       {},
       {},
       {}},
      {D(UINT64_MAX, 28, true, UINT32_MAX),
       "-7.9228162514264337593543950335",
       {},
       {},
       -8},
      {D(21474836475, 1), "2147483647.5", {}, 2147483647.5, {}},
      {D(21474836465, 1), "2147483646.5", {}, 2147483646.5, INT32_MAX - 1},
      {D(21474836484, 1, true), "-2147483648.4", {}, {}, INT32_MIN},
      {D(21474836485, 1, true), "-2147483648.5", {}, -2147483648.5, INT32_MIN},
      {D(21474836495, 1, true), "-2147483649.5", {}, -2147483649.5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecimalText(c.value), c.text);
    EXPECT_EQ(DecimalToInt64(c.value), c.integer);
    const std::optional<double> real = DecimalToExactDouble(c.value);
    EXPECT_EQ(real, c.real);
    // 0.0 == -0.0, so the comparison above cannot see a wrong sign; a negative Decimal zero must
    // give +0.0.
    if (real && c.real) {
      EXPECT_EQ(std::signbit(*real), std::signbit(*c.real));
    }
    EXPECT_EQ(DecimalToRoundedLong(c.value), c.rounded);
  }
}

}  // namespace
}  // namespace quintera
