// A database and the commands prepared on it share one connection and its
// one call lock: a statement from one thread never lands inside another
// thread's ExecuteRows or batch, so every write reported done is in the
// file, whatever rolls back around it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;

constexpr int kWriters = 3;

class ConnectionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.CreateDataBase(dir_.Folder(), u"threads"), kTrue);
    db_.Execute(u"PRAGMA synchronous=OFF");
    db_.Execute(u"CREATE TABLE w(v)");
    db_.Execute(u"CREATE TABLE k(id INTEGER PRIMARY KEY)");
    path_ = db_.DataBasePath();
  }

  // The first cell of `sql` on a fresh connection.
  std::string Fresh(StringView sql) {
    database other;
    other.OpenDataBase(path_);
    resultset rs;
    other.Execute(sql, &rs);
    rs.MoveFirst();
    return testing::U8(ToText(rs.Value(Variant::Long(0))));
  }

  // Runs `rounds` on this thread, once every one of kWriters threads has
  // written, while they INSERT into w through the database until it ends;
  // returns the writes reported done
  // (a failed write is a test failure).
  template <class Rounds>
  long WhileWriting(Rounds rounds) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
      writers.emplace_back([&, t] {
        const String sql =
            u"INSERT INTO w(v) VALUES (" + Widen(std::to_string(t)) + u")";
        while (!stop.load()) {
          try {
            db_.Execute(sql);
            done.fetch_add(1);
          } catch (const RaisedError&) {
            failed.fetch_add(1);
          }
          // Leaves the lock to the rows between writes.
          std::this_thread::yield();
        }
      });
    }
    while (done.load() + failed.load() < kWriters) std::this_thread::yield();
    rounds();
    stop.store(true);
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failed.load(), 0);
    return done.load();
  }

  testing::TempDir dir_;
  database db_;
  String path_;
};

// 200 rows whose last one repeats the first id, so every call fails at its
// end and rolls its rows back.
Variant FailingRows() {
  constexpr Long kRows = 200;
  VariantArray array({Bound{0, kRows - 1}, Bound{0, 0}});
  for (Long r = 0; r < kRows; ++r) {
    array.Cells()[size_t(r)] = Variant::Long(r == kRows - 1 ? 1 : r + 1);
  }
  return Variant::Array(std::move(array));
}

TEST_F(ConnectionThreadsTest, WritesDoneWhileRowsRollBackAllStay) {
  command cmd;
  cmd.Prepare(&db_, u"INSERT INTO k(id) VALUES (?)");
  const Variant rows = FailingRows();
  int rolled_back = 0;
  const long written = WhileWriting([&] {
    for (int i = 0; i < 150; ++i) {
      Long error_line = -1;
      if (Outcome([&] { cmd.ExecuteRows(rows, &error_line); }) ==
              "-9995 | command | UNIQUE constraint failed: k.id" &&
          error_line == 199) {
        ++rolled_back;
      }
      std::this_thread::yield();
    }
  });
  std::printf(
      "ExecuteRows rolled back %d times; %ld INSERTs reported done, "
      "%s in the file\n",
      rolled_back, written, Fresh(u"SELECT count(*) FROM w").c_str());
  EXPECT_EQ(rolled_back, 150);
  EXPECT_GT(written, 0);
  EXPECT_EQ(Fresh(u"SELECT count(*) FROM w"), std::to_string(written));
  EXPECT_EQ(Fresh(u"SELECT count(*) FROM k"), "0");
}

// The other way round: a command's writes while the database's batches run
// (each failing at its last command) wait for each batch and stay.
TEST_F(ConnectionThreadsTest, CommandWritesDuringFailingBatchesAllStay) {
  for (int i = 1; i <= 200; ++i) {
    db_.addCommand(u"INSERT INTO k(id) VALUES (" + Widen(std::to_string(i)) +
                   u")");
  }
  db_.addCommand(u"INSERT INTO k(id) VALUES (1)");
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::thread writer([&] {
    command cmd;
    cmd.Prepare(&db_, u"INSERT INTO w(v) VALUES (?)");
    for (Long n = 0; !stop.load(); ++n) {
      cmd.Parameter(Variant::Long(1), Variant::Long(n));
      if (Outcome([&] { cmd.Execute(); }) == "no error") done.fetch_add(1);
      std::this_thread::yield();
    }
  });
  while (done.load() == 0) std::this_thread::yield();
  int rolled_back = 0;
  for (int i = 0; i < 100; ++i) {
    Long error_line = -1;
    if (Outcome([&] { db_.ExecuteAll(&error_line); }) ==
            "-9995 | database | UNIQUE constraint failed: k.id" &&
        error_line == 200) {
      ++rolled_back;
    }
    std::this_thread::yield();
  }
  stop.store(true);
  writer.join();
  std::printf(
      "ExecuteAll rolled back %d times; %ld command INSERTs reported "
      "done, %s in the file\n",
      rolled_back, done.load(), Fresh(u"SELECT count(*) FROM w").c_str());
  EXPECT_EQ(rolled_back, 100);
  EXPECT_EQ(Fresh(u"SELECT count(*) FROM w"), std::to_string(done.load()));
  EXPECT_EQ(Fresh(u"SELECT count(*) FROM k"), "0");
}

}  // namespace
}  // namespace quintera
