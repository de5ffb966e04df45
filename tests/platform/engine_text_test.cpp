// Texts on their way to the engine and back through the real engine library:
// SQL beyond the in-place buffer, non-ASCII SQL and error texts, and a text
// the engine could not be given.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "support/expected_errors.h"

namespace quintera {
namespace {

using testing::EngineFixture;
using testing::Outcome;

class EngineTextTest : public EngineFixture {};

TEST_F(EngineTextTest, SqlTextsOfEveryLengthAndAlphabetArriveIntact) {
  String e_acute(600, u'\u00e9');
  const String literals[] = {
      u"",
      u"short",
      String(497, u'a'),  // the statement (511 units) just fits in place
      String(498, u'a'),  // one unit more: on the heap
      String(5000, u'b'),
      u"\u6570\u636e \U0001F600",
      e_acute,
  };
  for (const String& literal : literals) {
    const String sql = u"SELECT '" + literal + u"' AS v";
    EXPECT_EQ(Query(sql), "v\n" + testing::U8(literal) + "\n")
        << literal.size() << " units";
  }
}

// ASCII texts go to the engine a block of units at a time; a unit outside
// 1..0x7F anywhere in a block (or in the last, overlapping one) sends the
// whole text through the full conversion, and a NUL anywhere is refused.
TEST_F(EngineTextTest, EveryUnitOfEveryShortLengthIsLookedAt) {
  // Around the plain range, and units whose low byte alone looks plain.
  const char16_t units[] = {0x7F, 0x80, 0xE9, 0x100, 0x141, 0x7FF, 0xFF41};
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      for (char16_t unit : units) {
        String literal(n, u'a');
        literal[at] = unit;
        const String sql = u"SELECT '" + literal + u"' AS v";
        ASSERT_EQ(Query(sql), "v\n" + testing::U8(literal) + "\n")
            << n << " units, " << static_cast<unsigned>(unit) << " at " << at;
      }
    }
  }
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      String blank(n, u' ');
      blank[at] = u'\0';
      ASSERT_EQ(Outcome([&] { db_.Execute(blank); }),
                testing::kInvalidProcedureCall)
          << n << " units, NUL at " << at;
    }
  }
}

TEST_F(EngineTextTest, NonAsciiErrorTextsComeBackIntact) {
  EXPECT_EQ(
      Outcome([&] { db_.Execute(u"SELECT * FROM t\u00e4ble\U0001F600"); }),
      testing::EngineError("no such table: t\u00e4ble\U0001F600"));
}

TEST_F(EngineTextTest, EmbeddedNulIsRefusedBeforeTheEngine) {
  Run(u"CREATE TABLE t(a)");
  EXPECT_EQ(
      Outcome([&] {
        db_.Execute(String(u"INSERT INTO t VALUES (1)\0DROP TABLE t", 38));
      }),
      testing::kInvalidProcedureCall);
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM t"), "n\n0\n");
}

}  // namespace
}  // namespace quintera
