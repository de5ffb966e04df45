#include "quintera/resultset/column_index.h"

#include <gtest/gtest.h>

#include <string>

#include "support/raises.h"
#include "tables.h"

namespace quintera {
namespace {

using testing::kDuplicateKey;
using testing::kInvalidProcedureCall;
using testing::Outcome;

std::string Lookup(const ColumnIndex& index, StringView name) {
  std::string out;
  std::string error = Outcome([&] { out = std::to_string(index.Item(name)); });
  return error == "no error" ? out : error;
}

TEST(ColumnIndexTest, LooksUpUpperCasedNamesOnly) {
  ColumnIndex index;
  index.Add(u"Name", 1);
  index.Add(u"id", 0);
  index.Add(u"", -4);            // an Empty or Null header
  index.Add(u"caf\u00e9", 7);    // Latin-1 letters upper-case too
  index.Add(u"a\U0001F600", 8);  // surrogate pairs pass unchanged
  EXPECT_EQ(index.Count(), 5);

  const struct {
    StringView name;
    std::string expected;
  } kCases[] = {
      {u"Name", "1"},
      {u"name", "1"},
      {u"NAME", "1"},
      {u"nAmE", "1"},
      {u"ID", "0"},
      {u"", "-4"},
      {u"CAF\u00c9", "7"},
      {u"Caf\u00c9", "7"},
      {u"A\U0001F600", "8"},
      {u"Name ", kInvalidProcedureCall},
      {u" Name", kInvalidProcedureCall},
      {u"Nam", kInvalidProcedureCall},
      {u"kName", kInvalidProcedureCall},
      {u"cafe", kInvalidProcedureCall},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Lookup(index, c.name), c.expected)
        << "name '" << testing::U8(c.name) << "'";
  }
}

TEST(ColumnIndexTest, RefusesAKeyThatIsPresentInAnyCase) {
  ColumnIndex index;
  index.Add(u"id", 3);
  EXPECT_EQ(Outcome([&] { index.Add(u"ID", 4); }), kDuplicateKey);
  EXPECT_EQ(Outcome([&] { index.Add(u"id", 5); }), kDuplicateKey);
  EXPECT_EQ(index.Count(), 1);
  EXPECT_EQ(index.Item(u"Id"), 3);
}

// Names of every length around the eight units that a lookup packs into
// two words: each is found in upper case, and a change in any one unit
// misses.
TEST(ColumnIndexTest, EveryShortLength) {
  const std::u16string kAll = u"abcdefghijk";
  ColumnIndex index;
  for (size_t n = 0; n <= kAll.size(); ++n)
    index.Add(kAll.substr(0, n), Long(n));
  for (size_t n = 0; n <= kAll.size(); ++n) {
    std::u16string upper = u"ABCDEFGHIJK";
    upper.resize(n);
    EXPECT_EQ(Lookup(index, upper), std::to_string(n)) << "length " << n;
    for (size_t k = 0; k < n; ++k) {
      std::u16string changed = upper;
      changed[k] = u'x';
      EXPECT_EQ(Lookup(index, changed), kInvalidProcedureCall)
          << n << " at " << k;
    }
  }
}

// A name given as a view into a longer text: only the view's units count,
// whatever follows them.
TEST(ColumnIndexTest, ANameIsTheViewsUnitsOnly) {
  const std::u16string kAll = u"abcdefghijklmnopqrst";
  ColumnIndex index;
  for (size_t n = 1; n <= kAll.size(); ++n) {
    index.Add(kAll.substr(0, n), Long(n));
  }
  const std::u16string longer = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t n = 1; n <= kAll.size(); ++n) {
    EXPECT_EQ(Lookup(index, StringView(longer).substr(0, n)), std::to_string(n))
        << "length " << n;
  }
}

// Many entries (the slot table grows several times) and names longer than
// the packed head, which differ only beyond it or only within it.
TEST(ColumnIndexTest, ManyAndLongNames) {
  ColumnIndex index;
  auto name = [](int i) {
    std::u16string n = u"a_long_column_name_";
    for (char ch : std::to_string(i)) n += char16_t(ch);
    return n;
  };
  for (int i = 0; i < 300; ++i) index.Add(name(i), i);
  index.Add(u"Z\u00e9ro", 300);
  EXPECT_EQ(index.Count(), 301);
  for (int i = 0; i < 300; ++i) {
    std::u16string upper = name(i);
    for (char16_t& ch : upper) ch = (ch >= u'a' && ch <= u'z') ? ch - 32 : ch;
    ASSERT_EQ(Lookup(index, upper), std::to_string(i));
  }
  EXPECT_EQ(Lookup(index, u"A_LONG_COLUMN_NAME_300"), kInvalidProcedureCall);
  EXPECT_EQ(Lookup(index, u"b_long_column_name_1"), kInvalidProcedureCall);
  EXPECT_EQ(Lookup(index, u"z\u00c9RO"), "300");
  EXPECT_EQ(Outcome([&] { index.Add(u"A_LONG_COLUMN_NAME_7", 9); }),
            kDuplicateKey);
  EXPECT_EQ(index.Count(), 301);
}

}  // namespace
}  // namespace quintera
