// Rows in a range-for: empty and large results, lookups by name and
// number, rows kept past their turn, UTF-8 texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cpp/layer_fixture.h"

namespace quintera::testing {
namespace {

// Runs queries on the fixture's db_, a database file in a temporary directory, and reads the
// results back through Rows, Row and cells. Tests fill tables or select constants, then compare
// what the range-for, At, and lookups by name or number return. Refused calls go through ThrownBy,
// which hands back the Error so its number can be checked: 5 for an unknown column name, 9 for a
// row or column number out of range.
class RowsTest : public LayerTest {};

TEST_F(RowsTest, AnEmptyResultRunsNoIterationButKnowsItsColumns) {
  db_.Execute("CREATE TABLE t(id INTEGER, name TEXT)");
  Rows rows = db_.Query("SELECT id, name FROM t");
  int iterations = 0;
  for (const Row& row : rows) {
    (void)row;
    ++iterations;
  }
  EXPECT_EQ(iterations, 0);
  EXPECT_TRUE(rows.Empty());
  EXPECT_EQ(rows.Count(), 0);
  EXPECT_EQ(rows.begin(), rows.end());
  EXPECT_EQ(rows.ColumnCount(), 2);
  EXPECT_EQ(rows.ColumnName(1), "name");
  EXPECT_EQ(ThrownBy([&] { rows.At(0); }).Number(), 9);
  // A statement that returns no columns gives empty Rows too.
  EXPECT_EQ(db_.Query("UPDATE t SET id = 1").Count(), 0);
  // Unlike the empty result above, which still has its two columns, Rows that came from no query
  // have none, yet begin() and end() must still compare equal.
  Rows none;
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.ColumnCount(), 0);
}

TEST_F(RowsTest, ALargeResultIsWalkedWholeAndInOrder) {
  constexpr int64_t kRows = 100000;
  // The recursion starts at 1 and adds 1 while x < kRows: 99999 still passes and yields 100000,
  // which does not, so exactly kRows rows come out.
  Rows rows = db_.Query(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
      "WHERE x < " +
      std::to_string(kRows) +
      ") SELECT x, 'r' || x AS name, x * 0.5 AS half FROM c");
  ASSERT_EQ(rows.Count(), kRows);
  int64_t expected = 1, sum = 0;
  for (const Row& row : rows) {
    // ASSERT rather than EXPECT, so one wrong row ends the test instead of reporting up to 100000
    // failures.
    ASSERT_EQ(row["x"].Int64(), expected);
    ASSERT_EQ(row["name"].Text(), "r" + std::to_string(expected));
    // Halves are exact in binary floating point, so plain equality is enough.
    ASSERT_EQ(row["half"].Double(), double(expected) * 0.5);
    EXPECT_EQ(row.Index(), expected - 1);
    sum += row[0].Int64();
    ++expected;
  }
  EXPECT_EQ(expected, kRows + 1);
  // The sum is 5000050000, more than 32 bits hold, hence the int64_t arithmetic.
  EXPECT_EQ(sum, kRows * (kRows + 1) / 2);
  // A second walk over the same Rows: the loop above has not used them up.
  EXPECT_EQ(std::distance(rows.begin(), rows.end()), kRows);
}

TEST_F(RowsTest, ColumnsAreFoundInAnyOrderAndSpelling) {
  Rows rows = db_.Query(
      "SELECT 1 AS id, 'a' AS name, 2.5 AS price, 4 AS qty, 'ж' AS Жук");
  const Row row = rows.At(0);
  // Out of the usual order, repeated, and in another letter case: each
  // lookup finds its own column.
  EXPECT_EQ(row["qty"].Int64(), 4);
  EXPECT_EQ(row["id"].Int64(), 1);
  EXPECT_EQ(row["id"].Int64(), 1);
  EXPECT_EQ(row["price"].Double(), 2.5);
  EXPECT_EQ(row["name"].Text(), "a");
  EXPECT_EQ(row["NAME"].Text(), "a");
  EXPECT_EQ(row["Qty"].Int64(), 4);
  // The column is named with a capital Ж, so ignoring case has to work beyond ASCII.
  EXPECT_EQ(row["жук"].Text(), "ж");
  EXPECT_EQ(row[u"PRICE"].Double(), 2.5);
  EXPECT_EQ(rows.ColumnIndex("price"), 2);
  // The name comes back in the spelling of the query, whatever case the lookups used.
  EXPECT_EQ(rows.ColumnName(4), "Жук");
  EXPECT_EQ(row.ColumnCount(), 5);

  const Error unknown = ThrownBy([&] { row["nope"]; });
  EXPECT_EQ(unknown.Number(), 5);
  EXPECT_NE(unknown.Description().find("nope"), std::string::npos);
  // Five columns are numbered 0 to 4, so 5 is the first number past the end.
  EXPECT_EQ(ThrownBy([&] { row[5]; }).Number(), 9);
  EXPECT_EQ(ThrownBy([&] { row[-1]; }).Number(), 9);
  EXPECT_EQ(ThrownBy([&] { rows.ColumnName(5); }).Number(), 9);
}

TEST_F(RowsTest, RowsKeptFromEarlierTurnsStillReadTheirOwnCells) {
  Rows rows =
      db_.Query("SELECT 10 AS v UNION ALL SELECT 20 UNION ALL SELECT 30");
  std::vector<Row> kept(rows.begin(), rows.end());
  ASSERT_EQ(kept.size(), 3u);
  // Reading the last row first would show up Rows that share one moving position.
  EXPECT_EQ(kept[2]["v"].Int64(), 30);
  EXPECT_EQ(kept[0]["v"].Int64(), 10);
  EXPECT_EQ(kept[1][0].Int64(), 20);
  // A copy of the Rows walks the same rows.
  Rows copy = rows;
  EXPECT_EQ((*std::next(copy.begin(), 2))["v"].Int64(), 30);
  EXPECT_EQ(rows.At(0)["v"].Int64(), 10);
}

TEST_F(RowsTest, Utf8TextsKeepNonLatinCharactersAndNul) {
  // Texts with a NUL need their length spelled out: built from the literal alone, "a\0b\0" would
  // end up as "a".
  const std::string texts[] = {"Zoë Ångström",
                               "Ωμέγα",
                               "Жёлтый",
                               "日本語のテキスト",
                               "emoji 😀 and 𝄞",
                               std::string("a\0b\0", 4),
                               std::string("\0", 1),
                               ""};
  db_.Execute("CREATE TABLE u(t TEXT)");
  Statement insert = db_.Prepare("INSERT INTO u VALUES (?)");
  for (const std::string& t : texts) {
    insert.Bind(1, t);
    insert.Exec();
  }
  // The cast makes length() count bytes. On the text itself SQLite counts characters up to the
  // first NUL, which would give 1 instead of 4 for "a\0b\0".
  Rows rows = db_.Query(
      "SELECT t, length(CAST(t AS BLOB)) AS bytes FROM u ORDER BY rowid");
  ASSERT_EQ(rows.Count(), int64_t(std::size(texts)));
  size_t i = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(row["t"].Text(), texts[i]) << i;
    // The engine stores the UTF-8 bytes, NUL included.
    EXPECT_EQ(row["bytes"].Int64(), int64_t(texts[i].size())) << i;
    ++i;
  }
  // Texts in the SQL itself, and in column names.
  const Row row = db_.Query("SELECT 'Привет, мир' AS приветствие").At(0);
  EXPECT_EQ(row["приветствие"].Text(), "Привет, мир");
  EXPECT_EQ(row["приветствие"].Text16(), u"Привет, мир");
}

TEST_F(RowsTest, PathsAreUtf8) {
  const std::string path = PathOf("données-日本.db");
  Database db = Database::Open(path);
  db.Execute("CREATE TABLE t(x)");
  EXPECT_EQ(db.Path(), path);
  // The path is built from UTF-16 because a narrow string would be read in the platform's own
  // encoding, which need not be UTF-8.
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(Utf8ToUtf16(path))));
  Database made = Database::Create(dir_.path().string() + "/", "Ωμέγα");
  EXPECT_TRUE(std::filesystem::exists(
      std::filesystem::path(Utf8ToUtf16(dir_.path().string() + "/Ωμέγα.db"))));
  made.Close();
  EXPECT_EQ(ThrownBy([&] { Database::Create("", "x"); }).Number(), -9999);
}

}  // namespace
}  // namespace quintera::testing
