#include "quintera/common/conversions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>

#include "quintera/common/variant_array.h"
#include "support/expected_errors.h"
#include "support/raises.h"

namespace quintera {
namespace {

TEST(ConversionsTest, NumericTest) {
  const struct {
    Variant v;
    bool numeric;
  } cases[] = {
      {Variant::Long(3), true},          {Variant::Double(1.5), true},
      {Variant::Boolean(true), true},    {Variant(), true},
      {Variant::String(u"12"), true},    {Variant::String(u" -1.5e3 "), true},
      {Variant::String(u"+.5"), true},   {Variant::String(u"1."), true},
      {Variant::String(u""), false},     {Variant::String(u"1e"), false},
      {Variant::String(u"12a"), false},  {Variant::String(u"1.2.3"), false},
      {Variant::String(u"name"), false}, {Variant::Null(), false},
      {Variant::Date(1.0), false},       {Variant::String(u"\t1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumeric(c.v), c.numeric) << testing::U8(ToText(c.v));
  }
}

TEST(ConversionsTest, ToLongRoundsHalfToEvenAndTestsRange) {
  const struct {
    Variant v;
    Long out;
  } cases[] = {
      {Variant::Double(2.5), 2},
      {Variant::Double(3.5), 4},
      {Variant::Double(-2.5), -2},
      {Variant::String(u"7"), 7},
      {Variant::String(u" 1.5 "), 2},
      {Variant::Boolean(true), -1},
      {Variant(), 0},
      {Variant::Currency(25000), 2},
      {Variant::Currency(35000), 4},
      {Variant::Double(2147483647.0), 2147483647},
      {Variant::String(u"-2147483648"), INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLong(c.v), c.out);

  const std::string& kOverflow = testing::kOverflow;
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::Double(2147483647.5)); }),
            kOverflow);
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::String(u"1e10")); }),
            kOverflow);
  // Currency (scaled by 10000) on both sides of the Long range.
  const struct {
    int64_t scaled;
    bool fits;
  } currencies[] = {
      {int64_t{INT32_MAX} * 10000, true},
      {int64_t{INT32_MIN} * 10000, true},
      {int64_t{INT32_MAX} * 10000 + 5000, false},  // rounds up to 2^31
      {int64_t{INT32_MIN} * 10000 - 5001, false},
      {3'000'000'000LL * 10000, false},
      {-3'000'000'000LL * 10000, false},
  };
  for (const auto& c : currencies) {
    SCOPED_TRACE(c.scaled);
    if (c.fits) {
      EXPECT_EQ(ToLong(Variant::Currency(c.scaled)), c.scaled / 10000);
    } else {
      EXPECT_EQ(testing::Outcome([&] { ToLong(Variant::Currency(c.scaled)); }),
                kOverflow);
    }
  }
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::String(u"x")); }),
            testing::kTypeMismatch);
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::Null()); }),
            testing::kInvalidUseOfNull);
}

TEST(ConversionsTest, ToText) {
  const struct {
    Variant v;
    String out;
  } cases[] = {
      {Variant(), u""},
      {Variant::Long(-12), u"-12"},
      {Variant::Double(1.5), u"1.5"},
      {Variant::Double(0.1 + 0.2), u"0.3"},
      {Variant::Double(1e20), u"1E+20"},
      {Variant::Boolean(false), u"False"},
      {Variant::String(u"\u00e9"), u"\u00e9"},
      {Variant::Date(45000.5), u"2023-03-15 12:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.v), c.out);
  EXPECT_EQ(testing::Outcome([] { ToText(Variant::Null()); }),
            testing::kInvalidUseOfNull);
  EXPECT_EQ(testing::Outcome(
                [] { ToText(Variant::Array(VariantArray::Table(1, 1))); }),
            testing::kTypeMismatch);
}

// The 64-bit and decimal kinds are numbers: their text is exact, and they
// become a Long (rounded half to even) within its range only.
TEST(ConversionsTest, SixtyFourBitAndDecimalKinds) {
  auto dec = [](uint64_t low, unsigned scale, bool negative = false) {
    return Variant::Decimal(
        Decimal{low, 0, static_cast<uint8_t>(scale), negative});
  };
  const std::string kOverflow = testing::kOverflow;
  const struct {
    Variant v;
    String text;
    std::string to_long;  // the Long, or the error raised
  } cases[] = {
      {Variant::LongLong(9007199254740993), u"9007199254740993", kOverflow},
      {Variant::LongLong(INT64_MIN), u"-9223372036854775808", kOverflow},
      {Variant::LongLong(-2147483648), u"-2147483648", "-2147483648"},
      {Variant::LongLong(2147483648), u"2147483648", kOverflow},
      {Variant::ULongLong(UINT64_MAX), u"18446744073709551615", kOverflow},
      {Variant::ULongLong(2147483647), u"2147483647", "2147483647"},
      {Variant::ULongLong(2147483648), u"2147483648", kOverflow},
      {dec(9007199254740993, 0), u"9007199254740993", kOverflow},
      {dec(25, 1, true), u"-2.5", "-2"},
      {dec(3500, 3), u"3.5", "4"},
      {dec(12345, 2), u"123.45", "123"},
      {dec(21474836475, 1), u"2147483647.5", kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::U8(c.text));
    EXPECT_TRUE(IsNumeric(c.v));
    EXPECT_EQ(ToText(c.v), c.text);
    std::string got;
    const std::string raised =
        testing::Outcome([&] { got = std::to_string(ToLong(c.v)); });
    EXPECT_EQ(raised == "no error" ? got : raised, c.to_long);
  }
}

// A Date is days since 1899-12-30 00:00; the fraction's absolute value is
// the time of day, so a negative date counts its days backwards but its time
// forwards from that day's midnight (-1.25 is 1899-12-29 06:00).
TEST(ConversionsTest, DateTextOverTheYear) {
  constexpr double kSecond = 1.0 / 86400;
  const struct {
    double date;
    const char* out;
  } cases[] = {
      // The first of every month, and month ends, in a common year.
      {44927, "2023-01-01 00:00:00"},
      {44957, "2023-01-31 00:00:00"},
      {44958, "2023-02-01 00:00:00"},
      {44985, "2023-02-28 00:00:00"},
      {44986, "2023-03-01 00:00:00"},
      {45017, "2023-04-01 00:00:00"},
      {45046, "2023-04-30 00:00:00"},
      {45047, "2023-05-01 00:00:00"},
      {45078, "2023-06-01 00:00:00"},
      {45107, "2023-06-30 00:00:00"},
      {45108, "2023-07-01 00:00:00"},
      {45139, "2023-08-01 00:00:00"},
      {45170, "2023-09-01 00:00:00"},
      {45200, "2023-10-01 00:00:00"},
      {45231, "2023-11-01 00:00:00"},
      {45261, "2023-12-01 00:00:00"},
      {45291, "2023-12-31 00:00:00"},
      // Leap years: every fourth, not centuries, but every fourth century.
      {45351, "2024-02-29 00:00:00"},
      {45352, "2024-03-01 00:00:00"},
      {45657, "2024-12-31 00:00:00"},
      {60, "1900-02-28 00:00:00"},
      {61, "1900-03-01 00:00:00"},
      {36585, "2000-02-29 00:00:00"},
      {73109, "2100-02-28 00:00:00"},
      {73110, "2100-03-01 00:00:00"},
      // The epoch, its neighbours and the ends of the range.
      {0, "1899-12-30 00:00:00"},
      {2, "1900-01-01 00:00:00"},
      {2958465 + 86399 * kSecond, "9999-12-31 23:59:59"},
      {-657434, "0100-01-01 00:00:00"},
      // Time of day, rounded to the second; a time that rounds up to
      // midnight is the next day's, across a month's and a year's end.
      {45000.25, "2023-03-15 06:00:00"},
      {45000 + 47655 * kSecond, "2023-03-15 13:14:15"},
      {45000 + 86399.4 * kSecond, "2023-03-15 23:59:59"},
      {45000 + 86399.6 * kSecond, "2023-03-16 00:00:00"},
      {44985 + 86399.6 * kSecond, "2023-03-01 00:00:00"},
      {45291 + 86399.6 * kSecond, "2024-01-01 00:00:00"},
      // Before 1899-12-30: days backwards, time forwards.
      {-1, "1899-12-29 00:00:00"},
      {-12.25, "1899-12-18 06:00:00"},
      {-12.75, "1899-12-18 18:00:00"},
      {-0.5, "1899-12-30 12:00:00"},
      {-1 - 86399.6 * kSecond, "1899-12-30 00:00:00"},
      {-36464, "1800-02-28 00:00:00"},
      {-36463, "1800-03-01 00:00:00"},
      {-109512.5, "1600-02-29 12:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::U8(ToText(Variant::Date(c.date))), c.out)
        << std::setprecision(17) << c.date;
  }
}

// Currency is an integer scaled by 10,000: its text is that exact decimal,
// never a binary fraction's expansion.
TEST(ConversionsTest, CurrencyTextIsTheExactDecimal) {
  const struct {
    int64_t scaled;
    const char16_t* out;
  } cases[] = {
      {0, u"0"},
      {1000, u"0.1"},
      {12345, u"1.2345"},
      {-25000, u"-2.5"},
      {-5000, u"-0.5"},
      {1, u"0.0001"},
      {-1, u"-0.0001"},
      {10000, u"1"},
      {-10000, u"-1"},
      {1234500, u"123.45"},
      {100010, u"10.001"},
      {INT64_MAX, u"922337203685477.5807"},
      {INT64_MIN, u"-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::U8(ToText(Variant::Currency(c.scaled))),
              testing::U8(c.out))
        << c.scaled;
  }
}

// The text form exists for 100-01-01 00:00:00 up to 9999-12-31 23:59:59
// after rounding to the second; beyond it (NaN and infinities included)
// the conversion raises overflow rather than computing with the value.
TEST(ConversionsTest, DateTextCoversThePlatformRangeOnly) {
  const double kFirst = -657434.0;  // 0100-01-01
  const double kLast = 2958465.0;   // 9999-12-31
  const double kSecond = 1.0 / 86400.0;
  const struct {
    double date;
    const char16_t* text;  // null: overflow
  } cases[] = {
      {0.0, u"1899-12-30 00:00:00"},
      {DBL_TRUE_MIN, u"1899-12-30 00:00:00"},
      {kFirst, u"0100-01-01 00:00:00"},
      {kFirst - 1e-7, u"0100-01-01 00:00:00"},
      {kLast, u"9999-12-31 00:00:00"},
      {kLast + 86399 * kSecond, u"9999-12-31 23:59:59"},
      {kLast + 0.99999, u"9999-12-31 23:59:59"},
      {kLast + 0.999999, nullptr},  // rounds to 10000-01-01
      {kLast + 1, nullptr},
      {kFirst - 0.5, u"0100-01-01 12:00:00"},  // time forwards
      {kFirst - 86399 * kSecond, u"0100-01-01 23:59:59"},
      {kFirst - 1, nullptr},
      {kFirst - 1.5, nullptr},
      {kLast + 2, nullptr},
      {1e10, nullptr},
      {-1e10, nullptr},
      {9.3e18, nullptr},  // beyond a 64-bit integer
      {-9.3e18, nullptr},
      {1e300, nullptr},
      {DBL_MAX, nullptr},
      {-DBL_MAX, nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
      {-std::numeric_limits<double>::infinity(), nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
      {-std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string error = testing::Outcome(
        [&] { got = testing::U8(ToText(Variant::Date(c.date))); });
    EXPECT_EQ(error == "no error" ? got : error,
              c.text ? testing::U8(c.text) : testing::kOverflow)
        << "date " << std::hexfloat << c.date;
  }
}

}  // namespace
}  // namespace quintera
