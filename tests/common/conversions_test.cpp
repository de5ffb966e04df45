#include "quintera/common/conversions.h"

#include <gtest/gtest.h>

#include "quintera/common/variant_array.h"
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

  const char* kOverflow = "6 | Quintera | Overflow";
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::Double(2147483647.5)); }),
            kOverflow);
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::String(u"1e10")); }),
            kOverflow);
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::String(u"x")); }),
            "13 | Quintera | Type mismatch");
  EXPECT_EQ(testing::Outcome([] { ToLong(Variant::Null()); }),
            "94 | Quintera | Invalid use of Null");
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
            "94 | Quintera | Invalid use of Null");
  EXPECT_EQ(testing::Outcome(
                [] { ToText(Variant::Array(VariantArray::Table(1, 1))); }),
            "13 | Quintera | Type mismatch");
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

}  // namespace
}  // namespace quintera
