// Failure roads through the whole stack on a real file: the process killed
// in the middle of a batch, a full disk, several writers on one file at
// once. Each case forks where it needs processes of its own; the file is
// always checked afterwards through a fresh connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quintera/common/conversions.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;
using testing::U8;

String U16(const std::string& s) { return Utf8ToUtf16(s); }

// The first cell of the first row of `sql` on a fresh connection, as text,
// or the error raised.
std::string Scalar(const String& path, const std::string& sql) {
  database db;
  resultset rs;
  std::string outcome = Outcome([&] {
    db.OpenDataBase(path);
    db.Execute(U16(sql), &rs);
  });
  if (outcome != "no error") return outcome;
  rs.MoveFirst();
  return U8(ToText(rs.Value(Variant::Long(0))));
}

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Folder() + u"test.db";
    database db;
    db.OpenDataBase(path_);
    db.Execute(u"CREATE TABLE t(id INTEGER PRIMARY KEY, writer, payload)");
  }

  std::string Integrity() { return Scalar(path_, "PRAGMA integrity_check"); }
  std::string Rows(const std::string& where = "1") {
    return Scalar(path_, "SELECT count(*) FROM t WHERE " + where);
  }

  testing::TempDir dir_;
  String path_;
};

// Killed at any moment of a batch, the process leaves a file that recovers
// to all or nothing of it.
TEST_F(FailureTest, KillNineDuringABatchLeavesAllOrNothing) {
  constexpr int kBatch = 3000;
  constexpr int kKills = 60;
  // How long a whole run takes here, so the kills spread over all of it:
  // starting, queuing, the inserts, the commit, and just after.
  const auto start = std::chrono::steady_clock::now();
  auto run_batch = [&] {
    database db;
    db.OpenDataBase(path_);
    for (int i = 0; i < kBatch; ++i) {
      db.addCommand(
          U16("INSERT INTO t(writer, payload) VALUES('batch', "
              "'a payload of some length, row " +
              std::to_string(i) + "')"));
    }
    db.ExecuteAll();
  };
  {
    const pid_t pid = fork();
    if (pid == 0) {
      run_batch();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  ASSERT_EQ(Rows(), std::to_string(kBatch));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, span * 6 / 5);
  long batches = 1;
  int none = 0, all = 0, hot = 0;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    const pid_t pid = fork();
    if (pid == 0) {
      run_batch();
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A journal left behind: the kill came inside the transaction, and the
    // next connection rolls it back.
    hot += std::filesystem::exists(dir_.File(u"test.db-journal"));

    ASSERT_EQ(Integrity(), "ok") << "after kill " << kill_no;
    const long rows = std::stol(Rows());
    ASSERT_EQ(rows % kBatch, 0) << "a partial batch after kill " << kill_no;
    const long now = rows / kBatch;
    ASSERT_TRUE(now == batches || now == batches + 1);
    (now == batches ? none : all) += 1;
    batches = now;
  }
  std::printf(
      "%d kills of a %d-command batch: %d left none of it (%d inside the "
      "transaction, a journal to roll back), %d all\n",
      kKills, kBatch, none, hot, all);
}

// A file that may not grow stands in for a full disk.
TEST_F(FailureTest, FullDiskFailsTheStatementAndKeepsTheFile) {
  database db;
  db.OpenDataBase(path_);
  db.Execute(u"INSERT INTO t(writer) VALUES('before')");
  resultset pages;
  db.Execute(u"PRAGMA page_count", &pages);
  pages.MoveFirst();
  const Long size = ToLong(pages.Value(Variant::Long(0)));
  db.Execute(U16("PRAGMA max_page_count = " + std::to_string(size + 2)));

  Long lines = 7;
  EXPECT_EQ(Outcome([&] {
              db.Execute(
                  u"INSERT INTO t(writer, payload) "
                  u"VALUES('single', randomblob(200000))",
                  nullptr, &lines);
            }),
            testing::EngineError("database or disk is full"));
  EXPECT_EQ(lines, 7);

  // SQLite ends the whole transaction when the file cannot grow, so the
  // batch's own ROLLBACK finds none, and by the batch's rule its error is
  // the one raised; the index still names the command that failed.
  db.addCommand(u"INSERT INTO t(writer, payload) VALUES('batch', 'small')");
  db.addCommand(u"INSERT INTO t(writer, payload) VALUES('batch', 'small')");
  db.addCommand(
      u"INSERT INTO t(writer, payload) VALUES('batch', randomblob(200000))");
  db.addCommand(u"INSERT INTO t(writer, payload) VALUES('batch', 'never')");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { db.ExecuteAll(&error_line); }),
            testing::EngineError("cannot rollback - no transaction is active"));
  EXPECT_EQ(error_line, 2);

  EXPECT_EQ(Integrity(), "ok");
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(Rows("writer = 'before'"), "1");
  // With room again the same object writes on.
  db.Execute(u"PRAGMA max_page_count = 1000000");
  EXPECT_EQ(db.Execute(u"INSERT INTO t(writer) VALUES('after')"), kTrue);
  EXPECT_EQ(Rows(), "2");
}

// What one writer did: the rows it wrote, and the errors of the writes that
// failed.
struct Tally {
  int written = 0;
  std::map<std::string, int> failures;
};

// Single statements and small batches, each row tagged with `name`. An
// impatient writer does not wait for locks (busy timeout 0), so some of its
// writes meet one and fail.
Tally Write(const String& path, const std::string& name, bool impatient) {
  Tally tally;
  database db;
  db.OpenDataBase(path);
  if (impatient) db.Execute(u"PRAGMA busy_timeout = 0");
  for (int i = 0; i < 20; ++i) {
    const std::string outcome = Outcome([&] {
      db.Execute(U16("INSERT INTO t(writer, payload) VALUES('" + name + "', " +
                     std::to_string(i) + ")"));
    });
    if (outcome == "no error") {
      ++tally.written;
    } else {
      ++tally.failures[outcome];
    }
  }
  for (int b = 0; b < 3; ++b) {
    database batch;
    batch.OpenDataBase(path);
    if (impatient) batch.Execute(u"PRAGMA busy_timeout = 0");
    for (int i = 0; i < 5; ++i) {
      batch.addCommand(U16("INSERT INTO t(writer, payload) VALUES('" + name +
                           "', 'batch')"));
    }
    const std::string outcome = Outcome([&] { batch.ExecuteAll(); });
    if (outcome == "no error") {
      tally.written += 5;
    } else {
      ++tally.failures[outcome];
    }
  }
  return tally;
}

// Processes and threads, one object each, writing one file at once: every
// write is in the file or failed with a clear error. One thread of each
// process does not wait for locks, so failures do happen.
TEST_F(FailureTest, ConcurrentWritersEachArriveOrFailClearly) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 3;
  struct Child {
    pid_t pid;
    int out;
  };
  std::vector<Child> children;
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::vector<Tally> tallies(static_cast<size_t>(kThreads));
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          tallies[static_cast<size_t>(t)] = Write(
              path_, "p" + std::to_string(p) + "t" + std::to_string(t), t == 0);
        });
      }
      for (std::thread& thread : threads) thread.join();
      // One line per thread: "written" then "count|outcome" per failure.
      std::string report;
      for (const Tally& tally : tallies) {
        report += std::to_string(tally.written);
        for (const auto& [outcome, count] : tally.failures) {
          report += "\t" + std::to_string(count) + "|" + outcome;
        }
        report += "\n";
      }
      const bool sent = write(fds[1], report.data(), report.size()) ==
                        static_cast<ssize_t>(report.size());
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    children.push_back({pid, fds[0]});
  }

  int failures = 0;
  for (int p = 0; p < kProcesses; ++p) {
    const Child& child = children[static_cast<size_t>(p)];
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<size_t>(n));
    }
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "writer process " << p;
    size_t line_start = 0;
    for (int t = 0; t < kThreads; ++t) {
      const size_t line_end = report.find('\n', line_start);
      ASSERT_NE(line_end, std::string::npos);
      const std::string line = report.substr(line_start, line_end - line_start);
      line_start = line_end + 1;
      const std::string name =
          "p" + std::to_string(p) + "t" + std::to_string(t);
      EXPECT_EQ(Rows("writer = '" + name + "'"),
                line.substr(0, line.find('\t')))
          << name << ": the rows in the file are the writes reported done";
      for (size_t tab = line.find('\t'); tab != std::string::npos;
           tab = line.find('\t', tab + 1)) {
        const std::string failure =
            line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        const std::string outcome = failure.substr(failure.find('|') + 1);
        // A clear error: the engine's own message for a lock it met.
        EXPECT_EQ(outcome.rfind(testing::EngineError("database is "), 0), 0u)
            << name << ": " << failure;
        failures += std::stoi(failure);
      }
    }
  }
  EXPECT_EQ(Integrity(), "ok");
  std::printf(
      "%d writers (%d processes x %d threads, %d not waiting for locks), %s "
      "rows; %d writes failed with a lock error\n",
      kProcesses * kThreads, kProcesses, kThreads, kProcesses, Rows().c_str(),
      failures);
}

// A writer that meets a lock held for a moment waits for it and succeeds.
TEST_F(FailureTest, WriterWaitsForAShortLock) {
  database holder;
  holder.OpenDataBase(path_);
  holder.Execute(u"BEGIN EXCLUSIVE");
  holder.Execute(u"INSERT INTO t(writer) VALUES('holder')");

  // Ordering, not durations: the writer's statement must end after the
  // holder began its COMMIT, and succeed.
  std::atomic<bool> committing{false};
  bool after_commit = false;
  std::string outcome;
  std::thread writer([&] {
    database db;
    db.OpenDataBase(path_);
    outcome =
        Outcome([&] { db.Execute(u"INSERT INTO t(writer) VALUES('w')"); });
    after_commit = committing.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  committing = true;
  holder.Execute(u"COMMIT");
  writer.join();

  EXPECT_EQ(outcome, "no error");
  EXPECT_TRUE(after_commit);
  EXPECT_EQ(Rows(), "2");
}

}  // namespace
}  // namespace quintera
