// The command batch: one transaction, rollback at the first failure, the
// failing index handed back, the failure raised unchanged.
#include <gtest/gtest.h>

#include "support/database_peer.h"
#include "support/engine_fixture.h"
#include "support/expected_errors.h"

namespace quintera {

namespace {

using testing::EngineFixture;
using testing::Outcome;

class BatchTest : public EngineFixture {};

TEST_F(BatchTest, CommitsEverythingAndWritesNoOutput) {
  EXPECT_EQ(db_.addCommand(u"CREATE TABLE t(a)"), 0);
  EXPECT_EQ(db_.addCommand(u"INSERT INTO t VALUES (1)"), 1);
  EXPECT_EQ(db_.addCommand(u""), 2);
  EXPECT_EQ(db_.addCommand(u"   "), 3);
  EXPECT_EQ(db_.addCommand(u"INSERT INTO t VALUES (2)"), 4);
  Long error_line = -5, lines = -6;
  EXPECT_EQ(db_.ExecuteAll(&error_line, &lines), kTrue);
  EXPECT_EQ(error_line, -5);
  EXPECT_EQ(lines, -6);
  EXPECT_EQ(QueryFresh(u"SELECT a FROM t ORDER BY a"), "a\n1\n2\n");
}

TEST_F(BatchTest, FailureAtIndexTwoRollsBackEverything) {
  Run(u"CREATE TABLE t(a)");
  db_.addCommand(u"INSERT INTO t VALUES (0)");
  db_.addCommand(u"INSERT INTO t VALUES (1)");
  db_.addCommand(u"INSERT INTO missing VALUES (2)");
  db_.addCommand(u"INSERT INTO t VALUES (3)");
  db_.addCommand(u"INSERT INTO t VALUES (4)");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::EngineError("no such table: missing"));
  EXPECT_EQ(error_line, 2);
  // The connection stays open and usable, with nothing of the batch in it.
  EXPECT_NE(db_.Handle(), 0);
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM t"), "n\n0\n");
  db_.CloseDataBase();
  EXPECT_EQ(QueryFresh(u"SELECT count(*) AS n FROM t"), "n\n0\n");
}

TEST_F(BatchTest, RunsTheWholeQueueEachTime) {
  Run(u"CREATE TABLE t(a)");
  db_.addCommand(u"INSERT INTO t VALUES (1)");
  db_.ExecuteAll();
  db_.addCommand(u"INSERT INTO t VALUES (2)");
  db_.ExecuteAll();
  EXPECT_EQ(Query(u"SELECT a FROM t ORDER BY a"), "a\n1\n1\n2\n");
}

TEST_F(BatchTest, FailingCommitReportsTheCommandCountAndRollsBack) {
  Run(u"PRAGMA foreign_keys = ON");
  Run(u"CREATE TABLE parent(id INTEGER PRIMARY KEY)");
  Run(u"CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY "
      u"DEFERRED)");
  db_.addCommand(u"INSERT INTO parent VALUES (1)");
  db_.addCommand(u"INSERT INTO child VALUES (99)");  // checked at COMMIT
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::EngineError("FOREIGN KEY constraint failed"));
  EXPECT_EQ(error_line, 2);
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM parent"), "n\n0\n");
}

TEST_F(BatchTest, FailingBeginRunsNoRollback) {
  Run(u"CREATE TABLE t(a)");
  Run(u"BEGIN");
  Run(u"INSERT INTO t VALUES (1)");
  db_.addCommand(u"INSERT INTO t VALUES (2)");
  Long error_line = -1;
  EXPECT_EQ(
      Outcome([&] { db_.ExecuteAll(&error_line); }),
      testing::EngineError("cannot start a transaction within a transaction"));
  EXPECT_EQ(error_line, 0);
  // The caller's own transaction was not rolled back by the batch.
  EXPECT_EQ(Run(u"COMMIT"), "no error");
  EXPECT_EQ(Query(u"SELECT a FROM t"), "a\n1\n");
}

TEST_F(BatchTest, FailingRollbackReplacesTheFirstError) {
  Run(u"CREATE TABLE t(a UNIQUE)");
  Run(u"INSERT INTO t VALUES (1)");
  db_.addCommand(u"INSERT INTO t VALUES (2)");
  // The conflict ends the transaction inside the engine, so the batch's own
  // ROLLBACK finds none.
  db_.addCommand(u"INSERT OR ROLLBACK INTO t VALUES (1)");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::EngineError("cannot rollback - no transaction is active"));
  EXPECT_EQ(error_line, 1);
  EXPECT_EQ(Query(u"SELECT a FROM t"), "a\n1\n");
}

// Queued texts share blocks; a text longer than a quarter of a block gets
// one of its own. Every text must come back whole and in order
// whatever its length and wherever the block boundaries fall.
TEST_F(BatchTest, TextsOfEveryLengthRunWholeAndInOrder) {
  Run(u"CREATE TABLE t(k INTEGER, v TEXT)");
  const size_t lengths[] = {0,     1,     7,     100, 8191,  8192, 8193,
                            20000, 32700, 40000, 3,   32768, 5};
  std::string expected = "k|n|v\n";
  auto number = [](Long k) {
    String text;
    for (char c : std::to_string(k)) text += static_cast<char16_t>(c);
    return text;
  };
  Long k = 0;
  // Every third text is not plain ASCII, so the queue mixes texts kept in
  // the engine's form with texts kept as given.
  auto queue = [&](size_t n) {
    const char16_t letter =
        static_cast<char16_t>((k % 3 == 2 ? 0x100 : u'a') + k % 26);
    const String value(n, letter);
    db_.addCommand(u"INSERT INTO t VALUES (" + number(k) + u", '" + value +
                   u"')");
    expected += std::to_string(k) + "|" + std::to_string(n) + "|" +
                (n == 0 ? "" : testing::U8(String(1, letter))) + "\n";
    ++k;
  };
  for (int round = 0; round < 3; ++round) {
    for (size_t n : lengths) queue(n);
  }
  // Short texts of many lengths, so blocks fill up to every kind of
  // remainder, a text just too long for what is left among them.
  for (int i = 0; i < 1500; ++i) queue(static_cast<size_t>(i * 37 % 300));
  EXPECT_EQ(db_.ExecuteAll(), kTrue);
  // Each value is one letter repeated: its length, and the letter's count
  // in it equal to that length, show it whole.
  EXPECT_EQ(Query(u"SELECT k, length(v) AS n, substr(v, 1, 1) AS v FROM t "
                  u"WHERE length(replace(v, substr(v, 1, 1), '')) = 0 "
                  u"ORDER BY rowid"),
            expected);
}

// A queued text the engine cannot be given (an embedded NUL) fails when it
// runs, at its own index, and the batch is rolled back; blank texts of
// either kind are skipped.
TEST_F(BatchTest, TextWithNulFailsAtItsIndexAndRollsBack) {
  Run(u"CREATE TABLE t(a)");
  db_.addCommand(u"INSERT INTO t VALUES ('\u00e9')");
  db_.addCommand(u"   ");
  db_.addCommand(String(u"INSERT INTO t VALUES (1)\0DROP TABLE t", 38));
  db_.addCommand(u"INSERT INTO t VALUES (3)");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::kInvalidProcedureCall);
  EXPECT_EQ(error_line, 2);
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM t"), "n\n0\n");
}

// A queue at the top of the Long range cannot be built in a test, so the
// queue is given a lower limit. The refused text must reach neither the
// count nor the queue: the batch runs only what was queued before it.
TEST_F(BatchTest, CommandCountOverflowLeavesCountAndQueueUnchanged) {
  Run(u"CREATE TABLE t(a)");
  DatabaseTestPeer::LimitQueue(db_, 1);
  EXPECT_EQ(db_.addCommand(u"INSERT INTO t VALUES ('queued')"), 0);
  EXPECT_EQ(
      Outcome([&] { db_.addCommand(u"INSERT INTO t VALUES ('refused')"); }),
      testing::kOverflow);
  EXPECT_EQ(DatabaseTestPeer::CommandCount(db_), 1);
  EXPECT_EQ(db_.ExecuteAll(), kTrue);
  EXPECT_EQ(Query(u"SELECT a FROM t"), "a\nqueued\n");
}

}  // namespace
}  // namespace quintera
