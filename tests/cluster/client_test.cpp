// The client against real nodes: a 3-node cluster on loopback for the
// suite. Requests as the engine will use them (SQL text with and without
// parameters, prepared statements, many batches of rows), the failures a
// node reports, and the ways a connection ends (a node that is not the
// leader, no node reachable, a peer that never answers).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cluster/node_cluster.h"
#include "remote/connection.h"
#include "remote/leader.h"

namespace sqlite3vb::remote {
namespace {

using quintera::testing::NodeCluster;
using std::chrono::milliseconds;

// Sends requests through the remote client to one three-node cluster that the whole suite shares,
// and checks what comes back. Most tests get a connection to the current leader from Leader or
// Open, write with ExecSql or Exec, and read back on the same connection. The nodes outlive each
// test, so every test that opens a database uses a name of its own. Leadership can move during the
// suite, so the leader is looked up when needed. The last two tests use loopback ports without a
// cluster and check error kinds and elapsed time.
class ClusterClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new NodeCluster(3); }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }

  // Records a failed connect but still returns null, because a gtest ASSERT cannot leave a
  // function that returns a value. Callers must check the pointer themselves before using it.
  std::unique_ptr<Connection> Leader() {
    Error e;
    auto c = ConnectToLeader(cluster_->addresses(), milliseconds(10000),
                             milliseconds(5000), e);
    EXPECT_NE(c, nullptr) << e.message;
    return c;
  }
  // A connection to the leader with database `name` open.
  std::unique_ptr<Connection> Open(const std::string& name, uint32_t& db) {
    auto c = Leader();
    Error e;
    // A null connection was already reported by Leader. A failed open is only recorded here and
    // the connection is still returned, so a caller's null check does not catch it.
    if (c != nullptr) {
      EXPECT_TRUE(c->OpenDatabase(name, db, e)) << e.message;
    }
    return c;
  }

  // Static because gtest builds a new fixture object for each test, while the nodes are started
  // once in SetUpTestSuite.
  static NodeCluster* cluster_;
};

NodeCluster* ClusterClient::cluster_ = nullptr;

TEST_F(ClusterClient, AnyMemberLeadsTheWayToTheLeader) {
  const size_t leader = cluster_->Leader();
  // Each address alone, and a dead address before a live one.
  std::vector<std::vector<std::string>> lists;
  for (size_t i = 0; i < cluster_->size(); ++i)
    lists.push_back({cluster_->address(i)});
  // The port has no listener, so the client must get past a failed address. The live address is
  // the node after the leader, wrapping round (leader 2 of 3 gives node 0), so it must also be led
  // on from a follower.
  lists.push_back({"127.0.0.1:" + std::to_string(quintera::testing::FreePort()),
                   cluster_->address((leader + 1) % cluster_->size())});
  for (const auto& list : lists) {
    Error e;
    auto c = ConnectToLeader(list, milliseconds(10000), milliseconds(5000), e);
    ASSERT_NE(c, nullptr) << e.message;
    NodeInfo info;
    ASSERT_TRUE(c->Leader(info, e)) << e.message;
    EXPECT_EQ(info.address, cluster_->address(leader));
    // The nodes share the loopback host, so the port is what tells which node the connection
    // really ended at.
    EXPECT_EQ(c->address().port, ParseAddress(info.address)->port);
  }
}

TEST_F(ClusterClient, MembersAreListedWithRoles) {
  auto c = Leader();
  ASSERT_NE(c, nullptr);
  std::vector<NodeInfo> nodes;
  Error e;
  ASSERT_TRUE(c->Cluster(nodes, e)) << e.message;
  // With exactly three entries, finding each of the three cluster addresses below also rules out
  // duplicates and strangers in the list.
  ASSERT_EQ(nodes.size(), 3u);
  std::vector<std::string> seen;
  for (const auto& n : nodes) {
    EXPECT_EQ(n.role, Role::kVoter);
    seen.push_back(n.address);
  }
  for (const auto& a : cluster_->addresses()) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end()) << a;
  }
}

TEST_F(ClusterClient, ValuesOfEveryTypeRoundTrip) {
  uint32_t db = 0;
  auto c = Open("types", db);
  ASSERT_NE(c, nullptr);
  Error e;
  ExecResult r;
  // Column v has no declared type, so SQLite applies no affinity that would convert a stored value
  // to another kind.
  ASSERT_TRUE(
      c->ExecSql(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v)", {}, r, e))
      << e.message;
  // Holds the edges of each kind: both 64-bit limits, an empty text beside an empty blob,
  // multi-byte UTF-8, and a blob with zero bytes at both ends. Positions matter: the query for key
  // 7 below expects values[6], the long text, so add new values at the end.
  const std::vector<Value> values = {
      Value::Integer(std::numeric_limits<int64_t>::min()),
      Value::Integer(std::numeric_limits<int64_t>::max()),
      Value::Integer(0),
      Value::Float(-0.1),
      Value::Float(1e308),
      Value::Text(""),
      Value::Text(
          "h\xc3\xa9llo w\xe2\x82\xacrld, a text of more than one word"),
      Value::Blob(std::string("\0\1\2\0", 4)),
      Value::Blob(""),
      Value::Null(),
  };
  for (size_t i = 0; i < values.size(); ++i) {
    // Keys start at 1 while the vector starts at 0, so row k holds values[k - 1].
    const Value params[] = {Value::Integer(static_cast<int64_t>(i + 1)),
                            values[i]};
    ASSERT_TRUE(c->ExecSql(db, "INSERT INTO t VALUES (?, ?)", params, r, e))
        << e.message;
    EXPECT_EQ(r.last_insert_id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(r.rows_affected, 1);
  }
  RowsBatch rows;
  ASSERT_TRUE(c->QuerySql(db, "SELECT v, k FROM t ORDER BY k", {}, rows, e))
      << e.message;
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"v", "k"}));
  ASSERT_EQ(rows.rows.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(rows.rows[i][0], values[i]) << i;
  }
  // A parameter in a query; the text holding no statement is refused.
  const Value key[] = {Value::Integer(7)};
  ASSERT_TRUE(c->QuerySql(db, "SELECT v FROM t WHERE k = ?", key, rows, e))
      << e.message;
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], values[6]);
}

TEST_F(ClusterClient, ManyBatchesOfRowsArriveWholeAndInOrder) {
  uint32_t db = 0;
  auto c = Open("batches", db);
  ASSERT_NE(c, nullptr);
  Error e;
  ExecResult r;
  // 20000 rows of two columns: far more than one page-sized batch.
  ASSERT_TRUE(
      c->ExecSql(db,
                 "CREATE TABLE n(i INTEGER, s TEXT);"
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                 "FROM c WHERE x < 20000) "
                 "INSERT INTO n SELECT x, 'row ' || x FROM c",
                 {}, r, e))
      << e.message;
  // CREATE TABLE changes no rows, so the count for the whole text is that of the INSERT.
  EXPECT_EQ(r.rows_affected, 20000);
  RowsBatch rows;
  ASSERT_TRUE(c->QuerySql(db, "SELECT i, s FROM n ORDER BY i", {}, rows, e))
      << e.message;
  ASSERT_EQ(rows.rows.size(), 20000u);
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    // ASSERT rather than EXPECT, so that one lost or swapped row ends the test instead of
    // reporting thousands of shifted ones.
    ASSERT_EQ(rows.rows[i][0], Value::Integer(static_cast<int64_t>(i + 1)))
        << i;
    ASSERT_EQ(rows.rows[i][1].bytes, "row " + std::to_string(i + 1)) << i;
  }
  // The connection is free for the next request after the last batch.
  ASSERT_TRUE(c->QuerySql(db, "SELECT count(*) FROM n", {}, rows, e))
      << e.message;
  EXPECT_EQ(rows.rows[0][0], Value::Integer(20000));
}

TEST_F(ClusterClient, PreparedStatementsRunManyTimesUntilFinalized) {
  uint32_t db = 0;
  auto c = Open("prepared", db);
  ASSERT_NE(c, nullptr);
  Error e;
  ExecResult r;
  ASSERT_TRUE(c->ExecSql(db, "CREATE TABLE p(a INTEGER, b TEXT)", {}, r, e))
      << e.message;
  Statement insert;
  ASSERT_TRUE(c->Prepare(db, "INSERT INTO p VALUES (?1, :b)", insert, e))
      << e.message;
  // ?1 takes number 1 and the named :b the next free one, which makes two parameters.
  EXPECT_EQ(insert.parameters, 2u);
  for (int i = 1; i <= 5; ++i) {
    // Row i holds i letters, so the length of a text identifies its row in the query below.
    const Value params[] = {
        Value::Integer(i),
        Value::Text(std::string(static_cast<size_t>(i), 'x'))};
    ASSERT_TRUE(c->Exec(insert, params, r, e)) << e.message;
    EXPECT_EQ(r.rows_affected, 1);
  }
  Statement select;
  ASSERT_TRUE(
      c->Prepare(db, "SELECT b FROM p WHERE a >= ? ORDER BY a", select, e));
  EXPECT_EQ(select.parameters, 1u);
  // Of the rows 1 to 5, these starts leave 5, 2 and 0 rows (6 - from). The last one covers a query
  // with an empty result, where there is no first row to look at.
  for (const int from : {1, 4, 6}) {
    const Value params[] = {Value::Integer(from)};
    RowsBatch rows;
    ASSERT_TRUE(c->Query(select, params, rows, e)) << e.message;
    ASSERT_EQ(rows.rows.size(), static_cast<size_t>(6 - from)) << from;
    if (!rows.rows.empty()) {
      EXPECT_EQ(rows.rows[0][0].bytes,
                std::string(static_cast<size_t>(from), 'x'));
    }
  }
  ASSERT_TRUE(c->Finalize(insert, e)) << e.message;
  // A finalized statement, or one never prepared here, is refused without
  // reaching the node (which would drop the connection).
  const Value params[] = {Value::Integer(9), Value::Null()};
  // A copy of a valid statement with only its id changed, so the id alone is what makes it unknown
  // to the connection.
  Statement never = select;
  never.id += 100;
  RowsBatch rows;
  EXPECT_FALSE(c->Exec(insert, params, r, e));
  // 21 is SQLite's SQLITE_MISUSE.
  EXPECT_EQ(e.code, 21u) << e.message;
  EXPECT_FALSE(c->Query(never, {}, rows, e));
  EXPECT_EQ(e.code, 21u) << e.message;
  EXPECT_FALSE(c->Finalize(insert, e));
  EXPECT_EQ(e.code, 21u) << e.message;
  EXPECT_FALSE(c->broken());
  ASSERT_TRUE(c->Finalize(select, e)) << e.message;
  ASSERT_TRUE(c->QuerySql(db, "SELECT count(*) FROM p", {}, rows, e))
      << e.message;
  // The five rows of the loop: the refused Exec with the value 9 added nothing.
  EXPECT_EQ(rows.rows[0][0], Value::Integer(5));
}

TEST_F(ClusterClient, SqlErrorsCarrySqlitesCodeAndTextAndKeepTheConnection) {
  uint32_t db = 0;
  auto c = Open("errors", db);
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* sql;
    uint64_t code;
    const char* message;
  };
  // The last code is SQLite's extended one for a unique constraint: 19 + 8 * 256 = 2067. That text
  // also creates u and stores one row before it fails, which the count after the loop relies on.
  const Case cases[] = {
      {"SELECT * FROM nope", 1, "no such table: nope"},
      {"SELEC 1", 1, "near \"SELEC\": syntax error"},
      {"CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES (1); INSERT INTO u "
       "VALUES (1)",
       19 | (8 << 8), "UNIQUE constraint failed: u.a"},
  };
  for (const Case& k : cases) {
    Error e;
    ExecResult r;
    EXPECT_FALSE(c->ExecSql(db, k.sql, {}, r, e)) << k.sql;
    EXPECT_EQ(e.kind, Error::Kind::kFailure) << k.sql;
    EXPECT_EQ(e.code, k.code) << k.sql;
    EXPECT_EQ(e.message, k.message) << k.sql;
    EXPECT_FALSE(c->broken());
  }
  Error e;
  RowsBatch rows;
  ASSERT_TRUE(c->QuerySql(db, "SELECT count(*) FROM u", {}, rows, e))
      << e.message;
  EXPECT_EQ(rows.rows[0][0],
            Value::Integer(1));  // the statements before the failure stay done
}

TEST_F(ClusterClient, AFollowerRefusesWritesAsNotLeader) {
  const size_t leader = cluster_->Leader();
  const size_t follower = (leader + 1) % cluster_->size();
  Error e;
  // Opened directly and not through ConnectToLeader, which would move on to the leader. That is
  // also why the test calls Register itself.
  auto c = Connection::Open(*ParseAddress(cluster_->address(follower)),
                            milliseconds(5000), e);
  ASSERT_NE(c, nullptr) << e.message;
  uint32_t db = 0;
  ASSERT_TRUE(c->Register(0, e)) << e.message;
  // A follower accepts the open. The refusal comes with the first statement, and a plain read is
  // refused like a write.
  ASSERT_TRUE(c->OpenDatabase("follower", db, e)) << e.message;
  ExecResult r;
  EXPECT_FALSE(c->ExecSql(db, "CREATE TABLE f(a)", {}, r, e));
  EXPECT_EQ(e.kind, Error::Kind::kFailure);
  EXPECT_EQ(e.code, kNotLeader);
  RowsBatch rows;
  EXPECT_FALSE(c->QuerySql(db, "SELECT 1", {}, rows, e));
  EXPECT_EQ(e.code, kNotLeader);
}

TEST_F(ClusterClient, UnsendableTextsAreRefusedBeforeAnythingIsSent) {
  uint32_t db = 0;
  auto c = Open("unsendable", db);
  ASSERT_NE(c, nullptr);
  Error e;
  ExecResult r;
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  const Value nul[] = {Value::Text(std::string("a\0b", 3))};
  EXPECT_FALSE(c->ExecSql(db, "SELECT ?", nul, r, e));
  EXPECT_EQ(e.kind, Error::Kind::kFailure);
  EXPECT_FALSE(c->broken());
  RowsBatch rows;
  // An answer to the next request shows that the refused one left nothing half sent on the
  // connection.
  ASSERT_TRUE(c->QuerySql(db, "SELECT 2", {}, rows, e)) << e.message;
  EXPECT_EQ(rows.rows[0][0], Value::Integer(2));
}

TEST_F(ClusterClient, LeadershipTransferMovesTheLeader) {
  const size_t before = cluster_->Leader();
  auto c = Leader();
  ASSERT_NE(c, nullptr);
  std::vector<NodeInfo> nodes;
  Error e;
  ASSERT_TRUE(c->Cluster(nodes, e));
  const std::string target = cluster_->address((before + 1) % cluster_->size());
  uint64_t id = 0;
  // Transfer takes a node's id, while the test knows the target by its address, so the member list
  // translates one into the other.
  for (const auto& n : nodes) {
    if (n.address == target) id = n.id;
  }
  ASSERT_TRUE(c->Transfer(id, e)) << e.message;
  EXPECT_EQ(cluster_->address(cluster_->Leader()), target);
  uint32_t db = 0;
  // The old connection still talks to the former leader, now a follower: it can open a database
  // but not write.
  ASSERT_TRUE(c->OpenDatabase("moved", db, e)) << e.message;
  ExecResult r;
  EXPECT_FALSE(c->ExecSql(db, "CREATE TABLE m(a)", {}, r, e));
  EXPECT_EQ(e.code, kNotLeader);
  // A new search finds the new leader. Leadership is not moved back, so tests that run later meet
  // a different leader.
  auto again = Leader();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->address().port, ParseAddress(target)->port);
}

// Without a cluster: addresses where nothing listens, and a peer that takes
// the connection but never answers.
TEST(ClusterClientAlone, NoNodeReachableFailsWithinTheTimeout) {
  const std::vector<std::string> addresses = {
      "127.0.0.1:" + std::to_string(quintera::testing::FreePort()),
      "127.0.0.1:" + std::to_string(quintera::testing::FreePort())};
  const auto start = std::chrono::steady_clock::now();
  Error e;
  auto c = ConnectToLeader(addresses, milliseconds(600), milliseconds(300), e);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(e.kind, Error::Kind::kNetwork);
  // rfind with position 0 tests for a prefix. The addresses must appear in the order given, and
  // what follows them is left open.
  EXPECT_EQ(
      e.message.rfind(
          "cluster unreachable: " + addresses[0] + ", " + addresses[1], 0),
      0u)
      << e.message;
  // The bounds are loose around the 600 ms timeout: giving up after one round fails the lower one,
  // and adding up timeouts per address without end fails the upper one.
  EXPECT_GE(took, milliseconds(400));  // it kept trying for its timeout
  EXPECT_LT(took, milliseconds(1500));
}

TEST(ClusterClientAlone, ASilentPeerTimesOutAndBreaksTheConnection) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one at bind, and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Error e;
  auto c = Connection::Open(*ParseAddress(address), milliseconds(300), e);
  // Opening succeeds although nobody calls accept: the kernel completes the connection in the
  // listen queue.
  ASSERT_NE(c, nullptr) << e.message;
  const auto start = std::chrono::steady_clock::now();
  NodeInfo leader;
  // The request is sent but no answer comes, so the 300 ms timeout ends it. A late answer could be
  // taken for that of a later request, which is why the connection must count as broken.
  EXPECT_FALSE(c->Leader(leader, e));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.kind, Error::Kind::kNetwork);
  EXPECT_TRUE(c->broken());
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_FALSE(c->Leader(leader, e));  // a broken connection stays broken
  ::close(listener);
}

}  // namespace
}  // namespace sqlite3vb::remote
