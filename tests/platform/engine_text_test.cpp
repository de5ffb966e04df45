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
