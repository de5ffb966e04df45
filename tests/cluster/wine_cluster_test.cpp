// The Windows engine library (Winsock) against nodes on this machine's
// loopback, run under Wine by wine_cluster.sh, which starts the nodes and
// names their descriptor in QUINTERA_CLUSTER_DESCRIPTOR. Texts, values of
// every kind, SQLite's error texts and a prepared statement with UTF-16
// texts, each compared with the same call on a local file.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sqlite3vb.h"

namespace {

// Addresses of the engine library's exported functions, typed by decltype from the declarations in
// sqlite3vb.h, which names the functions without linking to them. Engine() fills it once, Call()
// and Prepared() go through it to flatten one outcome into a string, and the test compares the
// strings of two handles.
struct Api {
  decltype(&sqlite3_open) open = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite_get_table) get_table = nullptr;
  decltype(&number_of_rows_from_last_call) rows_from_last_call = nullptr;
  decltype(&sqlite3vb_prepare) prepare = nullptr;
  decltype(&sqlite3vb_execute16) execute16 = nullptr;
  decltype(&sqlite3vb_finalize) finalize = nullptr;
};

// The static is initialised by the first call and shared by the later ones. The library is not
// unloaded, so the pointers stay good until the process ends.
const Api& Engine() {
  static const Api api = [] {
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    // The + 1 keeps the separator, so C:\t\a.exe becomes C:\t\SQLite3VB.dll; with no separator
    // npos + 1 wraps to 0 and the bare name is left.
    path = path.substr(0, path.find_last_of("\\/") + 1) + "SQLite3VB.dll";
    HMODULE lib = LoadLibraryA(path.c_str());
    if (lib == nullptr) std::abort();
    Api a;
    // The target type comes from the field passed in, so the string is the only tie to the export
    // and must name the same function as the field.
    auto bind = [lib](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(
          reinterpret_cast<void*>(GetProcAddress(lib, name)));
    };
    bind(a.open, "sqlite3_open");
    bind(a.close, "sqlite3_close");
    bind(a.get_table, "sqlite_get_table");
    bind(a.rows_from_last_call, "number_of_rows_from_last_call");
    bind(a.prepare, "sqlite3vb_prepare");
    bind(a.execute16, "sqlite3vb_execute16");
    bind(a.finalize, "sqlite3vb_finalize");
    return a;
  }();
  return api;
}

// A call's table, error text and row count, as one comparable text.
std::string Call(int32_t h, const std::string& sql) {
  char* err = nullptr;
  sqlite3vb_table* t = Engine().get_table(h, sql.c_str(), &err);
  // Read straight after get_table, because the count belongs to the last call made.
  std::string out = "counted " + std::to_string(Engine().rows_from_last_call());
  if (err != nullptr) {
    out += " error '" + std::string(err) + "'";
    CoTaskMemFree(err);
  }
  if (t == nullptr) return out + " no table";
  // Text and blob cells hold offsets from the start of this block, so the one CoTaskMemFree below
  // releases the table with its contents, and nothing may point into it afterwards.
  const auto* base = reinterpret_cast<const char*>(t);
  const sqlite3vb_cell* cells = sqlite3vb_cells(t);
  out += " " + std::to_string(t->rows) + "x" + std::to_string(t->columns);
  for (int32_t i = 0; i < t->rows * t->columns; ++i) {
    const sqlite3vb_cell& c = cells[i];
    // The type goes into the text so that an integer 1 and a text '1' do not compare equal.
    out += " [" + std::to_string(c.type) + ":";
    if (c.type == SQLITE3VB_CELL_LONG) out += std::to_string(c.u.integer);
    if (c.type == SQLITE3VB_CELL_DOUBLE) {
      char b[64];
      // Seventeen significant digits tell any two different doubles apart.
      std::snprintf(b, sizeof b, "%.17g", c.u.real);
      out += b;
    }
    if (c.type == SQLITE3VB_CELL_TEXT || c.type == SQLITE3VB_CELL_BLOB) {
      // Built from the stored size, so a zero byte inside a blob such as x'00ff' does not end it.
      out += std::string(base + c.u.offset, c.size);
    }
    out += "]";
  }
  CoTaskMemFree(t);
  return out;
}

// Prepares `sql`, runs it once with `text` as its one parameter and finalizes it. `units` counts
// 16-bit units, not characters or bytes.
std::string Prepared(int32_t h, const std::string& sql, const char16_t* text,
                     uint32_t units) {
  int32_t statement = 0;
  char* err = nullptr;
  const int32_t rc = Engine().prepare(
      h, sql.c_str(), static_cast<int32_t>(sql.size()), &statement, &err);
  std::string out = "prepare " + std::to_string(rc);
  if (err != nullptr) {
    out += " '" + std::string(err) + "'";
    CoTaskMemFree(err);
    // Cleared so that the check after execute16 cannot see the text just freed.
    err = nullptr;
  }
  if (rc != 0) return out;
  sqlite3vb_value v{SQLITE3VB_VALUE_TEXT16, units, {}};
  v.u.data = text;
  // Counts the call leaves unwritten show as -1 in the result.
  int64_t rows = -1;
  int64_t changes = -1;
  int64_t rowid = -1;
  out += " execute " + std::to_string(Engine().execute16(
                           statement, 1, &v, &rows, &changes, &rowid, &err));
  out +=
      " rows " + std::to_string(rows) + " changes " + std::to_string(changes);
  if (err != nullptr) {
    out += " '" + std::string(err) + "'";
    CoTaskMemFree(err);
  }
  Engine().finalize(statement);
  return out;
}

TEST(WineCluster, TheSameOutcomesAsOnALocalFile) {
  const char* descriptor = std::getenv("QUINTERA_CLUSTER_DESCRIPTOR");
  if (descriptor == nullptr) GTEST_SKIP() << "run through wine_cluster.sh";
  // Both databases have to start without a table t, or the first statement would fail on one side
  // only.
  const std::string local_path = std::string(descriptor) + ".local";
  int32_t local = 0;
  int32_t remote = 0;
  ASSERT_EQ(Engine().open(local_path.c_str(), &local), 0);
  ASSERT_EQ(Engine().open(descriptor, &remote), 0);
  // The sign of the handle tells the two kinds apart: positive for a local file, negative for a
  // cluster. Without this check the test could be comparing two local files.
  ASSERT_GT(local, 0);
  ASSERT_LT(remote, 0);
  // The statements build on one another, so their order matters. 2147483648 is one past the 32-bit
  // range, and 9007199254740993 is 2^53 + 1, which a double cannot hold.
  const std::vector<std::string> script = {
      "CREATE TABLE t(a INTEGER PRIMARY KEY, b, c TEXT)",
      "INSERT INTO t(b, c) VALUES (1, 'x'), (2147483648, 'h\xc3\xa9'), (0.5, "
      "NULL), "
      "(x'00ff', ''), (9007199254740993, 'y')",
      "SELECT * FROM t ORDER BY a",
      "SELECT a FROM t; SELECT b FROM t",
      "SELECT * FROM nope",
      "BEGIN; UPDATE t SET b = 0; ROLLBACK",
      "SELECT count(*), sum(a) FROM t",
  };
  for (const std::string& sql : script)
    EXPECT_EQ(Call(remote, sql), Call(local, sql)) << sql;
  // Four units: one for w, one for U+00E9 and a surrogate pair for U+1F600.
  const char16_t wide[] = u"w\u00e9\U0001F600";
  EXPECT_EQ(Prepared(remote, "INSERT INTO t(c) VALUES (?)", wide, 4),
            Prepared(local, "INSERT INTO t(c) VALUES (?)", wide, 4));
  // The highest key is the row just inserted, so this reads the UTF-16 text back as stored.
  EXPECT_EQ(Call(remote, "SELECT c FROM t ORDER BY a DESC LIMIT 1"),
            Call(local, "SELECT c FROM t ORDER BY a DESC LIMIT 1"));
  EXPECT_EQ(Engine().close(remote), 0);
  EXPECT_EQ(Engine().close(local), 0);
}

}  // namespace
