#include "resultset/column_index.h"

#include <gtest/gtest.h>

#include <string>

#include "support/raises.h"
#include "tables.h"

namespace quintera {
namespace {

using testing::kDuplicate;
using testing::kNotFound;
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
      {u"Name", "1"},        {u"name", "1"},        {u"NAME", "1"},
      {u"nAmE", "1"},        {u"ID", "0"},          {u"", "-4"},
      {u"CAF\u00c9", "7"},   {u"Caf\u00c9", "7"},   {u"A\U0001F600", "8"},
      {u"Name ", kNotFound}, {u" Name", kNotFound}, {u"Nam", kNotFound},
      {u"kName", kNotFound}, {u"cafe", kNotFound},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Lookup(index, c.name), c.expected)
        << "name '" << testing::U8(c.name) << "'";
  }
}

TEST(ColumnIndexTest, RefusesAKeyThatIsPresentInAnyCase) {
  ColumnIndex index;
  index.Add(u"id", 3);
  EXPECT_EQ(Outcome([&] { index.Add(u"ID", 4); }), kDuplicate);
  EXPECT_EQ(Outcome([&] { index.Add(u"id", 5); }), kDuplicate);
  EXPECT_EQ(index.Count(), 1);
  EXPECT_EQ(index.Item(u"Id"), 3);
}

}  // namespace
}  // namespace quintera
