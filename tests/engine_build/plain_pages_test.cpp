// A plain file written by the engine (compiled from the cipher amalgamation)
// holds the same bytes as one the official SQLite build writes for the same
// statements: without a key the cipher code leaves the pages alone. The
// only bytes that differ are the header's "SQLite version number of the
// last writer" (offset 96, four bytes), since the two builds are different
// SQLite releases.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/engine_fixture.h"

namespace quintera {
namespace {

// Every kind of page: table and index B-trees, overflow pages, free pages
// after a delete, the shadow tables of FTS5 and R*Tree, and a VACUUM.
const char* const kStatements[] = {
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, v REAL, b BLOB)",
    "CREATE INDEX t_name ON t(name)",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
    " WHERE i < 1200) INSERT INTO t(name, v, b) SELECT 'name ' || i,"
    " i * 0.25, zeroblob(i % 7 * 1500) FROM n",
    "DELETE FROM t WHERE id % 3 = 0",
    "CREATE VIRTUAL TABLE f USING fts5(body)",
    "INSERT INTO f SELECT name || ' words of the body' FROM t",
    "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)",
    "INSERT INTO r SELECT id, id, id + 1 FROM t WHERE id < 500",
    "UPDATE t SET name = upper(name) WHERE id % 5 = 0",
};

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files' sizes and the offsets of their first differing bytes (up to
// 8), or "same".
std::string Differences(const std::string& a, const std::string& b) {
  std::string out;
  if (a.size() != b.size()) {
    out += "sizes " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + "; ";
  }
  int shown = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()) && shown < 8; ++i) {
    if (a[i] != b[i]) {
      out += std::to_string(i) + " ";
      ++shown;
    }
  }
  return out.empty() ? "same" : out;
}

// The statements through the official build, opened as the engine opens
// its files.
void WriteWithReference(const std::filesystem::path& file, bool vacuum) {
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(file.string().c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  for (const char* sql : kStatements) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
  }
  if (vacuum) {
    ASSERT_EQ(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(db);
}

void WriteWithEngine(const testing::TempDir& dir, StringView name,
                     std::filesystem::path& file, bool vacuum) {
  database db;
  ASSERT_EQ(db.CreateDataBase(dir.Folder(), name), kTrue);
  file = std::filesystem::path(db.DataBasePath());
  for (const char* sql : kStatements) {
    db.Execute(Utf8ToUtf16(sql));
  }
  if (vacuum) db.Execute(u"VACUUM");
  db.CloseDataBase();
}

class PlainPages : public ::testing::TestWithParam<bool> {};

TEST_P(PlainPages, SameBytesAsTheOfficialBuild) {
  testing::TempDir dir;
  std::filesystem::path ours;
  ASSERT_NO_FATAL_FAILURE(WriteWithEngine(dir, u"ours", ours, GetParam()));
  const std::filesystem::path reference = dir.File(u"reference.db");
  ASSERT_NO_FATAL_FAILURE(WriteWithReference(reference, GetParam()));

  std::string a = Bytes(ours);
  std::string b = Bytes(reference);
  ASSERT_GT(a.size(), 100u);
  ASSERT_GT(b.size(), 100u);
  // The version numbers of the two writers: 3.53.4 against 3.53.2.
  EXPECT_EQ(a.substr(96, 4), std::string("\x00\x2e\x95\xcc", 4));
  EXPECT_EQ(b.substr(96, 4), std::string("\x00\x2e\x95\xca", 4));
  a.replace(96, 4, 4, '\0');
  b.replace(96, 4, 4, '\0');
  EXPECT_EQ(Differences(a, b), "same");
}

INSTANTIATE_TEST_SUITE_P(Writes, PlainPages, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& vacuum) {
                           return vacuum.param ? "ThenVacuum" : "Direct";
                         });

}  // namespace
}  // namespace quintera
