// The built engine library, tested from outside through its exported
// functions only (the seven, then the prepared-statement extension): loaded
// by path, bound by name, as a client binds it.

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sqlite3vb.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Api {
  decltype(&sqlite3_open) open = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
  decltype(&sqlite3_changes) changes = nullptr;
  decltype(&sqlite_get_table) get_table = nullptr;
  decltype(&sqlite_libversion) libversion = nullptr;
  decltype(&number_of_rows_from_last_call) rows_from_last_call = nullptr;
};

#ifdef _WIN32
void PlatformFree(void* p) { CoTaskMemFree(p); }
char* PlatformCopy(const char* text) {
  char* copy = static_cast<char*>(CoTaskMemAlloc(strlen(text) + 1));
  strcpy(copy, text);
  return copy;
}
// The library sits beside the test program.
void* LoadEngine(std::string* error) {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path = fs::path(std::string(exe, n)).parent_path().string() +
                     "\\" SQLITE3VB_LIBRARY_NAME;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) *error = "LoadLibrary failed for " + path;
  return reinterpret_cast<void*>(module);
}
void* Symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void PlatformFree(void* p) { free(p); }
char* PlatformCopy(const char* text) { return strdup(text); }
void* LoadEngine(std::string* error) {
  void* module = dlopen(SQLITE3VB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) *error = dlerror();
  return module;
}
void* Symbol(void* module, const char* name) { return dlsym(module, name); }
#endif

template <typename F>
void Bind(void* module, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(Symbol(module, name));
  ASSERT_NE(*slot, nullptr) << "entry point " << name;
}

const Api& Engine() {
  static Api api = [] {
    Api a;
    std::string error;
    void* module = LoadEngine(&error);
    EXPECT_NE(module, nullptr) << error;
    if (module == nullptr) std::abort();
    Bind(module, "sqlite3_open", &a.open);
    Bind(module, "sqlite3_close", &a.close);
    Bind(module, "sqlite3_last_insert_rowid", &a.last_insert_rowid);
    Bind(module, "sqlite3_changes", &a.changes);
    Bind(module, "sqlite_get_table", &a.get_table);
    Bind(module, "sqlite_libversion", &a.libversion);
    Bind(module, "number_of_rows_from_last_call", &a.rows_from_last_call);
    return a;
  }();
  return api;
}

struct TableFree {
  void operator()(sqlite3vb_table* t) const { PlatformFree(t); }
};
using Table = std::unique_ptr<sqlite3vb_table, TableFree>;

// One cell as text: NULL, L<long>, D<double, 17 digits>, '<text>', x'<hex>'.
std::string RenderCell(const sqlite3vb_table* table, const sqlite3vb_cell& c) {
  const char* base = reinterpret_cast<const char*>(table);
  char buf[64];
  switch (c.type) {
    case SQLITE3VB_CELL_NULL:
      return "NULL";
    case SQLITE3VB_CELL_LONG:
      snprintf(buf, sizeof buf, "L%lld", static_cast<long long>(c.u.integer));
      return buf;
    case SQLITE3VB_CELL_DOUBLE:
      snprintf(buf, sizeof buf, "D%.17g", c.u.real);
      return buf;
    case SQLITE3VB_CELL_TEXT:
    case SQLITE3VB_CELL_BLOB: {
      if (c.u.offset + c.size > table->bytes) return "<payload out of block>";
      const char* p = base + c.u.offset;
      if (c.type == SQLITE3VB_CELL_TEXT) {
        if (c.u.offset + c.size + 1 > table->bytes || p[c.size] != '\0') {
          return "<text not terminated>";
        }
        return "'" + std::string(p, c.size) + "'";
      }
      std::string hex = "x'";
      for (uint32_t i = 0; i < c.size; ++i) {
        snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(p[i]));
        hex += buf;
      }
      return hex + "'";
    }
  }
  return "<bad type>";
}

// The whole table: rows on lines, cells separated by '|'; structural faults
// show up in the text.
std::string Dump(const sqlite3vb_table* table) {
  if (table == nullptr) return "<null>";
  if (table->magic != SQLITE3VB_TABLE_MAGIC) return "<bad magic>";
  if (table->rows < 1 || table->columns < 0) return "<bad shape>";
  const uint64_t cells = static_cast<uint64_t>(table->rows) *
                         static_cast<uint64_t>(table->columns);
  if (sizeof(sqlite3vb_table) + cells * sizeof(sqlite3vb_cell) > table->bytes) {
    return "<cells out of block>";
  }
  std::string out;
  const sqlite3vb_cell* cell = sqlite3vb_cells(table);
  for (int32_t r = 0; r < table->rows; ++r) {
    if (r > 0) out += "\n";
    for (int32_t c = 0; c < table->columns; ++c) {
      if (c > 0) out += "|";
      out += RenderCell(table, cell[r * table->columns + c]);
    }
  }
  return out;
}

// Owns a fresh temp folder and one open connection on a file in it.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      fs::path candidate =
          base / ("sqlite3vb-test-" + std::to_string(random()));
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(Engine().open(Path("test.db").c_str(), &handle_), 0);
    ASSERT_NE(handle_, 0);
  }

  void TearDown() override {
    if (handle_ != 0) Engine().close(handle_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Runs `sql`; returns the dump, and the error text as "error: ..." after it
  // when the call failed.
  std::string Run(const char* sql, int32_t handle = -1) {
    char* err = nullptr;
    Table table(Engine().get_table(handle == -1 ? handle_ : handle, sql, &err));
    std::string out = Dump(table.get());
    if (err != nullptr) {
      if (err[0] != '\0') out += "\nerror: " + std::string(err);
      PlatformFree(err);
    }
    return out;
  }

  // Runs `sql`, expecting success; returns the row count it left.
  int32_t Count(const char* sql) {
    std::string out = Run(sql);
    EXPECT_EQ(out.find("error:"), std::string::npos) << sql << "\n" << out;
    return Engine().rows_from_last_call();
  }

  fs::path dir_;
  int32_t handle_ = 0;
};

TEST_F(EngineTest, OpenCreatesTheFileAndFailureWritesZero) {
  const std::string path = Path("created.db");
  int32_t handle = 0;
  ASSERT_EQ(Engine().open(path.c_str(), &handle), 0);
  EXPECT_NE(handle, 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Engine().close(handle), 0);

  // A stale value in the variable is overwritten with 0 on failure.
  handle = 77;
  EXPECT_NE(Engine().open(Path("missing/dir/x.db").c_str(), &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(EngineTest, UriFileNamesAreOrdinaryPaths) {
  // Read as a URI this would create x.db; read as a path it names a file
  // below a folder "file:" that does not exist.
  const std::string uri = "file:" + Path("x.db") + "?mode=rwc";
  int32_t handle = 5;
  EXPECT_NE(Engine().open(uri.c_str(), &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(fs::exists(Path("x.db")));
}

TEST_F(EngineTest, BadHandlesGiveMessagesNotCrashes) {
  int32_t closed = 0;
  ASSERT_EQ(Engine().open(Path("other.db").c_str(), &closed), 0);
  ASSERT_EQ(Run("CREATE TABLE t(a); INSERT INTO t VALUES(1)", closed), "");
  ASSERT_EQ(Engine().close(closed), 0);

  for (int32_t bad : {0, closed, 0x7fffffff, -5}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run("SELECT 1", bad),
              "\nerror: no open database connection for this handle");
    EXPECT_EQ(Engine().close(bad), 21);
    EXPECT_EQ(Engine().changes(bad), 0);
    EXPECT_EQ(Engine().last_insert_rowid(bad), 0);
    EXPECT_EQ(Engine().rows_from_last_call(), 0);
  }
  // Ids are never handed out twice, even after a close.
  int32_t next = 0;
  ASSERT_EQ(Engine().open(Path("other.db").c_str(), &next), 0);
  EXPECT_NE(next, closed);
  EXPECT_NE(next, handle_);
  EXPECT_EQ(Run("SELECT count(*) FROM t", closed),
            "\nerror: no open database connection for this handle");
  EXPECT_EQ(Run("SELECT count(*) FROM t", next), "'count(*)'\nL1");
  Engine().close(next);
}

TEST_F(EngineTest, CellsAreTyped) {
  struct Case {
    const char* expr;
    std::string cell;
  } cases[] = {
      {"2147483647", "L2147483647"},
      {"-2147483648", "L-2147483648"},
      {"2147483648", "D2147483648"},
      {"-2147483649", "D-2147483649"},
      {"9007199254740992", "D9007199254740992"},
      {"9007199254740993", "'9007199254740993'"},
      {"9223372036854775807", "'9223372036854775807'"},
      {"18014398509481986", "'18014398509481986'"},  // 2^54 + 2: even, inexact
      {"4611686018427387904", "D4.6116860184273879e+18"},  // 2^62
      {"-9007199254740993", "'-9007199254740993'"},
      {"-9223372036854775807 - 1", "D-9.2233720368547758e+18"},
      {"0.1", "D0.10000000000000001"},
      {"1.7976931348623157e308", "D1.7976931348623157e+308"},
      {"-0.0", "D-0"},
      {"'h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80'",
       "'h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80'"},
      {"''", "''"},
      {"NULL", "NULL"},
      {"x'00FF0041'", "x'00ff0041'"},
      {"x''", "x''"},
      {"CAST(x'610062' AS TEXT)", std::string("'a\0b'", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    const std::string sql = std::string("SELECT ") + c.expr + " AS v";
    EXPECT_EQ(Run(sql.c_str()), std::string("'v'\n") + c.cell);
  }
}

TEST_F(EngineTest, DoublesKeepEveryBit) {
  char* err = nullptr;
  Table table(Engine().get_table(
      handle_,
      "SELECT 0.30000000000000004, 2.2250738585072014e-308, 123456789.12345679",
      &err));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columns, 3);
  const sqlite3vb_cell* row = sqlite3vb_cells(table.get()) + 3;
  const double expected[] = {0.30000000000000004, 2.2250738585072014e-308,
                             123456789.12345679};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(row[i].type, SQLITE3VB_CELL_DOUBLE);
    EXPECT_EQ(memcmp(&row[i].u.real, &expected[i], sizeof(double)), 0) << i;
  }
  PlatformFree(err);
}

TEST_F(EngineTest, TableShapes) {
  ASSERT_EQ(Run("CREATE TABLE t(a INTEGER, b TEXT)"), "");
  // A statement without columns: one row (the empty header), no columns.
  char* err = nullptr;
  Table ddl(Engine().get_table(handle_, "CREATE TABLE u(x)", &err));
  ASSERT_NE(ddl, nullptr);
  EXPECT_EQ(ddl->rows, 1);
  EXPECT_EQ(ddl->columns, 0);
  EXPECT_EQ(ddl->bytes, sizeof(sqlite3vb_table));
  EXPECT_EQ(err, nullptr);

  // A query with no rows still has its header row.
  EXPECT_EQ(Run("SELECT a, b AS bee FROM t"), "'a'|'bee'");
  // Empty, blank, comment-only and null texts run nothing.
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(Run("  \n "), "");
  EXPECT_EQ(Run("-- nothing"), "");
  EXPECT_EQ(Run(nullptr), "");
}

TEST_F(EngineTest, MultiStatementTexts) {
  // Columns from the first statement that has any; later rows of the same
  // width appended; statements without columns run in between.
  EXPECT_EQ(Run("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'x');"
                "SELECT a, b FROM t; INSERT INTO t VALUES(2, 'y');"
                "SELECT b, a FROM t WHERE a = 2; -- trailing comment"),
            "'a'|'b'\nL1|'x'\n'y'|L2");  // appended by position
  EXPECT_EQ(Engine().rows_from_last_call(), 2);

  // A different width fails; rows read before the failure are returned and
  // earlier statements stay done.
  EXPECT_EQ(Run("SELECT a FROM t WHERE a = 1; SELECT a, b FROM t;"
                "INSERT INTO t VALUES(3, 'z')"),
            "'a'\nL1\nerror: SQL statements in the text return different "
            "column counts");
  EXPECT_EQ(Run("SELECT count(*) FROM t"), "'count(*)'\nL2");

  // Errors stop the text at the failing statement.
  EXPECT_EQ(Run("INSERT INTO t VALUES(3, 'z'); SELEC 1; INSERT INTO t "
                "VALUES(4, 'w')"),
            "\nerror: near \"SELEC\": syntax error");
  EXPECT_EQ(Run("SELECT max(a) FROM t"), "'max(a)'\nL3");
}

// A statement that fails while it runs (a constraint, not a syntax error)
// stops the text as a syntax error does: the statements before it stay done,
// the ones after it never run.
TEST_F(EngineTest, AStepFailureStopsTheText) {
  ASSERT_EQ(Run("CREATE TABLE u(a UNIQUE)"), "");
  const struct {
    const char* sql;
    const char* out;
    const char* rows_after;
  } cases[] = {
      {"INSERT INTO u VALUES(1); INSERT INTO u VALUES(1);"
       "INSERT INTO u VALUES(2)",
       "\nerror: UNIQUE constraint failed: u.a", "'a'\nL1"},
      // Rows read before the failure come back with the error.
      {"SELECT a FROM u; UPDATE u SET a = a + 1; INSERT INTO u VALUES(2);"
       "INSERT INTO u VALUES(3)",
       "'a'\nL1\nerror: UNIQUE constraint failed: u.a", "'a'\nL2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.sql), c.out) << c.sql;
    EXPECT_EQ(Run("SELECT a FROM u ORDER BY a"), c.rows_after) << c.sql;
  }
}

TEST_F(EngineTest, ErrorTextProtocol) {
  // Failure: *err becomes a new text; the caller's old one is left intact.
  char* mine = PlatformCopy("previous text");
  char* err = mine;
  Table failed(Engine().get_table(handle_, "SELECT * FROM nope", &err));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(Dump(failed.get()), "");
  ASSERT_NE(err, mine);
  EXPECT_STREQ(err, "no such table: nope");
  EXPECT_STREQ(mine, "previous text");
  PlatformFree(err);

  // Success: a non-empty text is emptied in place.
  err = mine;
  Table ok(Engine().get_table(handle_, "SELECT 1", &err));
  EXPECT_EQ(err, mine);
  EXPECT_STREQ(err, "");
  PlatformFree(mine);

  // Success leaves a null text null; failure without an out-parameter is
  // harmless.
  err = nullptr;
  Table ok2(Engine().get_table(handle_, "SELECT 1", &err));
  EXPECT_EQ(err, nullptr);
  Table no_out(Engine().get_table(handle_, "SELECT * FROM nope", nullptr));
  EXPECT_NE(no_out, nullptr);

  // Step-time errors carry SQLite's message too.
  EXPECT_EQ(Run("CREATE TABLE k(a UNIQUE); INSERT INTO k VALUES(1), (1)"),
            "\nerror: UNIQUE constraint failed: k.a");
}

TEST_F(EngineTest, RowCounts) {
  ASSERT_EQ(
      Run("CREATE TABLE t(a); CREATE TABLE log(x);"
          "CREATE TRIGGER tr AFTER INSERT ON t BEGIN "
          "INSERT INTO log VALUES(new.a); INSERT INTO log VALUES(0); END"),
      "");
  struct Case {
    const char* sql;
    int32_t rows;
  } cases[] = {
      {"INSERT INTO t VALUES(1), (2), (3)", 3},  // trigger rows not counted
      {"SELECT a FROM t", 3},
      {"SELECT a FROM t WHERE a > 5", 0},
      {"UPDATE t SET a = a + 10 WHERE a >= 2", 2},
      {"CREATE TABLE d(x)", 0},
      {"BEGIN", 0},  // sqlite3_changes would still report the UPDATE
      {"COMMIT", 0},
      {"INSERT INTO t VALUES(4); DELETE FROM log WHERE x = 0", 1 + 4},
      {"DELETE FROM t WHERE a = 4; SELECT count(*) FROM t", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Count(c.sql), c.rows) << c.sql;
  }
  EXPECT_EQ(Count("INSERT INTO t VALUES(99)"), 1);
  EXPECT_EQ(Engine().changes(handle_), 1);
  // Rowid 4 was deleted again; the trigger's inserts into log do not count.
  EXPECT_EQ(Engine().last_insert_rowid(handle_), 4);
  EXPECT_EQ(Count("INSERT INTO t(rowid, a) VALUES(5000000000, 1)"), 1);
  EXPECT_EQ(Engine().last_insert_rowid(handle_), 0);  // beyond 32 bits
}

TEST_F(EngineTest, RowCountIsPerThread) {
  ASSERT_EQ(Run("CREATE TABLE t(a); INSERT INTO t VALUES(1), (2), (3)"), "");
  EXPECT_EQ(Count("SELECT a FROM t"), 3);
  int32_t other_thread = -1;
  std::thread([&] {
    EXPECT_EQ(Run("INSERT INTO t VALUES(4), (5)"), "");
    other_thread = Engine().rows_from_last_call();
  }).join();
  EXPECT_EQ(other_thread, 2);
  EXPECT_EQ(Engine().rows_from_last_call(), 3);
}

TEST_F(EngineTest, WaitsForALockedDatabase) {
  ASSERT_EQ(Run("CREATE TABLE t(a)"), "");
  int32_t second = 0;
  ASSERT_EQ(Engine().open(Path("test.db").c_str(), &second), 0);
  ASSERT_EQ(Run("BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)"), "");

  // The writer meets the lock and must wait for the COMMIT rather than fail
  // with "database is locked". Ordering, not durations, is checked: the
  // machine may be slow at any moment.
  std::string writer;
  std::atomic<bool> committing{false};
  bool writer_after_commit = false;
  std::thread thread([&] {
    writer = Run("INSERT INTO t VALUES(2)", second);
    writer_after_commit = committing.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  committing = true;
  EXPECT_EQ(Run("COMMIT"), "");
  thread.join();
  Engine().close(second);

  EXPECT_EQ(writer, "");
  EXPECT_TRUE(writer_after_commit);
  EXPECT_EQ(Run("SELECT count(*) FROM t"), "'count(*)'\nL2");
}

TEST_F(EngineTest, LargeResultsStayConsistent) {
  // Enough rows to grow both buffers many times over.
  char* err = nullptr;
  Table table(Engine().get_table(
      handle_,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 50000) SELECT i, 'row ' || i, i * 0.5, "
      "CASE WHEN i % 7 = 0 THEN NULL ELSE zeroblob(i % 5) END FROM n",
      &err));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(err, nullptr);
  ASSERT_EQ(table->rows, 50001);
  ASSERT_EQ(table->columns, 4);
  EXPECT_EQ(Engine().rows_from_last_call(), 50000);
  const sqlite3vb_cell* cells = sqlite3vb_cells(table.get());
  for (int32_t i : {1, 2, 7, 4999, 50000}) {
    const sqlite3vb_cell* row = cells + i * 4;
    std::string expected =
        "L" + std::to_string(i) + "|'row " + std::to_string(i) + "'|";
    EXPECT_EQ(RenderCell(table.get(), row[0]) + "|" +
                  RenderCell(table.get(), row[1]) + "|",
              expected);
    EXPECT_EQ(row[2].u.real, i * 0.5);
    EXPECT_EQ(row[3].type,
              i % 7 == 0 ? SQLITE3VB_CELL_NULL : SQLITE3VB_CELL_BLOB);
  }
  // The payloads end the block exactly: the last row's text, then its empty
  // BLOB.
  const sqlite3vb_cell* last = cells + 50000 * 4;
  EXPECT_EQ(last[1].u.offset + last[1].size + 1, last[3].u.offset);
  EXPECT_EQ(last[3].u.offset, table->bytes);
}

// Whether a table's payload outweighs its cells decides which of the
// builder's two buffers becomes the table; every mix must come out whole,
// its payloads ending the block exactly.
TEST_F(EngineTest, TablesOfLongAndShortPayloadsKeepEveryCell) {
  struct Case {
    int rows;  // data rows; row i holds a text of 2 * i * unit bytes
    int unit;  // and, in odd rows, a zero BLOB of i * unit bytes
  };
  const Case cases[] = {{1, 40000}, {3, 5000}, {40, 64},
                        {200, 1},   {300, 0},  {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, unit " << c.unit);
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(c.rows) + ") SELECT i, replace(hex(zeroblob(i * " +
        std::to_string(c.unit) +
        ")), '00', 'ab') AS t, CASE WHEN i % 2 = 1 THEN zeroblob(i * " +
        std::to_string(c.unit) + ") ELSE '' END AS b FROM n";
    std::string expected = "'i'|'t'|'b'";
    for (int i = 1; i <= c.rows; ++i) {
      std::string text, blob = "x'";
      for (int k = 0; k < i * c.unit; ++k) text += "abab";
      text.resize(size_t(2 * i * c.unit));
      for (int k = 0; k < i * c.unit; ++k) blob += "00";
      expected += "\nL" + std::to_string(i) + "|'" + text + "'|" +
                  (i % 2 == 1 ? blob + "'" : "''");
    }
    EXPECT_EQ(Run(sql.c_str()), expected);
    char* err = nullptr;
    Table table(Engine().get_table(handle_, sql.c_str(), &err));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(err, nullptr);
    const sqlite3vb_cell* last =
        sqlite3vb_cells(table.get()) + size_t(c.rows) * 3;
    const uint64_t end = last[2].u.offset + last[2].size +
                         (last[2].type == SQLITE3VB_CELL_TEXT ? 1 : 0);
    EXPECT_EQ(end, table->bytes);
  }
}

TEST(EngineLibrary, VersionText) {
  char* version = Engine().libversion();
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, SQLITE3VB_SQLITE_VERSION);
  PlatformFree(version);
}

// ---------------------------------------------------------------------------
// The prepared-statement extension.

// SQLite's result codes the extension passes on.
constexpr int32_t SQLITE_CONSTRAINT = 19;
constexpr int32_t SQLITE_MISUSE = 21;
constexpr int32_t SQLITE_RANGE = 25;

struct ExtApi {
  decltype(&sqlite3vb_prepare) prepare = nullptr;
  decltype(&sqlite3vb_parameter_count) parameter_count = nullptr;
  decltype(&sqlite3vb_parameter_name) parameter_name = nullptr;
  decltype(&sqlite3vb_bind_null) bind_null = nullptr;
  decltype(&sqlite3vb_bind_int64) bind_int64 = nullptr;
  decltype(&sqlite3vb_bind_double) bind_double = nullptr;
  decltype(&sqlite3vb_bind_text) bind_text = nullptr;
  decltype(&sqlite3vb_bind_blob) bind_blob = nullptr;
  decltype(&sqlite3vb_bind_values) bind_values = nullptr;
  decltype(&sqlite3vb_clear_bindings) clear_bindings = nullptr;
  decltype(&sqlite3vb_run) run = nullptr;
  decltype(&sqlite3vb_execute) execute = nullptr;
  decltype(&sqlite3vb_execute16) execute16 = nullptr;
  decltype(&sqlite3vb_execute_rows) execute_rows = nullptr;
  decltype(&sqlite3vb_reset) reset = nullptr;
  decltype(&sqlite3vb_finalize) finalize = nullptr;
  decltype(&sqlite3vb_last_insert_rowid64) last_insert_rowid64 = nullptr;
  decltype(&sqlite3vb_changes64) changes64 = nullptr;
  decltype(&sqlite3vb_autocommit) autocommit = nullptr;
  decltype(&sqlite3vb_step) step = nullptr;
  decltype(&sqlite3vb_column_count) column_count = nullptr;
  decltype(&sqlite3vb_column_name) column_name = nullptr;
  decltype(&sqlite3vb_column_decltype) column_decltype = nullptr;
};

const ExtApi& Ext() {
  static ExtApi api = [] {
    ExtApi a;
    std::string error;
    void* module = LoadEngine(&error);
    if (module == nullptr) std::abort();
    Bind(module, "sqlite3vb_prepare", &a.prepare);
    Bind(module, "sqlite3vb_parameter_count", &a.parameter_count);
    Bind(module, "sqlite3vb_parameter_name", &a.parameter_name);
    Bind(module, "sqlite3vb_bind_null", &a.bind_null);
    Bind(module, "sqlite3vb_bind_int64", &a.bind_int64);
    Bind(module, "sqlite3vb_bind_double", &a.bind_double);
    Bind(module, "sqlite3vb_bind_text", &a.bind_text);
    Bind(module, "sqlite3vb_bind_blob", &a.bind_blob);
    Bind(module, "sqlite3vb_bind_values", &a.bind_values);
    Bind(module, "sqlite3vb_clear_bindings", &a.clear_bindings);
    Bind(module, "sqlite3vb_run", &a.run);
    Bind(module, "sqlite3vb_execute", &a.execute);
    Bind(module, "sqlite3vb_execute16", &a.execute16);
    Bind(module, "sqlite3vb_execute_rows", &a.execute_rows);
    Bind(module, "sqlite3vb_reset", &a.reset);
    Bind(module, "sqlite3vb_finalize", &a.finalize);
    Bind(module, "sqlite3vb_last_insert_rowid64", &a.last_insert_rowid64);
    Bind(module, "sqlite3vb_changes64", &a.changes64);
    Bind(module, "sqlite3vb_autocommit", &a.autocommit);
    Bind(module, "sqlite3vb_step", &a.step);
    Bind(module, "sqlite3vb_column_count", &a.column_count);
    Bind(module, "sqlite3vb_column_name", &a.column_name);
    Bind(module, "sqlite3vb_column_decltype", &a.column_decltype);
    return a;
  }();
  return api;
}

class StatementTest : public EngineTest {
 protected:
  // Prepares `sql`; returns the handle, or 0 with the code and message in
  // `failure_`.
  int32_t Prepare(const std::string& sql, int32_t connection = -1) {
    int32_t statement = -7;
    char* err = nullptr;
    const int32_t rc =
        Ext().prepare(connection == -1 ? handle_ : connection, sql.data(),
                      static_cast<int32_t>(sql.size()), &statement, &err);
    failure_ = std::to_string(rc);
    if (err != nullptr) {
      failure_ += " " + std::string(err);
      PlatformFree(err);
    }
    EXPECT_EQ(rc == 0, statement != 0) << failure_;
    return statement;
  }

  // Runs the statement; the dump, the changes and any error as Run gives
  // them.
  std::string RunStatement(int32_t statement) {
    char* err = nullptr;
    int64_t changes = -1;
    Table table(Ext().run(statement, &changes, &err));
    std::string out =
        Dump(table.get()) + "\nchanges " + std::to_string(changes);
    if (err != nullptr) {
      out += "\nerror: " + std::string(err);
      PlatformFree(err);
    }
    return out;
  }

  std::string failure_;
};

// sqlite3vb_run hands back the table sqlite_get_table gives for the same
// statement with the values written in: header row without data rows too.
TEST_F(StatementTest, RunGivesTheBlockOfGetTable) {
  Run("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2.5, NULL)");
  const char* queries[] = {"SELECT a, b FROM t ORDER BY a",
                           "SELECT a FROM t WHERE 0", "SELECT 1 AS one"};
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    int32_t statement = Prepare(sql);
    ASSERT_NE(statement, 0) << failure_;
    EXPECT_EQ(RunStatement(statement), Run(sql) + "\nchanges 0");
    // Reset afterwards: it runs again with the same result.
    EXPECT_EQ(RunStatement(statement), Run(sql) + "\nchanges 0");
    EXPECT_EQ(Ext().finalize(statement), 0);
  }
  int32_t insert = Prepare("INSERT INTO t VALUES (?1, ?2)");
  EXPECT_EQ(Ext().parameter_count(insert), 2);
  EXPECT_EQ(Ext().bind_int64(insert, 1, int64_t{1} << 40), 0);
  EXPECT_EQ(Ext().bind_double(insert, 2, 0.25), 0);
  EXPECT_EQ(RunStatement(insert), "\nchanges 1");
  EXPECT_EQ(Ext().last_insert_rowid64(handle_), 3);
  EXPECT_EQ(Ext().changes64(handle_), 1);
  int64_t rows = -1, changes = -1;
  char* err = nullptr;
  int64_t rowid = -1;
  EXPECT_EQ(Ext().execute(insert, 0, nullptr, &rows, &changes, &rowid, &err),
            0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rowid, 4);
  EXPECT_EQ(Run("SELECT a, b FROM t WHERE rowid >= 3"),
            "'a'|'b'\nD1099511627776|D0.25\nD1099511627776|D0.25");
  int32_t query = Prepare("SELECT * FROM t");
  EXPECT_EQ(Ext().execute(query, 0, nullptr, &rows, &changes, nullptr, &err),
            0);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(changes, 0);
  // A failure while stepping: SQLite's message, rows before it kept.
  int32_t failing = Prepare("INSERT INTO t VALUES (?, 0)");
  EXPECT_EQ(Ext().bind_text(failing, 1, "x", 1), 0);
  Run("CREATE TRIGGER no BEFORE INSERT ON t BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(RunStatement(failing), "\nchanges 0\nerror: refused");
  EXPECT_EQ(Ext().execute(failing, 0, nullptr, &rows, &changes, nullptr, &err),
            SQLITE_CONSTRAINT);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "refused");
  PlatformFree(err);
}

// Texts and BLOBs bind with their lengths: NUL bytes stay inside.
TEST_F(StatementTest, TextsBindWithTheirLength) {
  int32_t statement = Prepare(
      "SELECT hex(?1), typeof(?1), hex(?2), "
      "typeof(?2), typeof(?3), typeof(?4)");
  ASSERT_NE(statement, 0) << failure_;
  const char text[] = {'a', '\0', 'b'};
  const unsigned char blob[] = {0, 255};
  EXPECT_EQ(Ext().bind_text(statement, 1, text, 3), 0);
  EXPECT_EQ(Ext().bind_blob(statement, 2, blob, 2), 0);
  EXPECT_EQ(Ext().bind_text(statement, 3, nullptr, 0), 0);  // empty text
  EXPECT_EQ(Ext().bind_blob(statement, 4, nullptr, 0), 0);  // empty BLOB
  std::string out = RunStatement(statement);
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "'610062'|'text'|'00FF'|'blob'|'text'|'blob'\nchanges 0");
  EXPECT_EQ(Ext().clear_bindings(statement), 0);
  out = RunStatement(statement);
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "''|'null'|''|'null'|'null'|'null'\nchanges 0");
  EXPECT_EQ(Ext().bind_null(statement, 5), SQLITE_RANGE);
  EXPECT_EQ(Ext().bind_text(statement, 1, text, -1), SQLITE_MISUSE);
}

// sqlite3vb_bind_values binds a row of values in one call, texts and BLOBs
// with their lengths.
TEST_F(StatementTest, BindValuesBindsARowAtOnce) {
  int32_t statement =
      Prepare("SELECT ?1, hex(?2), typeof(?2), ?3, hex(?4), ?5");
  ASSERT_NE(statement, 0) << failure_;
  const char text[] = {'a', '\0', 'b'};
  const unsigned char blob[] = {0, 255};
  sqlite3vb_value values[5] = {};
  values[0].type = SQLITE3VB_CELL_LONG;
  values[0].u.integer = int64_t{1} << 40;
  values[1].type = SQLITE3VB_CELL_TEXT;
  values[1].size = 3;
  values[1].u.data = text;
  values[2].type = SQLITE3VB_CELL_DOUBLE;
  values[2].u.real = 0.5;
  values[3].type = SQLITE3VB_CELL_BLOB;
  values[3].size = 2;
  values[3].u.data = blob;
  values[4].type = SQLITE3VB_CELL_NULL;
  EXPECT_EQ(Ext().bind_values(statement, 5, values), 0);
  std::string out = RunStatement(statement);
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "D1099511627776|'610062'|'text'|D0.5|'00FF'|NULL\nchanges 0");
  EXPECT_EQ(Ext().bind_values(statement, 6, values), SQLITE_RANGE);
  // sqlite3vb_execute binds the same way before it runs.
  char* err = nullptr;
  EXPECT_EQ(
      Ext().execute(statement, 6, values, nullptr, nullptr, nullptr, &err),
      SQLITE_RANGE);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "more values than parameters");
  PlatformFree(err);
  Run("CREATE TABLE r(a, b)");
  int32_t insert = Prepare("INSERT INTO r VALUES (?, ?)");
  int64_t rows = -1, changes = -1, rowid = -1;
  EXPECT_EQ(Ext().execute(insert, 2, values, &rows, &changes, &rowid, &err), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rowid, 1);
  EXPECT_EQ(Run("SELECT a, hex(b) FROM r"),
            "'a'|'hex(b)'\nD1099511627776|'610062'");

  // sqlite3vb_execute_rows: row after row in one call, up to the first
  // failing row.
  Run("CREATE TABLE u(k UNIQUE)");
  int32_t keyed = Prepare("INSERT INTO u VALUES (?)");
  sqlite3vb_value keys[4] = {};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = SQLITE3VB_CELL_LONG;
    keys[i].u.integer = i == 2 ? 1 : i + 1;  // 1, 2, 1, 4
  }
  int32_t done = -1;
  EXPECT_EQ(
      Ext().execute_rows(keyed, 4, 1, keys, &done, &changes, &rowid, &err),
      SQLITE_CONSTRAINT);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(changes, 2);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "UNIQUE constraint failed: u.k");
  PlatformFree(err);
  err = nullptr;
  EXPECT_EQ(
      Ext().execute_rows(keyed, 1, 1, keys + 3, &done, &changes, &rowid, &err),
      0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rowid, 3);
  EXPECT_EQ(Run("SELECT k FROM u"), "'k'\nL1\nL2\nL4");
  EXPECT_EQ(Ext().execute_rows(0, 1, 1, keys, &done, nullptr, nullptr, &err),
            SQLITE_MISUSE);
  PlatformFree(err);
  values[0].type = 99;
  EXPECT_EQ(Ext().bind_values(statement, 1, values), 20);
  EXPECT_EQ(Ext().bind_values(statement, -1, values), SQLITE_MISUSE);
}

// sqlite3vb_execute16: UTF-16 texts become UTF-8 that the library keeps
// with the statement, so a text stays bound after the caller's buffer
// changed, each parameter its own; KEEP leaves a parameter as it was.
TEST_F(StatementTest, Execute16TakesUtf16TextsAndKeepsWhatItIsNotSent) {
  Run("CREATE TABLE w(a, b, c)");
  int32_t insert = Prepare("INSERT INTO w VALUES (?, ?, ?)");
  ASSERT_NE(insert, 0) << failure_;
  std::u16string first = u"first \u00E9 text, longer than eight units";
  std::u16string second = u"second";
  sqlite3vb_value values[3] = {};
  values[0].type = SQLITE3VB_VALUE_TEXT16;
  values[0].size = static_cast<uint32_t>(first.size());
  values[0].u.data = first.data();
  values[1].type = SQLITE3VB_VALUE_TEXT16;
  values[1].size = static_cast<uint32_t>(second.size());
  values[1].u.data = second.data();
  values[2].type = SQLITE3VB_CELL_LONG;
  values[2].u.integer = 1;
  char* err = nullptr;
  int64_t rows = -1, changes = -1, rowid = -1;
  EXPECT_EQ(Ext().execute16(insert, 3, values, &rows, &changes, &rowid, &err),
            0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rowid, 1);
  // The caller's texts change; the statement still holds its own.
  first.assign(first.size(), u'#');
  second.assign(second.size(), u'#');
  values[0].type = SQLITE3VB_VALUE_KEEP;
  values[1].type = SQLITE3VB_VALUE_KEEP;
  values[2].u.integer = 2;
  EXPECT_EQ(Ext().execute16(insert, 3, values, &rows, &changes, &rowid, &err),
            0);
  // A new text for one, an empty one; count 0 keeps every value.
  values[1].type = SQLITE3VB_VALUE_TEXT16;
  values[1].size = 0;
  values[1].u.data = nullptr;
  values[2].type = SQLITE3VB_VALUE_KEEP;
  EXPECT_EQ(Ext().execute16(insert, 3, values, &rows, &changes, &rowid, &err),
            0);
  EXPECT_EQ(Ext().execute16(insert, 0, nullptr, &rows, &changes, &rowid, &err),
            0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(
      Run("SELECT a, b, typeof(b), c FROM w"),
      "'a'|'b'|'typeof(b)'|'c'\n"
      "'first \xC3\xA9 text, longer than eight units'|'second'|'text'|L1\n"
      "'first \xC3\xA9 text, longer than eight units'|'second'|'text'|L2\n"
      "'first \xC3\xA9 text, longer than eight units'|''|'text'|L2\n"
      "'first \xC3\xA9 text, longer than eight units'|''|'text'|L2");

  // Refused: a text without its units, more values than parameters, an
  // unknown kind, a handle that names no statement.
  values[0].type = SQLITE3VB_VALUE_TEXT16;
  values[0].size = 2;
  values[0].u.data = nullptr;
  EXPECT_EQ(Ext().execute16(insert, 3, values, nullptr, nullptr, nullptr, &err),
            SQLITE_MISUSE);
  PlatformFree(err);
  err = nullptr;
  EXPECT_EQ(Ext().execute16(insert, 4, values, nullptr, nullptr, nullptr, &err),
            SQLITE_RANGE);
  PlatformFree(err);
  err = nullptr;
  values[0].type = 99;
  EXPECT_EQ(Ext().execute16(insert, 1, values, nullptr, nullptr, nullptr, &err),
            20);
  PlatformFree(err);
  err = nullptr;
  EXPECT_EQ(
      Ext().execute16(handle_, 1, values, nullptr, nullptr, nullptr, &err),
      SQLITE_MISUSE);
  ASSERT_NE(err, nullptr);
  PlatformFree(err);
  EXPECT_EQ(Run("SELECT count(*) FROM w"), "'count(*)'\nL4");
}

// execute16 binds UTF-8 texts and BLOBs up to 64 KiB from copies the
// statement keeps, larger ones and empty ones by SQLite's own copy, as
// execute always does: each value, bound either way, is stored as the same
// thing, and a kept copy stays bound after the caller's buffer changed
// while other parameters are bound around it.
TEST_F(StatementTest, Execute16StoresTextsAndBlobsAsExecuteDoes) {
  Run("CREATE TABLE k(via, n, a, b, r)");
  int32_t insert = Prepare("INSERT INTO k VALUES (?, ?, ?, ?, ?)");
  ASSERT_NE(insert, 0) << failure_;
  struct Case {
    int32_t type;
    size_t size;
  };
  const Case cases[] = {
      {SQLITE3VB_CELL_TEXT, 0},     {SQLITE3VB_CELL_TEXT, 1},
      {SQLITE3VB_CELL_TEXT, 9},     {SQLITE3VB_CELL_TEXT, 65535},
      {SQLITE3VB_CELL_TEXT, 65536}, {SQLITE3VB_CELL_TEXT, 65537},
      {SQLITE3VB_CELL_BLOB, 0},     {SQLITE3VB_CELL_BLOB, 1},
      {SQLITE3VB_CELL_BLOB, 65536}, {SQLITE3VB_CELL_BLOB, 200000},
      {SQLITE3VB_CELL_TEXT, 3},  // back to small: the spare trades again
  };
  int64_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.size));
    // Two values per row that differ at every size, NUL bytes inside.
    std::string a(c.size, 'a'), b(c.size, 'b');
    for (size_t i = 3; i < c.size; i += 7) a[i] = b[i] = '\0';
    sqlite3vb_value row[5] = {};
    row[0].type = SQLITE3VB_CELL_LONG;
    row[1].type = SQLITE3VB_CELL_LONG;
    row[1].u.integer = ++n;
    row[2].type = row[3].type = c.type;
    row[2].size = row[3].size = static_cast<uint32_t>(c.size);
    row[2].u.data = a.data();
    row[3].u.data = b.data();
    row[4].type = SQLITE3VB_CELL_DOUBLE;
    row[4].u.real = double(n) + 0.25;
    char* err = nullptr;
    for (int64_t via = 0; via < 2; ++via) {
      row[0].u.integer = via;
      EXPECT_EQ(via == 0 ? Ext().execute(insert, 5, row, nullptr, nullptr,
                                         nullptr, &err)
                         : Ext().execute16(insert, 5, row, nullptr, nullptr,
                                           nullptr, &err),
                0);
    }
    // The caller's buffers change; execute16 runs again keeping a and b.
    a.assign(c.size, '#');
    b.assign(c.size, '#');
    row[0].u.integer = 2;
    row[2].type = row[3].type = SQLITE3VB_VALUE_KEEP;
    EXPECT_EQ(Ext().execute16(insert, 5, row, nullptr, nullptr, nullptr, &err),
              0);
    EXPECT_EQ(err, nullptr);
    PlatformFree(err);
    const std::string where = " FROM k WHERE n = " + std::to_string(n);
    const std::string runs =
        "SELECT count(DISTINCT typeof(a) || typeof(b) || hex(a) || ':' || "
        "hex(b) || quote(r)) AS forms, min(a <> b) AS apart, count(*) AS runs" +
        where;
    EXPECT_EQ(Run(runs.c_str()), std::string("'forms'|'apart'|'runs'\nL1|L") +
                                     (c.size == 0 ? "0" : "1") + "|L3");
    const std::string kept =
        "SELECT DISTINCT typeof(a) AS kind, length(CAST(a AS BLOB)) AS bytes, "
        "instr(CAST(a AS BLOB), 'b') = 0 AS own" +
        where;
    EXPECT_EQ(Run(kept.c_str()),
              std::string("'kind'|'bytes'|'own'\n") +
                  (c.type == SQLITE3VB_CELL_TEXT ? "'text'" : "'blob'") + "|L" +
                  std::to_string(c.size) + "|L1");
  }
}

// A text of some bytes at no address is refused by every road that binds
// values, leaving the statement runnable; an empty one at none is ''.
TEST_F(StatementTest, TextsWithoutTheirBytesAreRefused) {
  Run("CREATE TABLE z(a)");
  int32_t insert = Prepare("INSERT INTO z VALUES (?)");
  ASSERT_NE(insert, 0) << failure_;
  sqlite3vb_value value{};
  value.type = SQLITE3VB_CELL_TEXT;
  value.size = 5;
  value.u.data = nullptr;
  for (const char* road : {"bind_values", "execute", "execute16", "rows"}) {
    SCOPED_TRACE(road);
    char* err = nullptr;
    int32_t done = -1;
    const std::string r = road;
    const int32_t rc =
        r == "bind_values" ? Ext().bind_values(insert, 1, &value)
        : r == "execute"
            ? Ext().execute(insert, 1, &value, nullptr, nullptr, nullptr, &err)
        : r == "execute16" ? Ext().execute16(insert, 1, &value, nullptr,
                                             nullptr, nullptr, &err)
                           : Ext().execute_rows(insert, 1, 1, &value, &done,
                                                nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_MISUSE);
    PlatformFree(err);
  }
  value.size = 0;
  char* err = nullptr;
  EXPECT_EQ(Ext().execute16(insert, 1, &value, nullptr, nullptr, nullptr, &err),
            0);
  EXPECT_EQ(Ext().execute(insert, 1, &value, nullptr, nullptr, nullptr, &err),
            0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(Run("SELECT typeof(a) AS t, length(a) AS n FROM z"),
            "'t'|'n'\n'text'|L0\n'text'|L0");
}

TEST_F(StatementTest, ParameterNamesKeepTheirPrefix) {
  int32_t statement = Prepare("SELECT :a, @b, $c, ?, ?7");
  ASSERT_NE(statement, 0) << failure_;
  EXPECT_EQ(Ext().parameter_count(statement), 7);
  const char* expected[] = {":a", "@b", "$c", nullptr, nullptr, nullptr, "?7"};
  for (int32_t i = 1; i <= 7; ++i) {
    char* name = Ext().parameter_name(statement, i);
    if (expected[i - 1] == nullptr) {
      EXPECT_EQ(name, nullptr) << i;
    } else {
      ASSERT_NE(name, nullptr) << i;
      EXPECT_STREQ(name, expected[i - 1]);
    }
    PlatformFree(name);
  }
  EXPECT_EQ(Ext().parameter_name(statement, 8), nullptr);
}

TEST_F(StatementTest, PrepareTakesExactlyOneStatement) {
  Run("CREATE TABLE t(a)");
  struct Case {
    std::string sql;
    std::string failure;
  };
  const Case cases[] = {
      {"SELECT 1; SELECT 2", "-2 the text holds more than one SQL statement"},
      {"SELECT 1; garbage", "-2 the text holds more than one SQL statement"},
      {"", "-1 the text holds no SQL statement"},
      {" /* c */ -- d", "-1 the text holds no SQL statement"},
      {std::string("SELECT 1\0; DROP TABLE t", 23),
       "21 the SQL text holds a NUL character"},
      {"SELEKT", "1 near \"SELEKT\": syntax error"},
      {"SELECT 1; -- tail", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    int32_t statement = Prepare(c.sql);
    EXPECT_EQ(failure_, c.failure);
    if (statement != 0) Ext().finalize(statement);
  }
  EXPECT_EQ(Run("SELECT count(*) FROM t"), "'count(*)'\nL0");
  Prepare("SELECT 1", 0);
  EXPECT_EQ(failure_, "21 no open database connection for this handle");
}

// 0, unknown, a connection's, finalized and closed-connection handles are
// refused by every function, never a crash.
TEST_F(StatementTest, BadStatementHandlesAreRefused) {
  int32_t finalized = Prepare("SELECT ?");
  ASSERT_EQ(Ext().finalize(finalized), 0);
  int32_t other = 0;
  ASSERT_EQ(Engine().open(Path("other.db").c_str(), &other), 0);
  int32_t orphaned = Prepare("SELECT ?", other);
  ASSERT_NE(orphaned, 0) << failure_;
  ASSERT_EQ(Engine().close(other), 0);
  // Ids are never reused, neither across kinds: a connection handle names
  // no statement.
  int32_t live = Prepare("SELECT 1");
  EXPECT_NE(live, handle_);
  for (int32_t bad : {0, 0x7FFFFFF0, -5, handle_, finalized, orphaned}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Ext().parameter_count(bad), -1);
    EXPECT_EQ(Ext().parameter_name(bad, 1), nullptr);
    EXPECT_EQ(Ext().bind_null(bad, 1), SQLITE_MISUSE);
    EXPECT_EQ(Ext().bind_int64(bad, 1, 1), SQLITE_MISUSE);
    EXPECT_EQ(Ext().bind_double(bad, 1, 1), SQLITE_MISUSE);
    EXPECT_EQ(Ext().bind_text(bad, 1, "x", 1), SQLITE_MISUSE);
    EXPECT_EQ(Ext().bind_blob(bad, 1, "x", 1), SQLITE_MISUSE);
    EXPECT_EQ(Ext().clear_bindings(bad), SQLITE_MISUSE);
    EXPECT_EQ(Ext().bind_values(bad, 0, nullptr), SQLITE_MISUSE);
    EXPECT_EQ(Ext().reset(bad), SQLITE_MISUSE);
    EXPECT_EQ(RunStatement(bad),
              "\nchanges 0\nerror: no prepared statement for this handle");
    char* err = nullptr;
    EXPECT_EQ(Ext().execute(bad, 0, nullptr, nullptr, nullptr, nullptr, &err),
              SQLITE_MISUSE);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, "no prepared statement for this handle");
    PlatformFree(err);
    EXPECT_EQ(Ext().finalize(bad), SQLITE_MISUSE);
  }
  EXPECT_EQ(RunStatement(live), "'1'\nL1\nchanges 0");
  // Closing a connection with live statements finalizes them: it closes at
  // once and the file can be opened and written by anyone.
  ASSERT_EQ(Engine().close(handle_), 0);
  EXPECT_EQ(Ext().reset(live), SQLITE_MISUSE);
  EXPECT_EQ(Ext().finalize(live), SQLITE_MISUSE);
  handle_ = 0;
  EXPECT_EQ(Ext().autocommit(0), -1);
  EXPECT_EQ(Ext().last_insert_rowid64(0), 0);
  EXPECT_EQ(Ext().changes64(0), 0);
}

TEST_F(StatementTest, AutocommitTellsWhetherATransactionIsOpen) {
  EXPECT_EQ(Ext().autocommit(handle_), 1);
  Run("BEGIN");
  EXPECT_EQ(Ext().autocommit(handle_), 0);
  Run("COMMIT");
  EXPECT_EQ(Ext().autocommit(handle_), 1);
  // The 64-bit row id where the 32-bit function gives 0.
  Run("CREATE TABLE t(a); INSERT INTO t(rowid, a) VALUES (4294967296, 1)");
  EXPECT_EQ(Engine().last_insert_rowid(handle_), 0);
  EXPECT_EQ(Ext().last_insert_rowid64(handle_), int64_t{4294967296});
}

// A thread keeps finding the connection and the statement it used last.
// When another thread closes them and opens new ones in their place, the
// first thread's old handles must be refused and its new ones serve.
TEST_F(StatementTest, HandlesClosedOnAnotherThreadAreRefusedOnThisOne) {
  Run("CREATE TABLE t(a)");
  int32_t old_connection = 0;
  ASSERT_EQ(Engine().open(Path("test.db").c_str(), &old_connection), 0);
  int32_t old_statement = Prepare("INSERT INTO t VALUES (1)", old_connection);
  ASSERT_NE(old_statement, 0) << failure_;

  // The worker runs each step it is handed, in turn, on one thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> step;
  bool done = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      if (step) {
        step();
        step = nullptr;
        changed.notify_all();
      } else {
        changed.wait(lock);
      }
    }
  });
  auto on_worker = [&](std::function<void()> f) {
    std::unique_lock<std::mutex> lock(mutex);
    step = std::move(f);
    changed.notify_all();
    changed.wait(lock, [&] { return !step; });
  };
  auto execute = [&](int32_t statement) {
    char* err = nullptr;
    const int32_t rc =
        Ext().execute(statement, 0, nullptr, nullptr, nullptr, nullptr, &err);
    PlatformFree(err);
    return rc;
  };

  on_worker([&] {
    EXPECT_EQ(Run("INSERT INTO t VALUES (0)", old_connection), "");
    EXPECT_EQ(execute(old_statement), 0);
  });
  ASSERT_EQ(Engine().close(old_connection), 0);
  int32_t new_connection = 0;
  ASSERT_EQ(Engine().open(Path("test.db").c_str(), &new_connection), 0);
  int32_t new_statement = Prepare("INSERT INTO t VALUES (2)", new_connection);
  ASSERT_NE(new_statement, 0) << failure_;
  on_worker([&] {
    EXPECT_EQ(Run("INSERT INTO t VALUES (0)", old_connection),
              "\nerror: no open database connection for this handle");
    EXPECT_EQ(Engine().changes(old_connection), 0);
    EXPECT_EQ(execute(old_statement), SQLITE_MISUSE);
    EXPECT_EQ(Ext().finalize(old_statement), SQLITE_MISUSE);
    EXPECT_EQ(execute(new_statement), 0);
    EXPECT_EQ(Run("SELECT group_concat(a) FROM t", new_connection),
              "'group_concat(a)'\n'0,1,2'");
  });
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  worker.join();
  EXPECT_EQ(Ext().finalize(new_statement), 0);
  EXPECT_EQ(Engine().close(new_connection), 0);
}

// One connection used by several threads at once, through both the table
// call and a shared prepared statement, while other threads open, use and
// close connections and statements of their own (whose slots are handed on
// to the next ones): every call serves its own handle, the closed ones are
// refused, and no write is lost.
TEST_F(StatementTest, ThreadsShareOneConnectionWhileOthersComeAndGo) {
  Run("PRAGMA synchronous = OFF; CREATE TABLE t(k INTEGER, v TEXT)");
  const int32_t shared = Prepare("INSERT INTO t VALUES (?, 'prepared')");
  ASSERT_NE(shared, 0) << failure_;
  constexpr int kWriters = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string sql = "INSERT INTO t VALUES (" +
                                std::to_string(w * kRounds + i) + ", 'table')";
        if (Run(sql.c_str()) != "") ++failures;
        sqlite3vb_value value{};
        value.type = SQLITE3VB_CELL_LONG;
        value.u.integer = w * kRounds + i;
        char* err = nullptr;
        int64_t changes = 0;
        if (Ext().execute(shared, 1, &value, nullptr, &changes, nullptr,
                          &err) != 0 ||
            changes != 1) {
          ++failures;
        }
        PlatformFree(err);
      }
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      const std::string path =
          Path(("own" + std::to_string(c) + ".db").c_str());
      for (int i = 0; i < kRounds / 3; ++i) {
        int32_t own = 0;
        if (Engine().open(path.c_str(), &own) != 0) {
          ++failures;
          continue;
        }
        const std::string sql = "SELECT " + std::to_string(own);
        int32_t statement = 0;
        char* err = nullptr;
        if (Ext().prepare(own, sql.data(), static_cast<int32_t>(sql.size()),
                          &statement, &err) != 0) {
          ++failures;
        }
        PlatformFree(err);
        if (Run(sql.c_str(), own) !=
            "'" + sql.substr(7) + "'\nL" + std::to_string(own)) {
          ++failures;
        }
        int64_t rows = 0;
        err = nullptr;
        if (Ext().execute(statement, 0, nullptr, &rows, nullptr, nullptr,
                          &err) != 0 ||
            rows != 1) {
          ++failures;
        }
        PlatformFree(err);
        if (Engine().close(own) != 0) ++failures;
        if (Run("SELECT 1", own).find("error: no open database") ==
                std::string::npos ||
            Ext().reset(statement) != SQLITE_MISUSE) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Run("SELECT v, count(*), count(DISTINCT k) FROM t GROUP BY v"),
            "'v'|'count(*)'|'count(DISTINCT k)'\n'prepared'|L800|L800\n"
            "'table'|L800|L800");
  EXPECT_EQ(Run("PRAGMA integrity_check"), "'integrity_check'\n'ok'");
}

// ---------------------------------------------------------------------------
// The ABI's numbers and the edges of its calls.

// A separately built library must agree with these numbers, which
// sqlite3vb/README.md documents.
TEST(EngineLibrary, AbiNumbersAreTheDocumentedOnes) {
  static_assert(SQLITE3VB_CELL_NULL == 0 && SQLITE3VB_CELL_LONG == 1 &&
                SQLITE3VB_CELL_DOUBLE == 2 && SQLITE3VB_CELL_TEXT == 3 &&
                SQLITE3VB_CELL_BLOB == 4);
  static_assert(SQLITE3VB_VALUE_TEXT16 == 16 && SQLITE3VB_VALUE_KEEP == 17);
  static_assert(SQLITE3VB_TABLE_MAGIC == 0x54425651u);
  const char magic[] = {'Q', 'V', 'B', 'T'};
  uint32_t read = 0;
  memcpy(&read, magic, sizeof read);
  EXPECT_EQ(read, SQLITE3VB_TABLE_MAGIC) << "the magic reads QVBT in memory";
}

// A later statement of the text grows the block that already holds the
// earlier statements' cells and payload: those cells stay as they were.
TEST_F(EngineTest, LaterStatementsKeepTheCellsOfEarlierOnes) {
  const std::string big(20000, '0');
  EXPECT_EQ(Run("SELECT hex(zeroblob(10000)) AS a, 'x' AS b; "
                "SELECT 'y', 'z'; SELECT hex(zeroblob(10000)), 'w'"),
            "'a'|'b'\n'" + big + "'|'x'\n'y'|'z'\n'" + big + "'|'w'");
}

// BLOBs of every short length keep every byte, through each road that
// binds a row of values.
TEST_F(StatementTest, BlobsOfEveryShortLengthKeepTheirBytes) {
  Run("CREATE TABLE b(n, v)");
  int32_t insert = Prepare("INSERT INTO b VALUES (?, ?)");
  ASSERT_NE(insert, 0) << failure_;
  const unsigned char bytes[] = {0x41, 0x00, 0x42};
  for (uint32_t n = 0; n <= 3; ++n) {
    sqlite3vb_value row[2] = {};
    row[0].type = SQLITE3VB_CELL_LONG;
    row[0].u.integer = n;
    row[1].type = SQLITE3VB_CELL_BLOB;
    row[1].size = n;
    row[1].u.data = bytes;
    char* err = nullptr;
    int32_t done = 0;
    EXPECT_EQ(
        Ext().execute_rows(insert, 1, 2, row, &done, nullptr, nullptr, &err),
        0);
    row[0].u.integer = 10 + n;
    EXPECT_EQ(Ext().execute(insert, 2, row, nullptr, nullptr, nullptr, &err),
              0);
    row[0].u.integer = 20 + n;
    EXPECT_EQ(Ext().execute16(insert, 2, row, nullptr, nullptr, nullptr, &err),
              0);
    EXPECT_EQ(err, nullptr);
  }
  EXPECT_EQ(Run("SELECT group_concat(n || ':' || typeof(v) || ':' || hex(v), "
                "' ') AS all_rows FROM (SELECT * FROM b ORDER BY n)"),
            "'all_rows'\n'0:blob: 1:blob:41 2:blob:4100 3:blob:410042 "
            "10:blob: 11:blob:41 12:blob:4100 13:blob:410042 "
            "20:blob: 21:blob:41 22:blob:4100 23:blob:410042'");
}

// A row count with no values to read is refused before anything runs,
// whatever the number of rows.
TEST_F(StatementTest, ExecuteRowsRefusesRowsWithoutValues) {
  Run("CREATE TABLE r(a)");
  int32_t insert = Prepare("INSERT INTO r VALUES (?)");
  ASSERT_NE(insert, 0) << failure_;
  struct Case {
    int32_t rows, count;
    int32_t rc;
  };
  const Case cases[] = {{1, 1, SQLITE_MISUSE},
                        {2, 1, SQLITE_MISUSE},
                        {-1, 0, SQLITE_MISUSE},
                        {1, -1, SQLITE_MISUSE},
                        {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows of " +
                 std::to_string(c.count));
    char* err = nullptr;
    int32_t done = -1;
    EXPECT_EQ(Ext().execute_rows(insert, c.rows, c.count, nullptr, &done,
                                 nullptr, nullptr, &err),
              c.rc);
    EXPECT_EQ(done, 0);
    if (c.rc != 0) {
      ASSERT_NE(err, nullptr);
      EXPECT_STREQ(err, "bad values");
    }
    PlatformFree(err);
  }
  EXPECT_EQ(Run("SELECT count(*) FROM r"), "'count(*)'\nL0");
}

// UTF-16 to UTF-8 in execute16: pairs, lone halves and the units around
// the surrogate range.
TEST_F(StatementTest, Execute16ConvertsEveryKindOfUnit) {
  int32_t select = Prepare("SELECT hex(?)");
  ASSERT_NE(select, 0) << failure_;
  struct Case {
    std::u16string text;
    const char* hex;
  };
  const Case cases[] = {
      {u"\U0001F600\uFF71", "F09F9880EFBDB1"},  // a pair, then U+FF71
      {u"\uFF71\U0001F600", "EFBDB1F09F9880"},
      {u"\U0001F600\U0001F600", "F09F9880F09F9880"},
      {u"\xD83D\uE000", "EFBFBDEE8080"},  // high half before U+E000: lone
      {u"\xD83D", "EFBFBD"},              // high half at the end
      {u"\xDE00\xD83D", "EFBFBDEFBFBD"},  // low half first: both lone
      {u"\u007F\u0080\u07FF\u0800\uD7FF", "7FC280DFBFE0A080ED9FBF"},
      // Past the eight-unit block: the units after plain ASCII.
      {u"abcdefgh\U0001F600\uFF71", "6162636465666768F09F9880EFBDB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    sqlite3vb_value value{};
    value.type = SQLITE3VB_VALUE_TEXT16;
    value.size = static_cast<uint32_t>(c.text.size());
    value.u.data = c.text.data();
    char* err = nullptr;
    ASSERT_EQ(
        Ext().execute16(select, 1, &value, nullptr, nullptr, nullptr, &err), 0);
    EXPECT_EQ(err, nullptr);
    // execute16 keeps no rows: read the bound value back through run.
    EXPECT_EQ(RunStatement(select),
              std::string("'hex(?)'\n'") + c.hex + "'\nchanges 0");
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// (glibc's counts of the bytes held; a sanitizer's allocator keeps none.)

// Bytes the process holds from malloc now.
size_t HeldBytes() { return mallinfo2().uordblks; }

// The UTF-8 copies of a statement's texts go when it is finalized, though
// its slot stays for another statement.
TEST_F(StatementTest, FinalizingFreesTheCopiesOfTexts) {
  {
    const std::u16string text(1 << 20, u'\u00E9');
    const size_t before = HeldBytes();
    int32_t select = Prepare("SELECT length(?)");
    ASSERT_NE(select, 0) << failure_;
    sqlite3vb_value value{};
    value.type = SQLITE3VB_VALUE_TEXT16;
    value.size = static_cast<uint32_t>(text.size());
    value.u.data = text.data();
    char* err = nullptr;
    // Twice: the second text goes to the spare buffer first.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(
          Ext().execute16(select, 1, &value, nullptr, nullptr, nullptr, &err),
          0);
    }
    EXPECT_GT(HeldBytes(), before + (4u << 20)) << "two copies of 2 MB held";
    ASSERT_EQ(Ext().finalize(select), 0);
    EXPECT_LT(HeldBytes(), before + (256u << 10)) << "the copies are freed";
  }
}

TEST_F(EngineTest, FailedCallsAndClosedConnectionsHoldNothing) {
  // Warm SQLite's caches up first.
  for (int i = 0; i < 50; ++i) {
    Table warm(Engine().get_table(handle_, "SELEC 1", nullptr));
  }
  size_t before = HeldBytes();
  for (int i = 0; i < 2000; ++i) {
    Table table(Engine().get_table(handle_, "SELEC 1", nullptr));
    EXPECT_NE(table, nullptr);
  }
  EXPECT_LT(HeldBytes(), before + (16u << 10))
      << "a failure message nobody receives is freed";

  // Connections closed out of the order they were opened in: their slots
  // serve later opens, so many rounds hold no more than the first.
  auto round = [&] {
    int32_t a = 0, b = 0;
    ASSERT_EQ(Engine().open(Path("a.db").c_str(), &a), 0);
    ASSERT_EQ(Engine().open(Path("b.db").c_str(), &b), 0);
    Engine().close(a);
    Engine().close(b);
  };
  for (int i = 0; i < 20; ++i) round();
  before = HeldBytes();
  for (int i = 0; i < 2000; ++i) round();
  EXPECT_LT(HeldBytes(), before + (16u << 10))
      << "closed connections' slots are used again";
}
#endif

// The reader's step: a row's texts and BLOBs are the library's copies, so
// they stay as they were when the connection rewrites the row before the
// next step; the end resets the statement, so its read no longer holds the
// file (another connection then writes at once) and the changes are told.
TEST_F(StatementTest, StepHandsOutRowsThatStayAsTheyWere) {
  Run("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
      "INSERT INTO t VALUES (1, 'first', x'0102'), (2, 'second', x'')");
  const int32_t statement = Prepare("SELECT id, name, data FROM t ORDER BY id");
  sqlite3vb_value row[3] = {};
  int32_t columns = -1;
  int64_t changes = -1;
  char* err = nullptr;
  ASSERT_EQ(Ext().step(statement, 0, nullptr, 3, row, &columns, &changes, &err),
            100);
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(row[0].type, SQLITE3VB_CELL_LONG);
  EXPECT_EQ(row[0].u.integer, 1);
  ASSERT_EQ(row[1].type, SQLITE3VB_CELL_TEXT);
  ASSERT_EQ(row[2].type, SQLITE3VB_CELL_BLOB);
  // The row is rewritten on the same connection before the next step.
  EXPECT_EQ(Run("UPDATE t SET name = 'rewritten', data = x'ffff' WHERE id = 1"),
            "");
  EXPECT_EQ(std::string(static_cast<const char*>(row[1].u.data), row[1].size),
            "first");
  EXPECT_EQ(static_cast<const char*>(row[1].u.data)[row[1].size], '\0');
  ASSERT_EQ(row[2].size, 2u);
  EXPECT_EQ(static_cast<const uint8_t*>(row[2].u.data)[1], 2);
  // Room for one value: the first alone is written.
  row[1].type = -5;
  ASSERT_EQ(Ext().step(statement, 0, nullptr, 1, row, &columns, &changes, &err),
            100);
  EXPECT_EQ(row[0].u.integer, 2);
  EXPECT_EQ(row[1].type, -5);
  EXPECT_EQ(Ext().step(statement, 0, nullptr, 3, row, &columns, &changes, &err),
            101);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(err, nullptr);
  int32_t other = 0;
  ASSERT_EQ(Engine().open(Path("test.db").c_str(), &other), 0);
  EXPECT_EQ(
      Run("INSERT INTO t(name) VALUES ('from another connection')", other), "");
  Engine().close(other);
  // The next step runs the statement again, binding what it is given.
  const int32_t insert = Prepare("INSERT INTO t(name) VALUES (?), (?)");
  const sqlite3vb_value names[2] = {{SQLITE3VB_CELL_TEXT, 1, {0}},
                                    {SQLITE3VB_CELL_NULL, 0, {0}}};
  sqlite3vb_value with_text[2] = {names[0], names[1]};
  with_text[0].u.data = "x";
  EXPECT_EQ(
      Ext().step(insert, 2, with_text, 0, nullptr, &columns, &changes, &err),
      101);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(columns, 0);
  Ext().finalize(insert);
  Ext().finalize(statement);
}

TEST_F(StatementTest, StepAndColumnsRefuseWhatTheyCannotAnswer) {
  sqlite3vb_value row[1] = {};
  int32_t columns = -1;
  char* err = nullptr;
  EXPECT_EQ(Ext().step(0, 0, nullptr, 1, row, &columns, nullptr, &err),
            SQLITE_MISUSE);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "no prepared statement for this handle");
  PlatformFree(err);
  err = nullptr;
  // A failure part way resets the statement and names SQLite's message.
  const int32_t statement = Prepare(
      "SELECT CASE WHEN value = 2 THEN abs(-9223372036854775807 - 1) ELSE "
      "value END FROM json_each('[1, 2, 3]')");
  EXPECT_EQ(Ext().step(statement, 0, nullptr, 1, row, &columns, nullptr, &err),
            100);
  EXPECT_NE(Ext().step(statement, 0, nullptr, 1, row, &columns, nullptr, &err),
            100);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "integer overflow");
  PlatformFree(err);
  err = nullptr;
  EXPECT_EQ(Ext().step(statement, 0, nullptr, 1, row, &columns, nullptr, &err),
            100);
  EXPECT_EQ(row[0].u.integer, 1);

  Run("CREATE TABLE typed(d DATETIME, v VARCHAR(20), n)");
  const int32_t typed = Prepare("SELECT d, v, n, d || v AS e FROM typed");
  EXPECT_EQ(Ext().column_count(typed), 4);
  EXPECT_EQ(Ext().column_count(0), -1);
  const char* const expected[][2] = {
      {"d", "DATETIME"}, {"v", "VARCHAR(20)"}, {"n", nullptr}, {"e", nullptr}};
  for (int32_t c = 0; c < 4; ++c) {
    char* text = nullptr;
    ASSERT_EQ(Ext().column_name(typed, c, &text), 0);
    EXPECT_STREQ(text, expected[c][0]);
    PlatformFree(text);
    text = reinterpret_cast<char*>(1);
    ASSERT_EQ(Ext().column_decltype(typed, c, &text), 0);
    if (expected[c][1] == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      EXPECT_STREQ(text, expected[c][1]);
    }
    PlatformFree(text);
  }
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(Ext().column_name(typed, 4, &text), SQLITE_RANGE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Ext().column_decltype(typed, -1, &text), SQLITE_RANGE);
  EXPECT_EQ(Ext().column_name(0, 0, &text), SQLITE_MISUSE);
  EXPECT_EQ(Ext().column_name(typed, 0, nullptr), SQLITE_MISUSE);
  Ext().finalize(typed);
  Ext().finalize(statement);
}

}  // namespace
