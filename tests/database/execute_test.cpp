// Execute against real SQLite files, and against a scripted engine where a
// test needs an exact error text or a record of what reached the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/engine_fixture.h"
#include "support/expected_errors.h"

namespace quintera {
namespace {

using testing::EngineFixture;
using testing::Outcome;

class ExecuteTest : public EngineFixture {};

TEST_F(ExecuteTest, RowsArriveWithTheirHeaderAndRowCount) {
  ASSERT_EQ(Run(u"CREATE TABLE t(id INTEGER, name TEXT)"), "no error");
  Long rows = -1;
  EXPECT_EQ(db_.Execute(u"INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')",
                        nullptr, &rows),
            kTrue);
  // For an INSERT the count is the rows written; for the SELECT below it is the rows returned.
  EXPECT_EQ(rows, 3);

  resultset rs;
  EXPECT_EQ(db_.Execute(u"SELECT id, name FROM t ORDER BY id", &rs, &rows),
            kTrue);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(rs.Count(), 3);
  EXPECT_EQ(rs.Columns(), 2);
  // Loading leaves the position at 0, before the first row, as rows are numbered from 1.
  EXPECT_EQ(rs.RowNumber(), 0);
  EXPECT_EQ(testing::Dump(rs), "id|name\n1|a\n2|b\n3|c\n");
}

TEST_F(ExecuteTest, QueryWithNoRowsStillHasItsHeader) {
  Run(u"CREATE TABLE t(a, b)");
  resultset rs;
  // Starting from 9 shows that the 0 below was really written.
  Long rows = 9;
  db_.Execute(u"SELECT a, b FROM t", &rs, &rows);
  EXPECT_EQ(rs.Count(), 0);
  EXPECT_EQ(rs.Columns(), 2);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(rs.Eof(), kTrue);
  // With no row to read, a lookup by name gives the column's name as text, and B finds b because
  // case is ignored.
  EXPECT_EQ(rs.Value(Variant::String(u"B")), Variant::String(u"b"));
}

TEST_F(ExecuteTest, TypedCellsEndToEnd) {
  // The column has no declared type, so SQLite stores each value in the class it was written in.
  Run(u"CREATE TABLE v(x)");
  Run(u"INSERT INTO v VALUES (2147483647), (-2147483648), (2147483648),"
      u" (9007199254740993), (9223372036854775807), (0.1),"
      u" (1.2345678901234567e-300), ('\u6570\u636e \u00e9 \U0001F600'),"
      u" (NULL), (x'00ff00'), (-9223372036854775808)");
  resultset rs;
  db_.Execute(u"SELECT x FROM v ORDER BY rowid", &rs);
  ASSERT_EQ(rs.Count(), 11);
  auto cell = [&](Long row) {
    rs.MoveTo(row);
    return rs.Value(Variant::String(u"x"));
  };
  EXPECT_EQ(cell(1), Variant::Long(2147483647));
  EXPECT_EQ(cell(2), Variant::Long(-2147483647 - 1));
  // One more than the largest Long no longer fits, but a double holds it exactly.
  EXPECT_EQ(cell(3), Variant::Double(2147483648.0));
  // Not exact as a double: kept exact as text.
  EXPECT_EQ(cell(4), Variant::String(u"9007199254740993"));
  // As doubles, this and the cell before would round to 9223372036854775808 and 9007199254740992.
  EXPECT_EQ(cell(5), Variant::String(u"9223372036854775807"));
  EXPECT_EQ(cell(6), Variant::Double(0.1));
  EXPECT_EQ(cell(7), Variant::Double(1.2345678901234567e-300));
  EXPECT_EQ(cell(8), Variant::String(u"\u6570\u636e \u00e9 \U0001F600"));
  EXPECT_TRUE(cell(9).IsNull());
  Variant blob = cell(10);
  ASSERT_EQ(blob.Type(), VarType::kBytes);
  ASSERT_EQ(blob.AsBytes().size(), 3u);
  // The blob contains zero bytes, so it is compared by length and not as a C string.
  EXPECT_EQ(std::memcmp(blob.AsBytes().data(), "\x00\xff\x00", 3), 0);
  // This is -2^63, a power of two, so the double is exact and no text is needed.
  EXPECT_EQ(cell(11), Variant::Double(-9223372036854775808.0));
}

TEST_F(ExecuteTest, EngineErrorIsRaisedAfterTheTableWasLoaded) {
  Run(u"CREATE TABLE t(a)");
  Run(u"INSERT INTO t VALUES (1)");
  resultset rs;
  Long rows = 7;
  EXPECT_EQ(Outcome([&] {
              db_.Execute(u"SELECT a FROM t; SELECT * FROM missing", &rs,
                          &rows);
            }),
            testing::EngineError("no such table: missing"));
  // The row count is left untouched when the call raises.
  EXPECT_EQ(rows, 7);
  // The rows the engine returned with its error are in the resultset.
  EXPECT_EQ(rs.Count(), 1);
  EXPECT_EQ(testing::Dump(rs), "a\n1\n");
}

TEST_F(ExecuteTest, ALoadErrorReplacesTheEngineError) {
  resultset rs;
  // Duplicate column names (differing in case only) fail the index build.
  EXPECT_EQ(Outcome([&] { db_.Execute(u"SELECT 1 AS a, 2 AS A", &rs); }),
            testing::kDuplicateKey);
  // The first statement's header fails to load and the second statement fails in the engine; 457,
  // the duplicate key, is the error raised.
  EXPECT_EQ(Outcome([&] {
              db_.Execute(u"SELECT 1 AS a, 2 AS A; SELECT * FROM missing", &rs);
            }).substr(0, 4),
            "457 ");
}

TEST_F(ExecuteTest, NoResultsetMeansTheRowsAreDiscarded) {
  Long rows = 0;
  EXPECT_EQ(db_.Execute(u"SELECT 1 UNION SELECT 2", nullptr, &rows), kTrue);
  // The rows are counted even though no resultset receives them.
  EXPECT_EQ(rows, 2);
}

TEST_F(ExecuteTest, ClosedConnectionIsTheEnginesToRefuse) {
  db_.CloseDataBase();
  std::string outcome = Run(u"SELECT 1");
  // The error prefix is 19 characters long. The next check asks only that some message follows,
  // without fixing its wording.
  EXPECT_EQ(outcome.substr(0, 19), testing::EngineError(""));
  EXPECT_GT(outcome.size(), 19u);
}

TEST_F(ExecuteTest, ResultsetKeepsItsRowsAfterTheDatabaseIsGone) {
  // Declared outside the block so that it outlives the second connection, whose destruction must
  // not take the rows away.
  resultset rs;
  {
    database other;
    other.OpenDataBase(db_.DataBasePath());
    other.Execute(u"SELECT 'kept' AS v", &rs);
  }
  rs.MoveFirst();
  EXPECT_EQ(rs.Value(Variant::String(u"v")), Variant::String(u"kept"));
}

}  // namespace
}  // namespace quintera
