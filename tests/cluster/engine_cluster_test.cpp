// The engine library over a cluster descriptor against the same library
// over a local file: every text of a script run on both, and the table
// (rows, columns, every cell's kind and bytes), the error text, the row
// count of the call, the changes and the last rowid compared. Then what
// only a cluster can do: a descriptor that is malformed or names no
// reachable node, and a leader that dies or moves.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cluster/engine_api.h"

namespace {

using namespace quintera::testing;

// Drives the engine library through its C functions on cluster databases and, for whole lists of
// statements, on a local file that serves as the reference. OpenRemote writes a descriptor and
// opens it; the helpers Call, Prepared and ReadByRows turn each call's results into values that
// are compared with equality. One cluster serves the suite and keeps its databases, so each test
// uses its own database name. The tests after the fixture's check which files count as
// descriptors, and how bad or unreachable ones fail and how fast.
class EngineOnCluster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new NodeCluster(3); }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  int32_t OpenRemote(const std::string& database,
                     const std::string& extra = "") {
    // The file is named after the database, so a second open in the same test rewrites it with the
    // same text and gives a second connection to the same database.
    const std::string path = WriteDescriptor(
        dir_, database + ".db", Descriptor(*cluster_, database, extra));
    int32_t h = 0;
    EXPECT_EQ(Engine().open(path.c_str(), &h), 0);
    // The sign tells the back ends apart: negative for a cluster, positive for a local file.
    EXPECT_LT(h, 0);
    return h;
  }

  // Shared by the suite, while dir_ below is new for each test and takes the descriptor files with
  // it.
  static NodeCluster* cluster_;
  TempDir dir_;
};

NodeCluster* EngineOnCluster::cluster_ = nullptr;

TEST_F(EngineOnCluster, AScriptGivesTheSameOutcomesOnBothBackEnds) {
  // The texts build on each other, so their order matters. The integers sit at limits: 2147483648
  // is one past 32 bits, 9007199254740993 is 2^53 + 1, which a double cannot hold, and table u
  // takes both ends of 64 bits. Several texts put a semicolon in a literal, a quoted name, a
  // comment or a trigger body, where cutting at every semicolon would break a statement apart.
  const std::vector<std::string> script = {
      "CREATE TABLE t(a INTEGER PRIMARY KEY, b, c REAL, d TEXT, e BLOB)",
      "INSERT INTO t(b, c, d, e) VALUES (1, 2.5, 'x', x'0001'), "
      "(2147483648, -0.0, '', x''), (9007199254740993, 1e300, 'h\xc3\xa9', "
      "NULL)",
      "SELECT * FROM t ORDER BY a",
      "SELECT a FROM t; SELECT b FROM t ORDER BY a",
      "SELECT a, b FROM t; SELECT a FROM t",
      "SELECT * FROM nope",
      "UPDATE t SET b = b + 1",
      "BEGIN; INSERT INTO t(b) VALUES (5); ROLLBACK",
      "SELECT count(*), sum(b), max(a) FROM t",
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET d = 'trig;ger' "
      "WHERE a = new.a; END; INSERT INTO t(b) VALUES (6)",
      "SELECT d FROM t WHERE b = 6",
      "PRAGMA user_version = 3; PRAGMA user_version",
      "WITH x(n) AS (SELECT 1 UNION ALL SELECT 2) SELECT n FROM x",
      "WITH x(n) AS (SELECT 7) INSERT INTO t(b) SELECT n FROM x",
      "",
      "  ; -- nothing\n ;",
      "SELECT 'a;b' AS \"semi;colon\", /* ; */ 2 -- ; \n",
      "INSERT INTO t(a) VALUES (1)",
      "SELECT * FROM t WHERE 0",
      "DELETE FROM t WHERE a > 100",
      "INSERT INTO t(b) VALUES (1); SELEC 2; INSERT INTO t(b) VALUES (3)",
      "SELECT count(*) FROM t",
      "CREATE TABLE u(k INTEGER PRIMARY KEY); INSERT INTO u VALUES "
      "(-9223372036854775808), "
      "(9223372036854775807), (4294967296); SELECT k FROM u ORDER BY k",
      "DROP TABLE u",
      "DELETE FROM t",
  };
  TempDir local_dir;
  const std::string local_path = (local_dir.path() / "local.db").string();
  int32_t local = 0;
  ASSERT_EQ(Engine().open(local_path.c_str(), &local), 0);
  ASSERT_GT(local, 0);
  const int32_t remote = OpenRemote("script");
  for (const std::string& sql : script) {
    // The local file's answer is the expected one, so no results are written out by hand.
    const Outcome want = Call(local, sql);
    const Outcome got = Call(remote, sql);
    EXPECT_EQ(got, want) << sql;
    // The only transaction in the script is rolled back within its own text, so none may be open
    // after any of them.
    EXPECT_EQ(Engine().autocommit(remote), 1) << sql;
  }
  EXPECT_EQ(Engine().close(remote), 0);
  EXPECT_EQ(Engine().close(local), 0);
  EXPECT_EQ(Engine().close(remote), 21);  // closed: as any unknown handle
  EXPECT_EQ(Call(remote, "SELECT 1").error,
            "no open database connection for this handle");
}

// The one difference in values: a node sends a NULL of a column declared
// DATETIME, DATE or TIMESTAMP as an empty text and of a column declared
// BOOLEAN as 0, so those NULLs do not come back. Other values of such
// columns come back as stored.
TEST_F(EngineOnCluster,
       NullsOfDeclaredDateAndBooleanColumnsComeBackAsEmptyOrZero) {
  const int32_t h = OpenRemote("dates");
  EXPECT_EQ(Call(h,
                 "CREATE TABLE dt(x DATETIME, y BOOLEAN, z DATE, w); INSERT "
                 "INTO dt VALUES "
                 "('2024-01-01', 1, 5, NULL), (1700000000, 0, NULL, 2), (NULL, "
                 "NULL, 'z', 3)")
                .error,
            "");
  // Row 0 holds the column names. The NULL in w, which has no declared type, stays "0:", while in
  // the last row the NULL in x arrives as the empty text "3:" and the one in y as "1:0".
  EXPECT_EQ(Call(h, "SELECT * FROM dt").cells,
            (std::vector<std::string>{"3:x", "3:y", "3:z", "3:w",          //
                                      "3:2024-01-01", "1:1", "1:5", "0:",  //
                                      "1:1700000000", "1:0", "3:", "1:2",  //
                                      "3:", "1:0", "3:z", "1:3"}));
  Engine().close(h);
}

TEST_F(EngineOnCluster,
       AnOpenTransactionIsSeenAndTheWritesOfOneConnectionAreSeenByAnother) {
  const int32_t a = OpenRemote("shared");
  const int32_t b = OpenRemote("shared");
  EXPECT_EQ(Call(a, "CREATE TABLE s(v)").error, "");
  // BEGIN stands alone in its text, so the transaction has to last from one call to the next.
  EXPECT_EQ(Call(a, "BEGIN").error, "");
  EXPECT_EQ(Engine().autocommit(a), 0);
  EXPECT_EQ(Call(a, "INSERT INTO s VALUES (1)").error, "");
  EXPECT_EQ(Call(a, "COMMIT").error, "");
  EXPECT_EQ(Engine().autocommit(a), 1);
  // b reads only after the commit, so the row must have reached the shared database and not just
  // a's connection.
  const Outcome seen = Call(b, "SELECT v FROM s");
  EXPECT_EQ(seen.cells, (std::vector<std::string>{"3:v", "1:1"}));
  Engine().close(a);
  Engine().close(b);
}

// As a local file's connections wait up to their busy timeout for a lock,
// a write waits for another connection's transaction to end.
// Leadership moved away from the node a connection talks to and back again:
// the node has dropped the connection's database meanwhile, and the next
// statements still run.
TEST_F(EngineOnCluster, AConnectionWhoseNodeLostAndRegainedTheLeadRunsOn) {
  namespace remote = sqlite3vb::remote;
  const int32_t h = OpenRemote("bounced");
  ASSERT_EQ(Call(h, "CREATE TABLE b(v)").error, "");
  // Works through a connection of its own, so h does not notice the move. A failed ASSERT leaves
  // only this lambda and the test goes on.
  const auto transfer_to = [&](size_t node) {
    remote::Error e;
    auto c = remote::ConnectToLeader(cluster_->addresses(),
                                     std::chrono::milliseconds(10000),
                                     std::chrono::milliseconds(3000), e);
    ASSERT_NE(c, nullptr) << e.message;
    std::vector<remote::NodeInfo> nodes;
    ASSERT_TRUE(c->Cluster(nodes, e)) << e.message;
    for (const auto& n : nodes) {
      // Transfer wants a node's id, so the index is translated by way of the address.
      if (n.address == cluster_->address(node)) {
        ASSERT_TRUE(c->Transfer(n.id, e)) << e.message;
      }
    }
    // Checks that the lead has really moved before the next step builds on it.
    ASSERT_EQ(cluster_->Leader(), node);
  };
  // With node 0 leading, the lead goes to node 1 and back to 0. The node h talks to is then leader
  // again, so its answer cannot be a plain "not leader": what is gone is the database h had open
  // there.
  const auto bounce = [&] {
    const size_t first = cluster_->Leader();
    transfer_to((first + 1) % cluster_->size());
    transfer_to(first);
  };
  bounce();
  // The INSERT is the first to meet the lost database; the reads after it check that the
  // connection stays usable.
  for (const char* sql : {"INSERT INTO b VALUES (1)", "SELECT v FROM b",
                          "SELECT count(*) FROM b"}) {
    EXPECT_EQ(Call(h, sql).error, "") << sql;
  }
  // A second move, so that this time prepare and not a plain text is the first call to meet the
  // lost database.
  bounce();
  const std::string sql = "INSERT INTO b VALUES (?)";
  int32_t statement = 0;
  char* err = nullptr;
  EXPECT_EQ(Engine().prepare(h, sql.c_str(), static_cast<int32_t>(sql.size()),
                             &statement, &err),
            0)
      << (err != nullptr ? err : "");
  // err is still null after success, and free accepts that.
  std::free(err);
  Engine().finalize(statement);
  Engine().close(h);
}

TEST_F(EngineOnCluster, AWriteWaitsForAnotherConnectionsTransaction) {
  const int32_t a = OpenRemote("locked");
  const int32_t b = OpenRemote("locked");
  ASSERT_EQ(Call(a, "CREATE TABLE l(v)").error, "");
  // The text ends without COMMIT, so a keeps the write lock.
  ASSERT_EQ(Call(a, "BEGIN; INSERT INTO l VALUES (1)").error, "");
  // The commit needs a thread of its own, because the INSERT on b blocks this one until a is done.
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Call(a, "COMMIT").error, "");
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call(b, "INSERT INTO l VALUES (2)").error, "");
  // 250 and not 300 ms: the committer may begin its sleep before the clock is read here.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(250));
  // Joined before the handles are closed, since the thread uses a.
  committer.join();
  EXPECT_EQ(Call(b, "SELECT count(*) FROM l").cells,
            (std::vector<std::string>{"3:count(*)", "1:2"}));
  Engine().close(a);
  Engine().close(b);
}

// The prepared-statement extension on both back ends: compiling (and its
// failures), parameters, runs with values of every kind, UTF-16 texts and
// kept values, many rows up to a failing one, finalizing.
Outcome Prepared(int32_t connection, const std::string& sql,
                 const std::vector<sqlite3vb_value>& values,
                 int32_t rows_of_values) {
  const Api& api = Engine();
  Outcome o;
  int32_t statement = 0;
  char* err = nullptr;
  const int32_t rc =
      api.prepare(connection, sql.c_str(), static_cast<int32_t>(sql.size()),
                  &statement, &err);
  // Holds the code of prepare, so a different code on one back end shows up as a difference.
  o.counted = rc;
  if (err != nullptr) {
    o.error = err;
    std::free(err);
    err = nullptr;
  }
  // There is no statement to run or finalize after a failed prepare.
  if (rc != 0) return o;
  // The number of parameters for now; DumpTable replaces it with the table's column count if run
  // gives a table.
  o.columns = api.parameter_count(statement);
  // Asks for one name past the last on purpose: with 2 parameters it asks for 1, 2 and 3, so the
  // answer for a number out of range is compared too.
  for (int32_t i = 1; i <= o.columns + 1; ++i) {
    char* name = api.parameter_name(statement, i);
    o.cells.push_back(name == nullptr ? "(none)" : name);
    std::free(name);
  }
  // The row count chooses the call: above 0 the values go to execute_rows as several rows,
  // otherwise to execute16 as a single set.
  if (rows_of_values > 0) {
    // Starting at -1 shows in the outcome whether a call has set a value or left it alone.
    int32_t done = -1;
    int64_t changes = -1;
    int64_t rowid = -1;
    // The values lie row after row in one vector: 4 values in 2 rows make 2 per row, so the size
    // must be a multiple of the row count.
    const int32_t count = static_cast<int32_t>(values.size()) / rows_of_values;
    const int32_t r =
        api.execute_rows(statement, rows_of_values, count, values.data(), &done,
                         &changes, &rowid, &err);
    o.cells.push_back("rows rc " + std::to_string(r) + " done " +
                      std::to_string(done) + " changes " +
                      std::to_string(changes) + " rowid " +
                      std::to_string(rowid));
  } else {
    int64_t rows = -1;
    int64_t changes = -1;
    int64_t rowid = -1;
    const int32_t r =
        api.execute16(statement, static_cast<int32_t>(values.size()),
                      values.data(), &rows, &changes, &rowid, &err);
    o.cells.push_back("execute rc " + std::to_string(r) + " rows " +
                      std::to_string(rows) + " changes " +
                      std::to_string(changes) + " rowid " +
                      std::to_string(rowid));
  }
  if (err != nullptr) {
    o.error += err;
    std::free(err);
    err = nullptr;
  }
  int64_t changes = -1;
  // Runs the statement again without passing values, so the back ends must also agree on what it
  // kept from the call above.
  DumpTable(api.run(statement, &changes, &err), o);
  o.changes = static_cast<int32_t>(changes);
  if (err != nullptr) {
    o.error += std::string(" / ") + err;
    std::free(err);
  }
  // Finalizes twice and packs both codes into one number, so the answer for a statement already
  // finalized is compared as well.
  o.rowid = api.finalize(statement) * 100 + api.finalize(statement);
  return o;
}

TEST_F(EngineOnCluster, PreparedStatementsGiveTheSameOutcomesOnBothBackEnds) {
  // Makes a value from an integer or from a pointer with its size. A pointer, when given, replaces
  // the integer in the union.
  auto value = [](int32_t type, int64_t integer = 0, const void* data = nullptr,
                  uint32_t size = 0) {
    sqlite3vb_value v{type, size, {integer}};
    if (data != nullptr) v.u.data = data;
    return v;
  };
  // A double needs its own helper, because the braces above would set the union's integer.
  auto real = [](double d) {
    sqlite3vb_value v{SQLITE3VB_CELL_DOUBLE, 0, {}};
    v.u.real = d;
    return v;
  };
  // Four UTF-16 units: w, é and a surrogate pair for the last character. The sizes passed for
  // these texts count units and leave out the closing zero.
  static const char16_t wide[] = u"w\u00e9\U0001F600";
  // 0xd800 is half of a surrogate pair with no partner, so the text is not valid UTF-16. Both back
  // ends must turn it into the same result.
  static const char16_t lone[] = {u'a', 0xd800, u'b'};
  // Starts with a zero byte, so only the size passed with it can give its length. The cases keep
  // pointers into these arrays, which therefore have to outlive them.
  static const char blob[] = {'\0', '\1', '\2'};
  struct Case {
    std::string sql;
    std::vector<sqlite3vb_value> values;
    int32_t rows_of_values;
  };
  // The cases share table p and run in order. In the failing one the keys are 10, 11 and 10 again,
  // so two rows are done before the third is refused. "SELECT ?, ?5, ?" numbers its parameters 1,
  // 5 and 6, which makes 6 of them with only two values given.
  const std::vector<Case> cases = {
      {"CREATE TABLE p(k INTEGER PRIMARY KEY, v, w TEXT)", {}, 0},
      {"INSERT INTO p(v, w) VALUES (?, :w)",
       {value(SQLITE3VB_CELL_LONG, 5),
        value(SQLITE3VB_VALUE_TEXT16, 0, wide, 4)},
       0},
      {"INSERT INTO p(v, w) VALUES (?1, $w)",
       {real(2.5), value(SQLITE3VB_VALUE_TEXT16, 0, lone, 3)},
       0},
      {"INSERT INTO p(v, w) VALUES (@v, @w)",
       {value(SQLITE3VB_CELL_BLOB, 0, blob, 3), value(SQLITE3VB_CELL_NULL),
        value(SQLITE3VB_CELL_LONG, 2147483648),
        value(SQLITE3VB_CELL_TEXT, 0, "t", 1)},
       2},
      // A row that fails: the rows before stay done.
      {"INSERT INTO p(k, v) VALUES (?, ?)",
       {value(SQLITE3VB_CELL_LONG, 10), value(SQLITE3VB_CELL_LONG, 1),
        value(SQLITE3VB_CELL_LONG, 11), value(SQLITE3VB_CELL_LONG, 2),
        value(SQLITE3VB_CELL_LONG, 10), value(SQLITE3VB_CELL_LONG, 3)},
       3},
      {"SELECT k, v, w FROM p WHERE k > ? ORDER BY k",
       {value(SQLITE3VB_CELL_LONG, 0)},
       0},
      {"SELECT ?, ?5, ?",
       {value(SQLITE3VB_VALUE_KEEP), value(SQLITE3VB_CELL_LONG, 3)},
       0},
      {"UPDATE p SET v = v WHERE k < ?", {value(SQLITE3VB_CELL_LONG, 11)}, 0},
      {"SELECT nope FROM p", {}, 0},
      {"SELECT 1; SELECT 2", {}, 0},
      {"  -- only a comment\n", {}, 0},
      {"SELECT ?",
       {value(SQLITE3VB_CELL_LONG, 1), value(SQLITE3VB_CELL_LONG, 2)},
       0},
      {"SELECT count(*) FROM p", {}, 0},
  };
  TempDir local_dir;
  const std::string local_path = (local_dir.path() / "local.db").string();
  int32_t local = 0;
  ASSERT_EQ(Engine().open(local_path.c_str(), &local), 0);
  const int32_t remote = OpenRemote("prepared");
  for (const Case& c : cases) {
    // The two databases are separate, so it does not matter which side the compiler evaluates
    // first.
    EXPECT_EQ(Prepared(remote, c.sql, c.values, c.rows_of_values),
              Prepared(local, c.sql, c.values, c.rows_of_values))
        << c.sql;
  }
  Engine().close(local);
  Engine().close(remote);
}

// A statement read row by row: its columns asked before the first step
// (count, names, declared types), every row's values by kind (an INTEGER
// stays 64-bit), a reset in the middle, the changes at the end and the
// failure's text; written as one line per call.
std::vector<std::string> ReadByRows(int32_t connection, const std::string& sql,
                                    const std::vector<sqlite3vb_value>& values,
                                    int32_t reset_after = -1) {
  const Api& api = Engine();
  std::vector<std::string> lines;
  int32_t statement = 0;
  char* err = nullptr;
  const int32_t rc =
      api.prepare(connection, sql.c_str(), static_cast<int32_t>(sql.size()),
                  &statement, &err);
  // A failed prepare gives a single line with its code and text, so failures are compared like
  // results.
  if (rc != 0) {
    lines.push_back("prepare " + std::to_string(rc) + " " +
                    (err == nullptr ? "" : err));
    std::free(err);
    return lines;
  }
  const int32_t count = api.column_count(statement);
  lines.push_back("columns " + std::to_string(count));
  // Goes one past the last column on purpose, so the answers for an index out of range are
  // compared too.
  for (int32_t c = 0; c <= count; ++c) {
    char* name = nullptr;
    char* type = nullptr;
    const int32_t n = api.column_name(statement, c, &name);
    const int32_t t = api.column_decltype(statement, c, &type);
    lines.push_back(std::to_string(n) + ":" + (name ? name : "(null)") + " " +
                    std::to_string(t) + ":" + (type ? type : "(null)"));
    std::free(name);
    std::free(type);
  }
  // Steps through the statement twice. The second pass shows that it starts again, either after
  // its end or after a reset in the middle.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t step = 0;; ++step) {
      // With reset_after 1 the first pass reads one row and resets, and the second reads all from
      // the start. The default -1 never equals a step, so both passes run to their end.
      if (step == reset_after && pass == 0) {
        lines.push_back("reset " + std::to_string(api.reset(statement)));
        break;
      }
      // Room for four columns. SELECT * FROM k has five, so a row wider than the buffer is covered
      // too: the full count is still reported, and the loop below stops at four.
      std::vector<sqlite3vb_value> row(4);
      int32_t columns = -1;
      int64_t changes = -1;
      // Values go in with the first step of each pass; later steps pass a count of 0.
      const int32_t r = api.step(
          statement, step == 0 ? static_cast<int32_t>(values.size()) : 0,
          values.data(), static_cast<int32_t>(row.size()), row.data(), &columns,
          &changes, &err);
      // 100 is SQLite's SQLITE_ROW. Any other code ends the pass and is recorded with the changes
      // and the error text, so a failure looks different from a normal end.
      if (r != 100) {
        lines.push_back("end " + std::to_string(r) + " changes " +
                        std::to_string(changes) + " " +
                        (err == nullptr ? "" : err));
        std::free(err);
        err = nullptr;
        break;
      }
      std::string line = "row of " + std::to_string(columns) + ":";
      for (int32_t c = 0; c < std::min<int32_t>(columns, 4); ++c) {
        const sqlite3vb_value& v = row[static_cast<size_t>(c)];
        line += " " + std::to_string(v.type) + "=";
        if (v.type == SQLITE3VB_CELL_LONG) line += std::to_string(v.u.integer);
        if (v.type == SQLITE3VB_CELL_DOUBLE) line += std::to_string(v.u.real);
        // The bytes are copied into the line before the next step, and nothing here frees them.
        if (v.type == SQLITE3VB_CELL_TEXT || v.type == SQLITE3VB_CELL_BLOB) {
          line += std::string(static_cast<const char*>(v.u.data), v.size);
        }
        if (v.type == SQLITE3VB_CELL_TEXT) {
          // zero-terminated as well
          line += static_cast<const char*>(v.u.data)[v.size] == 0 ? "" : "!";
        }
      }
      lines.push_back(line);
    }
  }
  lines.push_back("finalize " + std::to_string(api.finalize(statement)));
  return lines;
}

TEST_F(EngineOnCluster, AStatementReadRowByRowGivesTheSameOnBothBackEnds) {
  // 5000000000 does not fit 32 bits, so an integer cut short on the way would show. The table also
  // has a NULL, an empty text and an empty blob, and the view has a computed column.
  const std::vector<std::string> setup = {
      "CREATE TABLE k(id INTEGER PRIMARY KEY, name VARCHAR(20), born "
      "DATETIME, score REAL, pic BLOB)",
      "INSERT INTO k VALUES (1, 'ann', '2001-02-03', 1.5, x'00ff'), "
      "(5000000000, NULL, '1999-12-31', NULL, NULL), (3, 'b;c', '', -2, x'')",
      "CREATE VIEW kv AS SELECT id, upper(name) AS shout FROM k",
      "CREATE TABLE w(v)",
  };
  struct Case {
    std::string sql;
    std::vector<sqlite3vb_value> values;
    int32_t reset_after = -1;
  };
  const sqlite3vb_value three{SQLITE3VB_CELL_LONG, 0, {3}};
  const sqlite3vb_value seven{SQLITE3VB_CELL_LONG, 0, {7}};
  // Order matters here as well: w is filled and updated before the last case reads it, and w2 is
  // created just before it is read. ReadByRows makes two passes, so a write is started twice; the
  // second CREATE TABLE w2 finds the table in place.
  const std::vector<Case> cases = {
      {"SELECT id, name, score, pic FROM k ORDER BY id", {}},
      {"SELECT * FROM k WHERE id > ?", {three}},
      {"SELECT * FROM kv ORDER BY id", {}, 1},
      {"SELECT id, id * 2 AS twice, 'x' FROM k WHERE 0", {}},
      {"SELECT count(*) AS n, max(born) FROM k", {}},
      {"INSERT INTO w VALUES (?)", {seven}},
      {"UPDATE w SET v = v + 1", {}},
      {"CREATE TABLE w2(a INT, b TEXT)", {}},
      {"SELECT a, b FROM w2", {}},
      {"PRAGMA user_version", {}},
      {"SELECT nope FROM k", {}},
      {"INSERT INTO k(id) VALUES (1)", {}},
      {"SELECT v FROM w", {}},
  };
  TempDir local_dir;
  const std::string local_path = (local_dir.path() / "rows.db").string();
  int32_t local = 0;
  ASSERT_EQ(Engine().open(local_path.c_str(), &local), 0);
  const int32_t remote = OpenRemote("rows");
  for (const std::string& sql : setup) {
    // Asserted on both sides, so that a difference found later comes from reading and not from
    // unequal tables.
    ASSERT_EQ(Call(local, sql).error, "") << sql;
    ASSERT_EQ(Call(remote, sql).error, "") << sql;
  }
  for (const Case& c : cases) {
    const auto want = ReadByRows(local, c.sql, c.values, c.reset_after);
    const auto got = ReadByRows(remote, c.sql, c.values, c.reset_after);
    EXPECT_EQ(got, want) << c.sql;
    // The connection's own change count is compared as well, besides the one step reports.
    EXPECT_EQ(Engine().changes(remote), Engine().changes(local)) << c.sql;
  }
  Engine().close(remote);
  Engine().close(local);
}

// A statement's columns are found without running it: asking about a write
// writes nothing, and a read's rows are the ones bound at its first step.
TEST_F(EngineOnCluster, AskingAboutColumnsRunsNothing) {
  const int32_t h = OpenRemote("shape");
  ASSERT_EQ(Call(h, "CREATE TABLE s(v INTEGER)").error, "");
  const Api& api = Engine();
  int32_t st = 0;
  const std::string insert = "INSERT INTO s VALUES (1)";
  ASSERT_EQ(api.prepare(h, insert.c_str(), static_cast<int32_t>(insert.size()),
                        &st, nullptr),
            0);
  // An INSERT returns no rows and so has no columns; the answer must come without running it.
  EXPECT_EQ(api.column_count(st), 0);
  char* name = nullptr;
  // 25 is SQLite's SQLITE_RANGE: with no columns, even index 0 is out of range.
  EXPECT_EQ(api.column_name(st, 0, &name), 25);
  api.finalize(st);
  // A count of 0 shows that neither prepare nor the questions about columns stored the row.
  EXPECT_EQ(Call(h, "SELECT count(*) FROM s").cells,
            (std::vector<std::string>{"3:count(*)", "1:0"}));
  EXPECT_EQ(api.column_count(st), -1);  // finalized: as any unknown handle
  Engine().close(h);
}

// A row too wide for a node's message fails at once with a clear text
// (the node would otherwise send empty batches without end), the
// connection goes on, and a wide row that fits comes back whole.
TEST_F(EngineOnCluster, ARowTooWideForTheNodeFailsClearlyAndInTime) {
  // Builds one row of constants: wide(2) is "SELECT 0 AS c0, 1 AS c1".
  auto wide = [](int columns) {
    std::string sql = "SELECT ";
    for (int i = 0; i < columns; ++i)
      sql += (i ? ", " : "") + std::to_string(i) + " AS c" + std::to_string(i);
    return sql;
  };
  const int32_t h = OpenRemote("wide");
  const Outcome fits = Call(h, wide(200));
  EXPECT_EQ(fits.error, "");
  EXPECT_EQ(fits.columns, 200);
  // The row of column names plus one row of data.
  EXPECT_EQ(fits.rows, 2);
  const auto start = std::chrono::steady_clock::now();
  // The whole text is compared, so changing the engine's wording means changing it here too.
  EXPECT_EQ(Call(h, wide(1000)).error,
            "a row of the result is too wide for the node to send (too many "
            "columns)");
  // Generous for a single request; it is there to catch a client that keeps reading empty batches.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The column has no alias, so SQLite names it after its expression: the name "7" as text, then
  // the value 7.
  EXPECT_EQ(Call(h, "SELECT 7").cells,
            (std::vector<std::string>{"3:7", "1:7"}));
  Engine().close(h);
}

// A write with RETURNING is refused before it is sent, on its own, inside
// a batch and when prepared: nothing of it runs, the statements before it
// in the text do, and the transaction around it goes on. The word inside a
// literal or a quoted name is no clause.
TEST_F(EngineOnCluster, AWriteWithReturningIsRefusedAndNothingOfItRuns) {
  const std::string refused =
      "a cluster connection cannot run a write with RETURNING: run the "
      "write, then SELECT the rows";
  const int32_t h = OpenRemote("returning");
  ASSERT_EQ(
      Call(h, "CREATE TABLE r(a INTEGER PRIMARY KEY, \"returning\")").error,
      "");
  struct Case {
    std::string sql;
    std::string error;
  };
  // All cases work on one table that starts empty. Had a refused write run after all, its effect
  // would show in the SELECT after the loop: a key of 1, 2 or 3, a raised key, or missing rows.
  const std::vector<Case> cases = {
      {"INSERT INTO r(a) VALUES (1) RETURNING a", refused},
      {"insert into r(a) values (2)\n  returning *", refused},
      {"UPDATE r SET a = a + 1 RETURNING a", refused},
      {"DELETE FROM r RETURNING \"returning\"", refused},
      {"WITH x(n) AS (SELECT 3) INSERT INTO r(a) SELECT n FROM x RETURNING a",
       refused},
      {"INSERT INTO r(a) VALUES (10); INSERT INTO r(a) VALUES (11) RETURNING "
       "a; INSERT INTO r(a) VALUES (12)",
       refused},
      {"INSERT INTO r(a, \"returning\") VALUES (20, 'returning')", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(h, c.sql).error, c.error) << c.sql;
  }
  // 10 comes from the batch, which stops at its refused second statement, so 11 and 12 are
  // missing. 20 comes from the last case, where the word is only a name and a literal.
  EXPECT_EQ(Call(h, "SELECT a FROM r ORDER BY a").cells,
            (std::vector<std::string>{"3:a", "1:10", "1:20"}));
  EXPECT_EQ(Call(h, "BEGIN; INSERT INTO r(a) VALUES (30)").error, "");
  EXPECT_EQ(Call(h, "INSERT INTO r(a) VALUES (31) RETURNING a").error, refused);
  // Still inside the transaction: the refusal did not roll back the row 30, which the COMMIT then
  // keeps.
  EXPECT_EQ(Engine().autocommit(h), 0);
  EXPECT_EQ(Call(h, "COMMIT").error, "");
  EXPECT_EQ(Call(h, "SELECT count(*) FROM r WHERE a >= 30").cells,
            (std::vector<std::string>{"3:count(*)", "1:1"}));
  const Outcome prepared =
      Prepared(h, "INSERT INTO r(a) VALUES (?) RETURNING a", {}, 0);
  // Prepared stores the code of prepare in counted, and 1 is SQLite's general error.
  EXPECT_EQ(prepared.counted, 1);
  EXPECT_EQ(prepared.error, refused);
  Engine().close(h);
}

// A file that is not a descriptor opens as SQLite, whatever it starts with.
TEST(EngineDescriptor, OnlyTheHeaderLineMakesADescriptor) {
  TempDir dir;
  // Three near misses of the header: a character too many, a leading space and capitals. Each must
  // miss, so the header is compared exactly.
  for (const std::string start :
       {"quintera-cluster-descriptorX\n", " quintera-cluster-descriptor\n",
        "QUINTERA-CLUSTER-DESCRIPTOR\n"}) {
    const std::string path = WriteDescriptor(dir, "f.db", start);
    int32_t h = 0;
    // The code is not checked, because only the sign of the handle matters here.
    Engine().open(path.c_str(), &h);
    EXPECT_GT(h, 0) << start;  // a local handle; SQLite then finds no database
    Engine().close(h);
  }
  int32_t h = 0;
  // The file does not exist yet, so there is no header to read, and SQLite creates a local
  // database.
  const std::string fresh = (dir.path() / "new.db").string();
  EXPECT_EQ(Engine().open(fresh.c_str(), &h), 0);
  EXPECT_GT(h, 0);
  EXPECT_EQ(Call(h, "CREATE TABLE n(a)").error, "");
  Engine().close(h);
}

// A peer on loopback that is no cluster node: it accepts connections and
// never answers (`junk` empty), or answers each with `junk` and closes.
class FakePeer {
 public:
  // Binds to port 0 so that the kernel picks a free port, then keeps the address as text for the
  // descriptors. The thread holds a pointer to this object, which must therefore stay where it is.
  explicit FakePeer(std::string junk) : junk_(std::move(junk)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // Without junk nobody accepts: the kernel still completes connections in the listen queue, so
    // a client can connect and send but gets no answer.
    if (!junk_.empty()) {
      thread_ = std::thread([this] {
        for (;;) {
          const int c = ::accept(fd_, nullptr, nullptr);
          // Ends when accept fails after the shutdown, or when a connection still slips in once
          // stop_ is set.
          if (c < 0 || stop_) {
            if (c >= 0) ::close(c);
            return;
          }
          // The client may be gone already. MSG_NOSIGNAL keeps that from killing the test with
          // SIGPIPE, and the result does not matter.
          [[maybe_unused]] const auto n =
              ::send(c, junk_.data(), junk_.size(), MSG_NOSIGNAL);
          ::close(c);
        }
      });
    }
  }
  // The order counts: stop_ is set before the shutdown wakes accept, and the socket is closed only
  // after the join. Closed earlier, its number could be given to another file while the thread
  // still uses it.
  ~FakePeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // ends a blocked accept
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  const std::string& address() const { return address_; }

 private:
  std::string junk_;
  int fd_ = -1;
  std::string address_;
  // Atomic because the destructor writes it while the accept thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(EngineDescriptor, BadDescriptorsFailEveryStatementWithAClearTextInTime) {
  TempDir dir;
  const std::string dead =
      "127.0.0.1:" + std::to_string(quintera::testing::FreePort());
  const std::string dead2 =
      "127.0.0.1:" + std::to_string(quintera::testing::FreePort());
  // Both peers are declared outside the cases, so they keep their ports until the last case has
  // run.
  const FakePeer silent("");
  const FakePeer talker(std::string(64, '\xff'));
  struct Case {
    const char* name;
    std::string text;
    std::string error_start;
  };
  const std::string head = "quintera-cluster-descriptor\n";
  // Begins with a line end because it is appended to the nodes line. The 300 ms keep a failing
  // connect well within the 2 seconds allowed below.
  const std::string quick = "\nconnect_timeout_ms = 300\n";
  // Each error_start is only the beginning of the expected text. The 70000 letters exceed 64 KiB,
  // which is 65536 bytes, and the NUL case passes a length because the literal would otherwise end
  // at its zero byte.
  const Case cases[] = {
      {"header only", head, "missing version"},
      {"no version", head + "database = d\nnodes = " + dead + "\n",
       "missing version"},
      {"unknown version",
       head + "version = 2\ndatabase = d\nnodes = " + dead + "\n",
       "line 2: unknown descriptor version 2"},
      {"version not a number",
       head + "version = 1.0\ndatabase = d\nnodes = " + dead + "\n",
       "line 2: unknown descriptor version 1.0"},
      {"no database", head + "version = 1\nnodes = " + dead + "\n",
       "missing database"},
      {"no nodes", head + "version = 1\ndatabase = d\n", "missing nodes"},
      {"empty nodes", head + "version = 1\ndatabase = d\nnodes =\n",
       "line 4: malformed node address ''"},
      {"malformed address",
       head + "version = 1\ndatabase = d\nnodes = 10.0.0.1\n",
       "line 4: malformed node address '10.0.0.1'"},
      {"empty item",
       head + "version = 1\ndatabase = d\nnodes = " + dead + ",, " + dead2 +
           "\n",
       "line 4: malformed node address ''"},
      {"bare IPv6", head + "version = 1\ndatabase = d\nnodes = ::1:9001\n",
       "line 4: malformed node address '::1:9001'"},
      {"port out of range",
       head + "version = 1\ndatabase = d\nnodes = 127.0.0.1:70000\n",
       "line 4: malformed node address '127.0.0.1:70000'"},
      {"bad database name",
       head + "version = 1\ndatabase = ../x\nnodes = " + dead + "\n",
       "line 3: the database name"},
      {"unknown key",
       head + "version = 1\ndatabase = d\nnodes = " + dead + "\ncolour = red\n",
       "line 5: unknown key 'colour'"},
      {"bad timeout",
       head + "version = 1\ndatabase = d\nnodes = " + dead +
           "\nconnect_timeout_ms = -1\n",
       "line 5: connect_timeout_ms"},
      {"not key value", head + "version 1\n", "line 2: expected key = value"},
      {"NUL byte", head + std::string("version = 1\0\n", 14),
       "the descriptor holds a NUL byte"},
      {"too large", head + "# " + std::string(70000, 'x') + "\n",
       "the descriptor is larger than 64 KiB"},
      // Well formed, but nothing there answers as a cluster node: the
      // request timeout (10 s by default) is cut to the connect timeout.
      {"unreachable",
       head + "version = 1\ndatabase = d\nnodes = " + dead + quick,
       "cluster unreachable: " + dead},
      {"none of several reachable",
       head + "version = 1\ndatabase = d\nnodes = " + dead + ", " + dead2 +
           quick,
       "cluster unreachable: " + dead + ", " + dead2},
      {"unknown host",
       head + "version = 1\ndatabase = d\nnodes = no-such-host.invalid:9001" +
           quick,
       "cluster unreachable: no-such-host.invalid:9001"},
      {"silent peer",
       head + "version = 1\ndatabase = d\nnodes = " + silent.address() + quick,
       "cluster unreachable: " + silent.address()},
      {"not a node",
       head + "version = 1\ndatabase = d\nnodes = " + talker.address() + quick,
       "cluster unreachable: " + talker.address()},
  };
  for (const Case& c : cases) {
    const std::string path = WriteDescriptor(dir, "bad.db", c.text);
    int32_t h = 0;
    // Opening succeeds even with a bad descriptor and gives a cluster handle; the error comes with
    // each statement.
    ASSERT_EQ(Engine().open(path.c_str(), &h), 0) << c.name;
    ASSERT_LT(h, 0) << c.name;
    // The second round checks that the failure is not reported just once, and that it does not get
    // slower.
    for (int i = 0; i < 2; ++i) {  // the same text on every statement
      const auto start = std::chrono::steady_clock::now();
      const Outcome o = Call(h, "SELECT 1");
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(2))
          << c.name;
      // An unreachable cluster is reported as such, while a mistake in the file is reported with
      // the descriptor's path in front. The prefix decides which form to expect.
      const std::string expected_start =
          c.error_start.rfind("cluster unreachable: ", 0) == 0
              ? c.error_start
              : "cluster descriptor " + path + ": " + c.error_start;
      EXPECT_EQ(o.error.rfind(expected_start, 0), 0u)
          << c.name << ": " << o.error;
      EXPECT_EQ(o.rows, 1) << c.name;  // an empty table, as for any failure
    }
    // A handle whose statements all failed still closes normally.
    EXPECT_EQ(Engine().close(h), 0);
  }
}

}  // namespace
