// The engine library through a descriptor while the leader dies, stops,
// moves or freezes: no write reported done is lost (each surviving node,
// made leader in turn, holds it), writes succeed again within a bounded
// time, a transaction cut off by a leader change fails with its own text,
// and a write whose outcome is unknown says so instead of being sent again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cluster/engine_api.h"
#include "cluster/raised.h"
#include "quintera/command/command.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"
#include "remote/leader.h"

namespace {

using namespace quintera::testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
namespace remote = sqlite3vb::remote;

constexpr char kTimeouts[] =
    "connect_timeout_ms = 8000\nrequest_timeout_ms = 1500\n";

class Failover : public ::testing::Test {
 protected:
  Failover() : cluster_(3, /*latency_ms=*/30) {}

  int32_t Open(const std::string& database) {
    const std::string path = WriteDescriptor(
        dir_, database + ".db", Descriptor(cluster_, database, kTimeouts));
    int32_t h = 0;
    EXPECT_EQ(Engine().open(path.c_str(), &h), 0);
    return h;
  }

  std::vector<std::string> Running() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < cluster_.size(); ++i) {
      if (cluster_.running(i)) out.push_back(cluster_.address(i));
    }
    return out;
  }

  // The values of `column` in `table` as each running node holds them: the
  // node is made leader (a node answers queries only while it leads).
  std::vector<std::set<int64_t>> EachNodesValues(const std::string& database,
                                                 const std::string& sql) {
    std::vector<std::set<int64_t>> out;
    for (size_t i = 0; i < cluster_.size(); ++i) {
      if (!cluster_.running(i)) continue;
      remote::Error e;
      auto leader = remote::ConnectToLeader(Running(), milliseconds(10000),
                                            milliseconds(3000), e);
      EXPECT_NE(leader, nullptr) << e.message;
      if (leader == nullptr) return out;
      std::vector<remote::NodeInfo> nodes;
      EXPECT_TRUE(leader->Cluster(nodes, e)) << e.message;
      uint64_t id = 0;
      for (const auto& n : nodes) {
        if (n.address == cluster_.address(i)) id = n.id;
      }
      remote::NodeInfo current;
      EXPECT_TRUE(leader->Leader(current, e));
      if (current.id != id) {
        EXPECT_TRUE(leader->Transfer(id, e)) << e.message;
      }
      leader.reset();
      auto c = remote::ConnectToLeader(Running(), milliseconds(10000),
                                       milliseconds(3000), e);
      EXPECT_NE(c, nullptr) << e.message;
      if (c == nullptr) return out;
      EXPECT_EQ(c->address().port,
                remote::ParseAddress(cluster_.address(i))->port);
      uint32_t db = 0;
      remote::RowsBatch rows;
      EXPECT_TRUE(c->OpenDatabase(database, db, e));
      EXPECT_TRUE(c->QuerySql(db, sql, {}, rows, e)) << e.message;
      std::set<int64_t> values;
      for (const auto& row : rows.rows) values.insert(row[0].integer);
      out.push_back(values);
    }
    return out;
  }

  NodeCluster cluster_;
  TempDir dir_;
};

TEST_F(Failover, SingleInsertsWhileTheLeaderIsKilled) {
  const int32_t h = Open("stream");
  ASSERT_EQ(Call(h, "CREATE TABLE s(v INTEGER PRIMARY KEY)").error, "");
  std::set<int64_t> done;
  std::set<int64_t> unknown;
  std::atomic<bool> killed{false};
  Clock::time_point killed_at{};
  Clock::time_point first_after_kill{};
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(300));
    const size_t leader = cluster_.Leader();
    killed_at = Clock::now();
    cluster_.Kill(leader);
    killed = true;
  });
  for (int64_t v = 1; v <= 100000; ++v) {
    const bool after = killed.load();
    const Outcome o =
        Call(h, "INSERT INTO s VALUES (" + std::to_string(v) + ")");
    if (o.error.empty()) {
      done.insert(v);
      if (after && first_after_kill == Clock::time_point{})
        first_after_kill = Clock::now();
      if (after && done.size() > 20 &&
          first_after_kill != Clock::time_point{} &&
          Clock::now() - first_after_kill > milliseconds(200)) {
        break;  // writing again for a while after the kill
      }
    } else {
      // Only our texts: the write's outcome is unknown, or it failed and
      // took no effect while no leader could be reached.
      EXPECT_TRUE(
          o.error ==
              "connection lost: the outcome of the statement is unknown" ||
          o.error.rfind("cluster unreachable: ", 0) == 0)
          << o.error;
      unknown.insert(v);
    }
    if (Clock::now() - killed_at > std::chrono::seconds(20) && killed) break;
  }
  killer.join();
  ASSERT_NE(first_after_kill, Clock::time_point{})
      << "no write succeeded after the kill";
  std::printf(
      "leader killed during single INSERTs: %zu done, %zu failed (outcome "
      "unknown "
      "or no leader), writing again %lld ms after the kill\n",
      done.size(), unknown.size(),
      static_cast<long long>(
          std::chrono::duration_cast<milliseconds>(first_after_kill - killed_at)
              .count()));
  EXPECT_LT(first_after_kill - killed_at, std::chrono::seconds(10));
  EXPECT_LE(unknown.size(), 5u);  // only those in flight as the leader went
  Engine().close(h);
  const auto held = EachNodesValues("stream", "SELECT v FROM s");
  ASSERT_EQ(held.size(), 2u);
  for (const auto& values : held) {
    for (const int64_t v : done) ASSERT_EQ(values.count(v), 1u) << v;
    for (const int64_t v : values) {
      EXPECT_TRUE(done.count(v) == 1 || unknown.count(v) == 1) << v;
    }
  }
  EXPECT_EQ(held[0], held[1]);
}

// Batches of 1,000 rows, each one transaction, written one after another
// while the leader is killed: through database.ExecuteAll (1,000 queued
// INSERTs) and then, the killed node started again, through
// command.ExecuteRows (1,000 rows of one prepared INSERT). Every batch
// reported done is whole on every node, a batch whose COMMIT went
// unanswered is whole or absent, every other failed batch is absent, and
// batches succeed again within a bounded time after each kill.
TEST_F(Failover, BatchesWhileTheLeaderIsKilledAreWholeOrAbsent) {
  using quintera::Variant;
  constexpr int kRows = 1000;
  const std::string path = WriteDescriptor(
      dir_, "batches.db", Descriptor(cluster_, "batches", kTimeouts));
  {
    int32_t h = 0;
    ASSERT_EQ(Engine().open(path.c_str(), &h), 0);
    ASSERT_EQ(Call(h,
                   "CREATE TABLE b(batch INTEGER, i INTEGER, "
                   "PRIMARY KEY(batch, i))")
                  .error,
              "");
    Engine().close(h);
  }
  std::set<int64_t> done;
  std::set<int64_t> unknown;  // COMMIT unanswered
  std::set<int64_t> failed;   // failed before COMMIT: nothing applied
  // Runs batches numbered from `first` through `run` (which returns the
  // outcome text) while the leader is killed; prints the figures.
  const auto stream = [&](const char* way, int64_t first,
                          const std::function<std::string(int64_t)>& run) {
    std::atomic<bool> killed{false};
    Clock::time_point killed_at{};
    Clock::time_point again{};
    const size_t done_before = done.size();
    const size_t failed_before = failed.size();
    const size_t unknown_before = unknown.size();
    std::thread killer([&] {
      std::this_thread::sleep_for(milliseconds(300));
      const size_t leader = cluster_.Leader();
      killed_at = Clock::now();
      cluster_.Kill(leader);
      killed = true;
    });
    size_t after = 0;
    for (int64_t k = first;; ++k) {
      const bool was_killed = killed.load();
      const std::string outcome = run(k);
      if (outcome == "no error") {
        done.insert(k);
        if (was_killed && again == Clock::time_point{}) again = Clock::now();
        if (was_killed && ++after >= 3) break;
      } else if (outcome.find("connection lost during COMMIT: the outcome is "
                              "unknown") != std::string::npos) {
        unknown.insert(k);
      } else {
        // Only our texts: the transaction ended with the leader, or it could
        // not begin (no leader, or BEGIN's own answer lost).
        EXPECT_TRUE(
            outcome.find("leader changed during the transaction: it was "
                         "rolled back") != std::string::npos ||
            outcome.find("cluster unreachable: ") != std::string::npos ||
            outcome.find("connection lost: the outcome of the statement is "
                         "unknown") != std::string::npos)
            << way << ": " << outcome;
        failed.insert(k);
      }
      if (killed && Clock::now() - killed_at > std::chrono::seconds(20)) break;
    }
    killer.join();
    ASSERT_NE(again, Clock::time_point{}) << way << ": no batch done after";
    std::printf(
        "leader killed during %s batches of %d: %zu done, %zu failed before "
        "COMMIT, %zu of unknown outcome; batches done again %lld ms "
        "after the kill\n",
        way, kRows, done.size() - done_before, failed.size() - failed_before,
        unknown.size() - unknown_before,
        static_cast<long long>(
            std::chrono::duration_cast<milliseconds>(again - killed_at)
                .count()));
    EXPECT_LT(again - killed_at, std::chrono::seconds(10)) << way;
  };

  stream("ExecuteAll", 1, [&](int64_t k) {
    quintera::database db;
    db.OpenDataBase(quintera::Utf8ToUtf16(path));
    for (int i = 0; i < kRows; ++i) {
      db.addCommand(quintera::Utf8ToUtf16("INSERT INTO b VALUES (" +
                                          std::to_string(k) + ", " +
                                          std::to_string(i) + ")"));
    }
    return Raised([&] { db.ExecuteAll(); });
  });
  const size_t killed = [&] {
    for (size_t i = 0; i < cluster_.size(); ++i)
      if (!cluster_.running(i)) return i;
    return cluster_.size();
  }();
  ASSERT_LT(killed, cluster_.size());
  cluster_.Restart(killed);
  cluster_.Leader();

  quintera::database db;
  ASSERT_EQ(db.OpenDataBase(quintera::Utf8ToUtf16(path)), quintera::kTrue);
  quintera::command insert;
  insert.Prepare(&db, u"INSERT INTO b VALUES (?, ?)");
  stream("ExecuteRows", 100000, [&](int64_t k) {
    quintera::VariantArray rows(
        {quintera::Bound{0, kRows - 1}, quintera::Bound{0, 1}});
    for (size_t i = 0; i < kRows; ++i) {
      rows.Cells()[2 * i] = Variant::Long(static_cast<int32_t>(k));
      rows.Cells()[2 * i + 1] = Variant::Long(static_cast<int32_t>(i));
    }
    return Raised([&] { insert.ExecuteRows(Variant::Array(std::move(rows))); });
  });

  // Each batch as batch * 10000 + its row count, on each running node.
  const auto held = EachNodesValues(
      "batches", "SELECT batch * 10000 + count(*) FROM b GROUP BY batch");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], held[1]);
  for (const auto& values : held) {
    std::set<int64_t> present;
    for (const int64_t v : values) {
      EXPECT_EQ(v % 10000, kRows) << "batch " << v / 10000 << " is partial";
      present.insert(v / 10000);
    }
    for (const int64_t k : done) EXPECT_EQ(present.count(k), 1u) << k;
    for (const int64_t k : failed) EXPECT_EQ(present.count(k), 0u) << k;
    for (const int64_t k : present)
      EXPECT_TRUE(done.count(k) == 1 || unknown.count(k) == 1) << k;
  }
  EXPECT_LE(unknown.size(), 2u);  // only those committing as a leader went
}

// Every node stopped and started again, first cleanly (SIGTERM) and then
// all killed at once (kill -9): each time every write reported done is on
// every node, and a connection opened before runs on.
TEST_F(Failover, EveryNodeStoppedAndStartedAgainKeepsEveryWrite) {
  const int32_t h = Open("restart");
  ASSERT_EQ(Call(h, "CREATE TABLE r(v INTEGER PRIMARY KEY)").error, "");
  std::set<int64_t> done;
  int64_t next = 1;
  // `count` single INSERTs and a transaction of two.
  const auto write = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      const std::string v = std::to_string(next);
      ASSERT_EQ(Call(h, "INSERT INTO r VALUES (" + v + ")").error, "") << v;
      done.insert(next);
    }
    ASSERT_EQ(Call(h, "BEGIN; INSERT INTO r VALUES (" + std::to_string(next) +
                          "); INSERT INTO r VALUES (" +
                          std::to_string(next + 1) + "); COMMIT")
                  .error,
              "");
    done.insert(next);
    done.insert(next + 1);
    next += 2;
  };
  for (const bool cleanly : {true, false}) {
    SCOPED_TRACE(cleanly ? "stopped cleanly" : "killed");
    write(50);
    for (size_t i = 0; i < cluster_.size(); ++i) {
      if (cleanly) {
        cluster_.Stop(i);
      } else {
        cluster_.Kill(i);
      }
    }
    for (size_t i = 0; i < cluster_.size(); ++i) cluster_.Restart(i);
    // Every node starts at once and none leads yet: the election may take
    // several rounds, longer still in the sanitizer build on a loaded
    // machine, so the wait is longer than after one leader's loss.
    cluster_.Leader(std::chrono::seconds(45));
    // The idle connection finds the leader again; its first statements may
    // meet the cluster still settling.
    const auto until = Clock::now() + std::chrono::seconds(10);
    Outcome o = Call(h, "SELECT count(*) FROM r");
    while (o.cells !=
               std::vector<std::string>{"3:count(*)",
                                        "1:" + std::to_string(done.size())} &&
           Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(100));
      o = Call(h, "SELECT count(*) FROM r");
    }
    EXPECT_EQ(o.error, "");
    const auto held = EachNodesValues("restart", "SELECT v FROM r");
    ASSERT_EQ(held.size(), cluster_.size());
    for (const auto& values : held) EXPECT_EQ(values, done);
  }
  write(1);  // after the leader moved round every node
  Engine().close(h);
}

TEST_F(Failover, AnIdleConnectionFindsTheNewLeaderForItsNextWrite) {
  const int32_t h = Open("idle");
  ASSERT_EQ(Call(h, "CREATE TABLE i(v)").error, "");
  // A node that has just taken the lead may answer before it has applied
  // what its predecessor acknowledged (libdqlite 1.11 prepares without
  // waiting for it): a statement then meets the older state for a moment.
  // This waits, on a connection of its own, until the leader shows
  // `count` rows, so the idle connection's own write is what is tested.
  const auto leader_shows = [&](const std::string& count) {
    const int32_t probe = Open("idle");
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Call(probe, "SELECT count(*) FROM i").cells !=
               std::vector<std::string>{"3:count(*)", "1:" + count} &&
           Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    Engine().close(probe);
  };
  // Stopped cleanly (leadership handed over) and started again, then the
  // new leader killed outright.
  const size_t first = cluster_.Leader();
  EXPECT_EQ(cluster_.Stop(first), 0);
  leader_shows("0");
  EXPECT_EQ(Call(h, "INSERT INTO i VALUES (1)").error, "");
  cluster_.Restart(first);
  cluster_.Kill(cluster_.Leader());
  const auto start = Clock::now();
  leader_shows("1");
  EXPECT_EQ(Call(h, "INSERT INTO i VALUES (2)").error, "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Call(h, "SELECT count(*) FROM i").cells,
            (std::vector<std::string>{"3:count(*)", "1:2"}));
  Engine().close(h);
}

TEST_F(Failover, ATransactionCutOffByALeaderChangeFailsAndIsGone) {
  const int32_t h = Open("cut");
  ASSERT_EQ(Call(h, "CREATE TABLE c(v)").error, "");
  ASSERT_EQ(Call(h, "BEGIN").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO c VALUES (1)").error, "");
  cluster_.Kill(cluster_.Leader());
  EXPECT_EQ(Call(h, "INSERT INTO c VALUES (2)").error,
            "leader changed during the transaction: it was rolled back");
  EXPECT_EQ(Engine().autocommit(h), 1);
  EXPECT_EQ(Call(h, "ROLLBACK TRANSACTION").error, "");  // already ended
  EXPECT_EQ(Call(h, "ROLLBACK").error,
            "cannot rollback - no transaction is active");
  EXPECT_EQ(Call(h, "SELECT count(*) FROM c").cells,
            (std::vector<std::string>{"3:count(*)", "1:0"}));
  Engine().close(h);
}

TEST_F(Failover, AFrozenClusterMakesTheOutcomeOfACommitOrAWriteUnknown) {
  const int32_t h = Open("frozen");
  ASSERT_EQ(Call(h, "CREATE TABLE f(v)").error, "");
  ASSERT_EQ(Call(h, "BEGIN").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO f VALUES (1)").error, "");
  size_t leader = cluster_.Leader();
  cluster_.Freeze(leader);
  auto start = Clock::now();
  EXPECT_EQ(Call(h, "COMMIT").error,
            "connection lost during COMMIT: the outcome is unknown");
  EXPECT_LT(Clock::now() - start,
            milliseconds(4000));  // the request timeout, 1.5 s
  cluster_.Thaw(leader);
  // The next statement reaches the leader of the moment.
  EXPECT_EQ(Call(h, "INSERT INTO f VALUES (2)").error, "");
  // The whole cluster frozen (whichever node this connection reached leads,
  // it stops answering): a write sent is a write whose outcome is unknown.
  for (size_t i = 0; i < cluster_.size(); ++i) cluster_.Freeze(i);
  start = Clock::now();
  EXPECT_EQ(Call(h, "INSERT INTO f VALUES (3)").error,
            "connection lost: the outcome of the statement is unknown");
  EXPECT_LT(Clock::now() - start, milliseconds(4000));
  for (size_t i = 0; i < cluster_.size(); ++i) cluster_.Thaw(i);
  const Outcome rows = Call(h, "SELECT v FROM f WHERE v = 2");
  EXPECT_EQ(rows.cells, (std::vector<std::string>{"3:v", "1:2"})) << rows.error;
  Engine().close(h);
}

// Transfers between accounts from three clients at once, each a transaction,
// while the leader is killed and its node restarted, round after round: the
// total never changes, whatever each transfer's fate.
TEST_F(Failover, TransfersKeepTheTotalThroughRepeatedLeaderKills) {
  constexpr int kAccounts = 10;
  constexpr int kBalance = 1000;
  const int32_t setup = Open("bank");
  ASSERT_EQ(
      Call(setup,
           "CREATE TABLE a(id INTEGER PRIMARY KEY, balance INTEGER NOT NULL);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
           "WHERE i < " +
               std::to_string(kAccounts) +
               ") "
               "INSERT INTO a SELECT i, " +
               std::to_string(kBalance) + " FROM n")
          .error,
      "");
  const std::vector<std::string> total = {
      "3:sum(balance)", "1:" + std::to_string(kAccounts * kBalance)};
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) {
    clients.emplace_back([&, c] {
      int32_t h = 0;
      Engine().open((dir_.path() / "bank.db").string().c_str(), &h);
      for (int k = 0; !stop; ++k) {
        const int from = (c * 7 + k) % kAccounts + 1;
        const int to = (c * 3 + k * 5 + 1) % kAccounts + 1;
        const std::string amount = std::to_string(k % 50 + 1);
        // Statement by statement, with a pause inside the transaction, so
        // that kills land between its statements too.
        const std::vector<std::string> steps = {
            "BEGIN",
            "UPDATE a SET balance = balance - " + amount +
                " WHERE id = " + std::to_string(from),
            "",
            "UPDATE a SET balance = balance + " + amount +
                " WHERE id = " + std::to_string(to),
            "COMMIT"};
        Outcome o;
        for (const std::string& sql : steps) {
          if (sql.empty()) {
            std::this_thread::sleep_for(milliseconds(3));
            continue;
          }
          o = Call(h, sql);
          if (!o.error.empty()) break;
        }
        if (o.error.empty()) {
          ++committed;
        } else {
          ++failed;
          Call(h, "ROLLBACK");  // as a batch's caller does; may find none
        }
      }
      Engine().close(h);
    });
  }
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(milliseconds(400));
    const size_t leader = cluster_.Leader();
    cluster_.Kill(leader);
    cluster_.Leader();  // a new one is elected
    cluster_.Restart(leader);
    const Outcome sum = Call(setup, "SELECT sum(balance) FROM a");
    EXPECT_EQ(sum.cells, total) << "round " << round << ": " << sum.error;
  }
  stop = true;
  for (auto& t : clients) t.join();
  std::printf("transfers through 3 leader kills: %d committed, %d failed\n",
              committed.load(), failed.load());
  EXPECT_GT(committed.load(), 0);
  EXPECT_EQ(Call(setup, "SELECT sum(balance) FROM a").cells, total);
  Engine().close(setup);
}

}  // namespace
