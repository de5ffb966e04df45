// Transaction and Savepoint guards: committing, rolling back by hand, in
// the destructor, and when an exception leaves the scope.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cpp/layer_fixture.h"

namespace quintera::testing {
namespace {

class TransactionTest : public LayerTest {
 protected:
  void SetUp() override { db_.Execute("CREATE TABLE t(x)"); }
  int64_t Count() {
    return db_.Query("SELECT count(*) FROM t").At(0)[0].Int64();
  }
  void Insert(int x) {
    db_.Execute("INSERT INTO t VALUES (" + std::to_string(x) + ")");
  }
  bool InTransaction() {
    // BEGIN succeeds only outside a transaction.
    try {
      db_.Execute("BEGIN");
    } catch (const Error&) {
      return true;
    }
    db_.Execute("ROLLBACK");
    return false;
  }
};

TEST_F(TransactionTest, CommittedWorkStaysAndEveryModeBegins) {
  for (auto mode : {Transaction::Deferred, Transaction::Immediate,
                    Transaction::Exclusive}) {
    Transaction t(db_, mode);
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(InTransaction());
    Insert(1);
    t.Commit();
    EXPECT_FALSE(t.IsActive());
    EXPECT_FALSE(InTransaction());
  }
  EXPECT_EQ(Count(), 3);
}

TEST_F(TransactionTest, WorkNotCommittedIsRolledBackWhicheverWayTheScopeEnds) {
  {
    Transaction t(db_);
    Insert(1);
  }
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(InTransaction());

  EXPECT_THROW(
      {
        Transaction t(db_, Transaction::Immediate);
        Insert(2);
        db_.Execute("INSERT INTO nowhere VALUES (1)");
        t.Commit();
      },
      Error);
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(InTransaction());

  EXPECT_THROW(
      {
        Transaction t(db_);
        Insert(3);
        throw std::logic_error("the caller's own failure");
      },
      std::logic_error);
  EXPECT_EQ(Count(), 0);

  Transaction t(db_);
  Insert(4);
  t.Rollback();
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(ThrownBy([&] { t.Commit(); }).Number(), 5);
  EXPECT_EQ(ThrownBy([&] { t.Rollback(); }).Number(), 5);
}

TEST_F(TransactionTest, TheDestructorNeverThrows) {
  // The connection goes inside the scope: the rollback fails, quietly.
  EXPECT_NO_THROW({
    Transaction t(db_);
    Insert(1);
    db_.Close();
  });
  db_ = Database::Open(PathOf("layer.db"));
  EXPECT_EQ(Count(), 0);
  // The engine ended the transaction itself (ROLLBACK by hand).
  EXPECT_NO_THROW({
    Transaction t(db_);
    db_.Execute("ROLLBACK");
  });
  EXPECT_NO_THROW({
    Savepoint s(db_);
    db_.Execute("ROLLBACK");
  });
  EXPECT_FALSE(InTransaction());
}

TEST_F(TransactionTest, ATransactionDoesNotNestAndAFailedBeginLeavesNoGuard) {
  Transaction outer(db_);
  Insert(1);
  EXPECT_EQ(ThrownBy([&] { Transaction inner(db_); }).Number(), -9995);
  // The refused inner guard rolled nothing back.
  EXPECT_TRUE(InTransaction());
  outer.Commit();
  EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionTest, AQueuedBatchRunsWholeOrNotAtAll) {
  Database batch = Database::Open(PathOf("layer.db"));
  EXPECT_EQ(batch.AddCommand("INSERT INTO t VALUES (1)"), 0);
  EXPECT_EQ(batch.AddCommand(u"INSERT INTO t VALUES ('Ωμέγα')"), 1);
  batch.ExecuteAll();
  EXPECT_EQ(Count(), 2);

  Database failing = Database::Open(PathOf("layer.db"));
  failing.AddCommand("INSERT INTO t VALUES (3)");
  failing.AddCommand("INSERT INTO nowhere VALUES (4)");
  int64_t line = -1;
  const Error e = ThrownBy([&] { failing.ExecuteAll(&line); });
  EXPECT_EQ(e.Number(), -9995);
  EXPECT_NE(e.Description().find("nowhere"), std::string::npos);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(Count(), 2);  // the first insert was rolled back with the batch
  EXPECT_FALSE(InTransaction());
}

TEST_F(TransactionTest, SavepointsNestAndUndoOnlyTheirOwnWork) {
  {
    Transaction t(db_);
    Insert(1);
    {
      Savepoint kept(db_, "kept");
      Insert(2);
      {
        Savepoint dropped(db_);
        Insert(3);
      }  // rolled back: 3 goes, 1 and 2 stay
      EXPECT_TRUE(InTransaction());
      kept.Release();
    }
    {
      Savepoint undone(db_, "undone");
      Insert(4);
      undone.Rollback();
      EXPECT_EQ(ThrownBy([&] { undone.Release(); }).Number(), 5);
    }
    t.Commit();
  }
  EXPECT_EQ(db_.Query("SELECT group_concat(x) AS all_x FROM t").At(0)[0].Text(),
            "1,2");

  // On its own a savepoint is a transaction: released, it commits.
  {
    Savepoint alone(db_);
    Insert(5);
    alone.Release();
  }
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Count(), 3);
}

TEST_F(TransactionTest, SavepointNamesAreQuotedNotPasted) {
  // Names that would break the statement, or change it, were they pasted.
  const std::string names[] = {"with space", "quote\"inside",
                               "'single'",   "a\" ; DROP TABLE t; --",
                               "Ωμέγα",      "release"};
  for (const std::string& name : names) {
    {
      Savepoint s(db_, name);
      EXPECT_EQ(s.Name(), name);
      Insert(1);
    }
    EXPECT_EQ(Count(), 0) << name;  // the table is there, the insert undone
  }
  // The savepoint has exactly the name given: the engine finds it by it.
  {
    Savepoint s(db_, "with space");
    Insert(2);
    db_.Execute("RELEASE SAVEPOINT \"with space\"");
  }  // the guard's own rollback finds no savepoint left, quietly
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(
      ThrownBy([&] { Savepoint s(db_, std::string("a\0b", 3)); }).Number(), 5);
  Savepoint a(db_), b(db_);
  EXPECT_NE(a.Name(), b.Name());
}

}  // namespace
}  // namespace quintera::testing
