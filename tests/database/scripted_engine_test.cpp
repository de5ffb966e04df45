// Execute and the batch against a scripted engine library: exact error
// texts, and a record of every statement that reached the engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "quintera/resultset/resultset.h"
#include "support/expected_errors.h"
#include "support/folder_loader.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;

// The scripted engine: exact error texts and the record of engine calls.
class ScriptedEngineTest : public ::testing::Test {
 protected:
  // The library stays loaded from case to case: start with an empty record.
  void SetUp() override { Log(); }

  std::string Log() { return testing::U8(engine_.sqlite_version()); }

  testing::ScopedEngineFolder folder_{QUINTERA_STUB_SCRIPTED_DIR};
  database db_;
  sqlite engine_;
};
using ScriptedExecuteTest = ScriptedEngineTest;
using ScriptedBatchTest = ScriptedEngineTest;

TEST_F(ScriptedExecuteTest, BlankErrorTextsAreNoError) {
  const struct {
    String command;
    std::string outcome;
  } cases[] = {
      {u"error:", "no error"},
      {u"error:   ", "no error"},
      {u"error:\t", testing::EngineError("\t")},
      {u"error:\n", testing::EngineError("\n")},
      {u"error:  spaced  ", testing::EngineError("  spaced  ")},
  };
  for (const auto& c : cases) {
    Long rows = 7;
    EXPECT_EQ(Outcome([&] { db_.Execute(c.command, nullptr, &rows); }),
              c.outcome)
        << testing::U8(c.command);
    EXPECT_EQ(rows, c.outcome == "no error" ? 42 : 7);
  }
}

// No table from the engine is a failure whatever the error text holds, and
// the resultset keeps the table it had.
TEST_F(ScriptedExecuteTest, NoTableIsAFailureWhateverTheText) {
  const struct {
    String command;
    std::string outcome;
  } cases[] = {
      {u"nomem", testing::kOutOfMemory},
      {u"nomem:", testing::kOutOfMemory},
      {u"nomem:   ", testing::kOutOfMemory},
      {u"nomem:disk I/O error", testing::EngineError("disk I/O error")},
  };
  for (const auto& c : cases) {
    resultset rs;
    auto table = std::make_unique<VariantTable>(VariantTable::Table(3, 1));
    table->At2(0, 0) = Variant::String(u"id");
    rs.TakeTable(std::move(table));
    Long rows = 7;
    EXPECT_EQ(Outcome([&] { db_.Execute(c.command, &rs, &rows); }), c.outcome)
        << testing::U8(c.command);
    EXPECT_EQ(Outcome([&] { db_.Execute(c.command, nullptr, &rows); }),
              c.outcome)
        << testing::U8(c.command);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(rs.Count(), 2);
    EXPECT_EQ(rs.Columns(), 1);
  }
}

TEST_F(ScriptedExecuteTest, HandleZeroOverAnExistingFileRaisesFileNotCreated) {
  testing::TempDir dir;
  database db;
  EXPECT_EQ(Outcome([&] { db.CreateDataBase(dir.Folder(), u"nohandle"); }),
            testing::kFileNotCreated);
  EXPECT_TRUE(std::filesystem::exists(dir.File(u"nohandle.db")));
  EXPECT_EQ(db.Handle(), 0);
  database reopened;
  EXPECT_EQ(Outcome([&] { reopened.OpenDataBase(db.DataBasePath()); }),
            testing::kFileNotCreated);
}

TEST_F(ScriptedExecuteTest, TextsAndHandleZeroReachTheEngineUnaltered) {
  db_.Execute(u"");
  db_.Execute(u"   ");
  db_.Execute(u"  select 1  ");
  EXPECT_EQ(Log(), "0|\n0|   \n0|  select 1  \n");
}

TEST_F(ScriptedBatchTest, StopsAtTheFirstFailure) {
  for (const char16_t* c : {u"c0", u"c1", u"FAIL c2", u"c3", u"c4"}) {
    db_.addCommand(c);
  }
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::EngineError("failed: FAIL c2"));
  EXPECT_EQ(error_line, 2);
  EXPECT_EQ(Log(),
            "0|BEGIN TRANSACTION\n0|c0\n0|c1\n0|FAIL c2\n"
            "0|ROLLBACK TRANSACTION\n");

  // A command queued after the failure goes behind it; the next run starts
  // at index 0 again.
  EXPECT_EQ(db_.addCommand(u"c5"), 5);
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }).substr(0, 5),
            "-9995");
  EXPECT_EQ(Log(),
            "0|BEGIN TRANSACTION\n0|c0\n0|c1\n0|FAIL c2\n"
            "0|ROLLBACK TRANSACTION\n");
}

// A command the engine returned no table for stops the batch, which rolls
// back and never commits.
TEST_F(ScriptedBatchTest, NoTableStopsTheBatchBeforeTheCommit) {
  for (const char16_t* c : {u"c0", u"nomem", u"c2"}) db_.addCommand(c);
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::kOutOfMemory);
  EXPECT_EQ(error_line, 1);
  EXPECT_EQ(Log(),
            "0|BEGIN TRANSACTION\n0|c0\n0|nomem\n0|ROLLBACK TRANSACTION\n");
}

// A queued command's answer is judged as Execute judges a statement's: a
// blank error text with a table is success, any other error text or no
// table stops the batch at that command and rolls it back.
TEST_F(ScriptedBatchTest, QueuedAnswersAreJudgedAsExecuteJudgesThem) {
  const struct {
    String command;
    std::string outcome;
  } cases[] = {
      {u"error:", "no error"},
      {u"error:   ", "no error"},
      {u"error:\t", testing::EngineError("\t")},
      {u"error:  spaced  ", testing::EngineError("  spaced  ")},
      {u"nomem", testing::kOutOfMemory},
      {u"nomem:   ", testing::kOutOfMemory},
      {u"nomem:disk I/O error", testing::EngineError("disk I/O error")},
  };
  for (const auto& c : cases) {
    database db;  // handle 0: the scripted engine takes any
    db.addCommand(u"c0");
    db.addCommand(c.command);
    db.addCommand(u"c2");
    Log();
    Long error_line = -1;
    EXPECT_EQ(Outcome([&] { db.ExecuteAll(&error_line); }), c.outcome)
        << testing::U8(c.command);
    const std::string ran =
        "0|BEGIN TRANSACTION\n0|c0\n0|" + testing::U8(c.command) + "\n";
    if (c.outcome == "no error") {
      EXPECT_EQ(error_line, -1);
      EXPECT_EQ(Log(), ran + "0|c2\n0|COMMIT TRANSACTION\n");
    } else {
      EXPECT_EQ(error_line, 1) << testing::U8(c.command);
      EXPECT_EQ(Log(), ran + "0|ROLLBACK TRANSACTION\n");
    }
  }
}

TEST_F(ScriptedBatchTest, BlankEntriesNeverReachTheEngine) {
  db_.addCommand(u"");
  db_.addCommand(u"  ");
  EXPECT_EQ(db_.ExecuteAll(), kTrue);
  EXPECT_EQ(Log(), "0|BEGIN TRANSACTION\n0|COMMIT TRANSACTION\n");
}

TEST_F(ScriptedBatchTest, EmptyQueueFailsAtTheBoundsAndRollsBack) {
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(error_line, 0);
  EXPECT_EQ(Log(), "0|BEGIN TRANSACTION\n0|ROLLBACK TRANSACTION\n");
}

// A batch whose ROLLBACK the engine did not run leaves it owed: the next
// statement on the connection runs it first, once. Settling it must clear
// it, or every later statement would roll back first, and a transaction the
// client opened with Execute would be rolled back by its next statement.
TEST_F(ScriptedBatchTest, OwedRollbackRunsOnceBeforeTheNextStatement) {
  db_.addCommand(u"c0");
  db_.addCommand(u"c1 NEXT-NOMEM");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::kOutOfMemory);
  EXPECT_EQ(error_line, 1);
  EXPECT_EQ(Log(),
            "0|BEGIN TRANSACTION\n0|c0\n0|c1 NEXT-NOMEM\n"
            "0|ROLLBACK TRANSACTION\n");
  for (const char16_t* sql : {u"BEGIN", u"INSERT", u"COMMIT"}) {
    EXPECT_EQ(Outcome([&] { db_.Execute(sql); }), "no error");
  }
  EXPECT_EQ(Log(), "0|ROLLBACK TRANSACTION\n0|BEGIN\n0|INSERT\n0|COMMIT\n");
  // Nothing is owed any more: the next batch begins at once.
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            testing::kOutOfMemory);
  EXPECT_EQ(Log(),
            "0|BEGIN TRANSACTION\n0|c0\n0|c1 NEXT-NOMEM\n"
            "0|ROLLBACK TRANSACTION\n");
}

}  // namespace
}  // namespace quintera
