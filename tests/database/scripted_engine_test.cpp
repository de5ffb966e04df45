// Execute and the batch against a scripted engine library: exact error
// texts, and a record of every statement that reached the engine. Each case
// runs in a process of its own, so the binding starts empty.
#include <gtest/gtest.h>

#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "support/folder_loader.h"
#include "support/raises.h"

namespace quintera {
namespace {

using testing::Outcome;

// The scripted engine: exact error texts and the record of engine calls.
class ScriptedExecuteTest : public ::testing::Test {
 protected:
  std::string Log() { return testing::U8(engine_.sqlite_version()); }

  testing::ScopedEngineFolder folder_{QUINTERA_STUB_SCRIPTED_DIR};
  database db_;
  sqlite engine_;
};

TEST_F(ScriptedExecuteTest, BlankErrorTextsAreNoError) {
  const struct {
    String command;
    std::string outcome;
  } cases[] = {
      {u"error:", "no error"},
      {u"error:   ", "no error"},
      {u"error:\t", "-9995 | database | \t"},
      {u"error:\n", "-9995 | database | \n"},
      {u"error:  spaced  ", "-9995 | database |   spaced  "},
  };
  for (const auto& c : cases) {
    Long rows = 7;
    EXPECT_EQ(Outcome([&] { db_.Execute(c.command, nullptr, &rows); }),
              c.outcome)
        << testing::U8(c.command);
    EXPECT_EQ(rows, c.outcome == "no error" ? 42 : 7);
  }
}

TEST_F(ScriptedExecuteTest, TextsAndHandleZeroReachTheEngineUnaltered) {
  db_.Execute(u"");
  db_.Execute(u"   ");
  db_.Execute(u"  select 1  ");
  EXPECT_EQ(Log(), "0|\n0|   \n0|  select 1  \n");
}

// What reaches the engine, recorded by the scripted engine library.
class ScriptedBatchTest : public ::testing::Test {
 protected:
  std::string Log() { return testing::U8(engine_.sqlite_version()); }

  testing::ScopedEngineFolder folder_{QUINTERA_STUB_SCRIPTED_DIR};
  database db_;
  sqlite engine_;
};

TEST_F(ScriptedBatchTest, StopsAtTheFirstFailure) {
  for (const char16_t* c : {u"c0", u"c1", u"FAIL c2", u"c3", u"c4"}) {
    db_.addCommand(c);
  }
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            "-9995 | database | failed: FAIL c2");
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

TEST_F(ScriptedBatchTest, BlankEntriesNeverReachTheEngine) {
  db_.addCommand(u"");
  db_.addCommand(u"  ");
  EXPECT_EQ(db_.ExecuteAll(), kTrue);
  EXPECT_EQ(Log(), "0|BEGIN TRANSACTION\n0|COMMIT TRANSACTION\n");
}

TEST_F(ScriptedBatchTest, EmptyQueueFailsAtTheBoundsAndRollsBack) {
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db_.ExecuteAll(&error_line); }),
            "9 | Quintera | Subscript out of range");
  EXPECT_EQ(error_line, 0);
  EXPECT_EQ(Log(), "0|BEGIN TRANSACTION\n0|ROLLBACK TRANSACTION\n");
}

}  // namespace
}  // namespace quintera
