// The engine library through a descriptor whose nodes are reached through
// TCP proxies (cluster/tcp_proxy.h), while the network between the client
// and the leader fails: a connection cut in the middle of an answer, a
// partition, a frozen leader. Each statement ends with its result or a
// clear error within the descriptor's timeouts; no write reported done is
// lost; a write whose answer was lost is never sent again; a transaction
// is applied whole or not at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cluster/engine_api.h"
#include "cluster/raised.h"
#include "cluster/tcp_proxy.h"
#include "quintera/command/command.h"
#include "quintera/database/database.h"
#include "remote/socket.h"

namespace {

using namespace quintera::testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kConnectTimeout{1500};
constexpr milliseconds kRequestTimeout{1000};
// What the machine may add to a timeout before a statement counts as hung.
constexpr milliseconds kSlack{1500};

constexpr char kWriteUnknown[] =
    "connection lost: the outcome of the statement is unknown";
constexpr char kCommitUnknown[] =
    "connection lost during COMMIT: the outcome is unknown";
constexpr char kTransactionLost[] =
    "leader changed during the transaction: it was rolled back";

class NetworkFaults : public ::testing::Test {
 protected:
  // One cluster and its proxies for the whole suite: each case uses a
  // database of its own and leaves every proxy forwarding.
  static void SetUpTestSuite() {
    cluster_ = new NodeCluster(3);
    std::map<std::string, std::string> rewrites;
    for (size_t i = 0; i < cluster_->size(); ++i) {
      const auto address =
          sqlite3vb::remote::ParseAddress(cluster_->address(i));
      proxies_.push_back(std::make_unique<TcpProxy>(address->port));
      rewrites[cluster_->address(i)] = proxies_.back()->address();
    }
    for (auto& p : proxies_) p->SetRewrites(rewrites);
  }
  static void TearDownTestSuite() {
    proxies_.clear();
    delete cluster_;
    cluster_ = nullptr;
  }
  void TearDown() override {
    for (size_t i = 0; i < cluster_->size(); ++i) {
      proxies_[i]->Partition(false);
      cluster_->Thaw(i);
    }
  }

  int32_t Open(const std::string& database) {
    std::string nodes;
    for (const auto& p : proxies_)
      nodes += (nodes.empty() ? "" : ", ") + p->address();
    const std::string path = WriteDescriptor(
        dir_, database + ".db",
        "quintera-cluster-descriptor\nversion = 1\ndatabase = " + database +
            "\nnodes = " + nodes + "\nconnect_timeout_ms = " +
            std::to_string(kConnectTimeout.count()) +
            "\nrequest_timeout_ms = " +
            std::to_string(kRequestTimeout.count()) + "\n");
    int32_t h = 0;
    EXPECT_EQ(Engine().open(path.c_str(), &h), 0);
    return h;
  }
  TcpProxy& LeadersProxy() { return *proxies_[cluster_->Leader()]; }

  // `sql` on the leader of the moment, retried while the cluster settles
  // (a leader just elected may not yet show what its predecessor
  // acknowledged), until it gives `expected` or 10 s have passed.
  std::vector<std::string> Settled(int32_t h, const std::string& sql,
                                   const std::vector<std::string>& expected) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    Outcome o = Call(h, sql);
    while (o.cells != expected && Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(100));
      o = Call(h, sql);
    }
    return o.cells;
  }

  static NodeCluster* cluster_;
  static std::vector<std::unique_ptr<TcpProxy>> proxies_;
  TempDir dir_;
};

NodeCluster* NetworkFaults::cluster_ = nullptr;
std::vector<std::unique_ptr<TcpProxy>> NetworkFaults::proxies_;

// A read cut off in the middle of its rows is sent again whole: the rows
// that arrived before the cut are neither kept nor doubled.
TEST_F(NetworkFaults, AReadCutInTheMiddleOfItsRowsIsAnsweredWhole) {
  const int32_t h = Open("cutread");
  ASSERT_EQ(Call(h,
                 "CREATE TABLE big(i INTEGER PRIMARY KEY, t TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                 "FROM n WHERE i < 20000) INSERT INTO big SELECT i, "
                 "printf('%050d', i) FROM n")
                .error,
            "");
  const Outcome whole = Call(h, "SELECT * FROM big ORDER BY i");
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(whole.rows, 20001);
  // The answer is well over a megabyte in many messages; the cut lands in
  // the middle of one of them.
  for (const size_t cut : {size_t{300000}, size_t{300003}}) {
    TcpProxy& proxy = LeadersProxy();
    proxy.CutAfter(cut);
    const auto start = Clock::now();
    const Outcome again = Call(h, "SELECT * FROM big ORDER BY i");
    EXPECT_LT(Clock::now() - start, kRequestTimeout + kSlack);
    EXPECT_TRUE(proxy.CutDone()) << cut;
    EXPECT_EQ(again, whole) << cut;
  }
  Engine().close(h);
}

// A write whose answer is lost took effect on the node, and says its
// outcome is unknown instead of running it a second time.
TEST_F(NetworkFaults, AWriteWhoseAnswerIsCutOffIsReportedUnknownAndNotResent) {
  const int32_t h = Open("cutwrite");
  ASSERT_EQ(Call(h, "CREATE TABLE w(v)").error, "");  // duplicates allowed
  LeadersProxy().CutAfter(0);
  EXPECT_EQ(Call(h, "INSERT INTO w VALUES (1)").error, kWriteUnknown);
  EXPECT_EQ(Call(h, "SELECT v FROM w").cells,
            (std::vector<std::string>{"3:v", "1:1"}));
  // The same for the prepared form.
  int32_t statement = 0;
  char* err = nullptr;
  const std::string insert = "INSERT INTO w VALUES (2)";
  ASSERT_EQ(
      Engine().prepare(h, insert.c_str(), static_cast<int32_t>(insert.size()),
                       &statement, &err),
      0);
  LeadersProxy().CutAfter(0);
  int64_t rows = 0, changes = 0, rowid = 0;
  EXPECT_NE(
      Engine().execute16(statement, 0, nullptr, &rows, &changes, &rowid, &err),
      0);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, kWriteUnknown);
  std::free(err);
  Engine().finalize(statement);
  EXPECT_EQ(Call(h, "SELECT v FROM w ORDER BY v").cells,
            (std::vector<std::string>{"3:v", "1:1", "1:2"}));
  Engine().close(h);
}

// Inside a transaction: a cut before COMMIT ends the transaction with
// nothing applied; a cut of COMMIT's answer leaves it applied whole, its
// outcome reported unknown.
TEST_F(NetworkFaults, ATransactionCutOffIsAppliedWholeOrNotAtAll) {
  const int32_t h = Open("cuttx");
  ASSERT_EQ(Call(h, "CREATE TABLE x(v)").error, "");
  ASSERT_EQ(Call(h, "BEGIN").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO x VALUES (1)").error, "");
  LeadersProxy().CutAfter(0);
  EXPECT_EQ(Call(h, "INSERT INTO x VALUES (2)").error, kTransactionLost);
  EXPECT_EQ(Engine().autocommit(h), 1);
  EXPECT_EQ(Call(h, "ROLLBACK").error, "");  // the transaction already ended
  EXPECT_EQ(Call(h, "SELECT count(*) FROM x").cells,
            (std::vector<std::string>{"3:count(*)", "1:0"}));

  ASSERT_EQ(Call(h, "BEGIN").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO x VALUES (3)").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO x VALUES (4)").error, "");
  LeadersProxy().CutAfter(0);
  EXPECT_EQ(Call(h, "COMMIT").error, kCommitUnknown);
  EXPECT_EQ(Engine().autocommit(h), 1);
  EXPECT_EQ(Call(h, "SELECT v FROM x ORDER BY v").cells,
            (std::vector<std::string>{"3:v", "1:3", "1:4"}));
  Engine().close(h);
}

// Batches of 1,000 rows through database.ExecuteAll and command.ExecuteRows
// with the connection cut at a chosen answer: the answer to BEGIN and to
// each row is one 24-byte result message, so cutting after BEGIN and 500
// rows loses the transaction, and cutting after BEGIN and every row loses
// only COMMIT's answer. The first batch is absent, the second whole; each
// failure says which it was (not the text of the ROLLBACK run after it).
TEST_F(NetworkFaults, ABatchCutOffIsWholeOrAbsentAndSaysWhich) {
  using quintera::Variant;
  constexpr size_t kRows = 1000;
  constexpr size_t kResult = 24;
  const int32_t h = Open("cutbatch");
  ASSERT_EQ(Call(h, "CREATE TABLE b(batch, i)").error, "");
  const std::string path = (dir_.path() / "cutbatch.db").string();
  const auto execute_all = [&](int batch) {
    auto db = quintera::MakeRef<quintera::database>();
    db->OpenDataBase(quintera::Utf8ToUtf16(path));
    db->Execute(u"SELECT 1");  // connected before the proxy is armed
    for (size_t i = 0; i < kRows; ++i) {
      db->addCommand(quintera::Utf8ToUtf16("INSERT INTO b VALUES (" +
                                           std::to_string(batch) + ", " +
                                           std::to_string(i) + ")"));
    }
    return [db] { return Raised([&] { db->ExecuteAll(); }); };
  };
  quintera::database rows_db;
  ASSERT_EQ(rows_db.OpenDataBase(quintera::Utf8ToUtf16(path)), quintera::kTrue);
  quintera::command insert;
  insert.Prepare(&rows_db, u"INSERT INTO b VALUES (?, ?)");
  const auto execute_rows = [&](int batch) {
    return [&, batch] {
      quintera::VariantArray rows(
          {quintera::Bound{0, kRows - 1}, quintera::Bound{0, 1}});
      for (size_t i = 0; i < kRows; ++i) {
        rows.Cells()[2 * i] = Variant::Long(batch);
        rows.Cells()[2 * i + 1] = Variant::Long(static_cast<int32_t>(i));
      }
      return Raised(
          [&] { insert.ExecuteRows(Variant::Array(std::move(rows))); });
    };
  };
  struct Case {
    const char* name;
    int batch;
    size_t cut_after;
    const char* error;
    int rows_after;
  };
  const Case cases[] = {
      {"ExecuteAll cut mid-batch", 1, (1 + kRows / 2) * kResult,
       kTransactionLost, 0},
      {"ExecuteAll cut at COMMIT", 2, (1 + kRows) * kResult, kCommitUnknown,
       1000},
      {"ExecuteRows cut mid-batch", 3, (1 + kRows / 2) * kResult,
       kTransactionLost, 0},
      {"ExecuteRows cut at COMMIT", 4, (1 + kRows) * kResult, kCommitUnknown,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool rows = c.batch > 2;
    if (rows) rows_db.Execute(u"SELECT 1");  // connected
    std::function<std::string()> run =
        rows ? std::function<std::string()>(execute_rows(c.batch))
             : std::function<std::string()>(execute_all(c.batch));
    TcpProxy& proxy = LeadersProxy();
    proxy.CutAfter(c.cut_after);
    const std::string outcome = run();
    EXPECT_TRUE(proxy.CutDone());
    EXPECT_NE(outcome.find(c.error), std::string::npos) << outcome;
    EXPECT_EQ(Call(h, "SELECT count(*) FROM b WHERE batch = " +
                          std::to_string(c.batch))
                  .cells,
              (std::vector<std::string>{"3:count(*)",
                                        "1:" + std::to_string(c.rows_after)}));
  }
  // The connections run on.
  EXPECT_EQ(execute_all(5)(), "no error");
  EXPECT_EQ(execute_rows(6)(), "no error");
  EXPECT_EQ(Call(h, "SELECT count(*) FROM b WHERE batch >= 5").cells,
            (std::vector<std::string>{"3:count(*)", "1:2000"}));
  Engine().close(h);
}

// The leader's proxy forwards nothing either way: each statement fails
// within its timeouts with a text of ours, nothing hangs, and once the
// partition heals every write reported done is there.
TEST_F(NetworkFaults,
       APartitionFromTheLeaderFailsStatementsInTimeLosingNothing) {
  const int32_t h = Open("partition");
  ASSERT_EQ(Call(h, "CREATE TABLE p(v INTEGER PRIMARY KEY)").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO p VALUES (1)").error, "");
  TcpProxy& proxy = LeadersProxy();
  proxy.Partition(true);
  auto start = Clock::now();
  EXPECT_EQ(Call(h, "INSERT INTO p VALUES (2)").error, kWriteUnknown);
  EXPECT_LT(Clock::now() - start, kRequestTimeout + kSlack);
  // A read is sent once more after a new search for the leader, which
  // names the partitioned node and cannot reach it.
  start = Clock::now();
  const Outcome read = Call(h, "SELECT count(*) FROM p");
  EXPECT_LT(Clock::now() - start, kRequestTimeout + kConnectTimeout + kSlack);
  EXPECT_EQ(read.error.rfind("cluster unreachable: ", 0), 0u) << read.error;
  EXPECT_EQ(read.rows, 1);
  // A write finds no leader either, and was never sent.
  start = Clock::now();
  const Outcome write = Call(h, "INSERT INTO p VALUES (3)");
  EXPECT_LT(Clock::now() - start, kConnectTimeout + kSlack);
  EXPECT_EQ(write.error.rfind("cluster unreachable: ", 0), 0u) << write.error;
  proxy.Partition(false);
  EXPECT_EQ(Call(h, "INSERT INTO p VALUES (4)").error, "");
  // 2 was sent and may have reached the node once the bytes flowed again.
  const Outcome held = Call(h, "SELECT v FROM p WHERE v <> 2 ORDER BY v");
  EXPECT_EQ(held.cells, (std::vector<std::string>{"3:v", "1:1", "1:4"}))
      << held.error;
  Engine().close(h);
}

// The leader stopped (SIGSTOP) with a read and then a write on its way:
// each ends within its timeouts, with its answer or one of our texts; once
// it runs again (or another node leads) writes succeed, and every write
// reported done is there.
TEST_F(NetworkFaults, AFrozenLeaderEndsStatementsInTimeLosingNothing) {
  const int32_t h = Open("frozen");
  ASSERT_EQ(Call(h, "CREATE TABLE f(v INTEGER PRIMARY KEY)").error, "");
  ASSERT_EQ(Call(h, "INSERT INTO f VALUES (1)").error, "");
  const size_t leader = cluster_->Leader();
  cluster_->Freeze(leader);
  auto start = Clock::now();
  const Outcome read = Call(h, "SELECT v FROM f");
  EXPECT_LT(Clock::now() - start, kRequestTimeout + kConnectTimeout + kSlack);
  if (read.error.empty()) {
    EXPECT_EQ(read.cells, (std::vector<std::string>{"3:v", "1:1"}));
  } else {
    EXPECT_EQ(read.error.rfind("cluster unreachable: ", 0), 0u) << read.error;
  }
  start = Clock::now();
  const Outcome write = Call(h, "INSERT INTO f VALUES (2)");
  EXPECT_LT(Clock::now() - start, kRequestTimeout + kConnectTimeout + kSlack);
  const bool two_done = write.error.empty();
  if (!two_done) {
    EXPECT_TRUE(write.error == kWriteUnknown ||
                write.error.rfind("cluster unreachable: ", 0) == 0)
        << write.error;
  }
  cluster_->Thaw(leader);
  // Writes succeed again once the cluster has a leader it can reach; until
  // then they fail unsent.
  start = Clock::now();
  Outcome third = Call(h, "INSERT INTO f VALUES (3)");
  while (third.error.rfind("cluster unreachable: ", 0) == 0 &&
         Clock::now() - start < std::chrono::seconds(10)) {
    third = Call(h, "INSERT INTO f VALUES (3)");
  }
  EXPECT_EQ(third.error, "");
  // 2 is there when it was reported done; it may be when its outcome is
  // unknown.
  const std::vector<std::string> expected =
      two_done ? std::vector<std::string>{"3:v", "1:1", "1:2", "1:3"}
               : std::vector<std::string>{"3:v", "1:1", "1:3"};
  EXPECT_EQ(Settled(h,
                    two_done ? "SELECT v FROM f ORDER BY v"
                             : "SELECT v FROM f WHERE v <> 2 ORDER BY v",
                    expected),
            expected);
  Engine().close(h);
}

}  // namespace
