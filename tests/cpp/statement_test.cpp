// Statement: binding every type and reading it back, parameters by
// position and name, Step's runs, Exec's counts and row ids.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cpp/layer_fixture.h"

namespace quintera::testing {
namespace {

using namespace std::string_literals;

// Binds values to prepared statements and checks what SQLite stored or returned. Parameters count
// from 1 and columns from 0. A statement is run in three ways: Exec for its count of changes,
// Query for all rows at once, and Step for one row at a time, read through Column. The tests reuse
// one Statement over several runs, so they also show that bindings outlast a run and can be
// replaced before the next. Refusals are checked by the number of the Error that ThrownBy returns.
class StatementTest : public LayerTest {
 protected:
  void SetUp() override { db_.Execute("CREATE TABLE t(i INTEGER, r REAL, x)"); }
};

TEST_F(StatementTest, IntegersOfEveryRangeRoundTripAsIntegers) {
  // The values sit on and just past the limits where a narrower type would lose them. (1 << 53) +
  // 1 is the first integer a double cannot hold: passed through one, 9007199254740993 would come
  // back as 9007199254740992.
  const int64_t values[] = {0,
                            -1,
                            std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(),
                            int64_t{std::numeric_limits<int32_t>::max()} + 1,
                            922337203685477,
                            -922337203685477,
                            922337203685478,
                            -922337203685478,
                            (int64_t{1} << 53) + 1,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  // Into the column without affinity: what is stored is what was bound.
  Statement insert = db_.Prepare("INSERT INTO t(x) VALUES (?)");
  for (int64_t v : values) {
    // No Reset is needed between runs: Exec leaves the statement ready for the next Bind.
    insert.Bind(1, v);
    EXPECT_EQ(insert.Exec(), 1);
  }
  // typeof() shows the storage class, so a value stored as a real is caught even where its number
  // still compares equal.
  Rows rows = db_.Query("SELECT x AS i, typeof(x) AS k FROM t ORDER BY rowid");
  ASSERT_EQ(rows.Count(), int64_t(std::size(values)));
  int64_t at = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(row["i"].Int64(), values[at]);
    EXPECT_EQ(row["k"].Text(), "integer") << values[at];
    ++at;
  }
}

TEST_F(StatementTest, EveryValueTypeRoundTripsThroughAColumnWithoutAffinity) {
  Statement insert = db_.Prepare("INSERT INTO t(x) VALUES (?)");
  const std::vector<uint8_t> bytes = {0x00, 0xff, 0x00, 0x7f};
  const std::byte raw[] = {std::byte{1}, std::byte{0}, std::byte{2}};
  insert.Bind(1, 7);
  insert.Exec();
  insert.Bind(1, short{-3});
  insert.Exec();
  insert.Bind(1, uint64_t{5});
  insert.Exec();
  // SQLite has no boolean type; true is stored as the integer 1, which row 3 checks below.
  insert.Bind(1, true);
  insert.Exec();
  insert.Bind(1, 0.1);
  insert.Exec();
  // 2.5 is exact as a float, so widening it to double changes nothing; 0.1f would not compare
  // equal to 0.1.
  insert.Bind(1, 2.5f);
  insert.Exec();
  insert.Bind(1, "plain");
  insert.Exec();
  insert.Bind(1, std::string("with\0nul", 8));
  insert.Exec();
  insert.Bind(1, u"Ωμέγα");
  insert.Exec();
  insert.Bind(1, bytes);
  insert.Exec();
  insert.Bind(1, std::span<const std::byte>(raw));
  insert.Exec();
  insert.Bind(1, nullptr);
  insert.Exec();

  Rows rows = db_.Query("SELECT x, typeof(x) AS k FROM t ORDER BY rowid");
  ASSERT_EQ(rows.Count(), 12);
  // Rows are in insertion order, so row(i) is the value of the Bind numbered i from 0 above; a new
  // Bind in the middle shifts the numbers after it.
  auto row = [&](int64_t i) { return rows.At(i); };
  EXPECT_EQ(row(0)["x"].Int64(), 7);
  EXPECT_EQ(row(1)["x"].Int64(), -3);
  EXPECT_EQ(row(2)["x"].Int64(), 5);
  EXPECT_EQ(row(3)["x"].Int64(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(row(i)["k"].Text(), "integer");
  EXPECT_EQ(row(4)["x"].Double(), 0.1);
  EXPECT_EQ(row(5)["x"].Double(), 2.5);
  EXPECT_EQ(row(4)["k"].Text(), "real");
  EXPECT_EQ(row(6)["x"].Text(), "plain");
  EXPECT_EQ(row(7)["x"].Text(), std::string("with\0nul", 8));
  EXPECT_EQ(row(8)["x"].Text(), "Ωμέγα");
  EXPECT_EQ(row(8)["k"].Text(), "text");
  // The blob starts with a zero byte and has another inside, so its length must come from the
  // container and not from a terminator.
  EXPECT_EQ(row(9)["x"].Bytes(), bytes);
  EXPECT_EQ(row(10)["x"].Bytes(), (std::vector<uint8_t>{1, 0, 2}));
  EXPECT_EQ(row(9)["k"].Text(), "blob");
  EXPECT_TRUE(row(11)["x"].IsNull());
  EXPECT_EQ(row(11)["k"].Text(), "null");
}

TEST_F(StatementTest, ParametersByPositionAndByNameWithOrWithoutPrefix) {
  // SQLite numbers the parameters in order of appearance, :a 1, @b 2 and $c 3, and ?4 names its
  // own number, so the count is 4.
  Statement s = db_.Prepare("SELECT :a AS a, @b AS b, $c AS c, ?4 AS d");
  EXPECT_EQ(s.ParameterCount(), 4);
  s.Bind(":a", 1);
  // Without a prefix the name still finds @b.
  s.Bind("b", "two");
  s.Bind(u"$c", 3.5);
  s.Bind(4, int64_t{1} << 40);
  const Row row = s.Query().At(0);
  EXPECT_EQ(row["a"].Int64(), 1);
  EXPECT_EQ(row["b"].Text(), "two");
  EXPECT_EQ(row["c"].Double(), 3.5);
  EXPECT_EQ(row["d"].Int64(), int64_t{1} << 40);

  struct Refusal {
    const char* what;
    std::function<void()> call;
    int32_t number;
  };
  // The valid positions are 1 to 4. The last entry aims at position 1, where :a already holds 1,
  // so the query after the loop would show a value that was overwritten before the refusal.
  const Refusal refusals[] = {
      {"position 0", [&] { s.Bind(0, 1); }, 9},
      {"position beyond the count", [&] { s.Bind(5, 1); }, 9},
      {"negative position", [&] { s.Bind(-1, 1); }, 9},
      {"unknown name", [&] { s.Bind(":nope", 1); }, 5},
      {"unsigned beyond int64",
       [&] { s.Bind(1, std::numeric_limits<uint64_t>::max()); }, 6},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(ThrownBy(r.call).Number(), r.number) << r.what;
  }
  // A refused write leaves what was bound.
  EXPECT_EQ(s.Query().At(0)["a"].Int64(), 1);

  // UTF-8 names of every length around the one a variant holds in place,
  // ASCII or not, each finding its own parameter.
  Statement n = db_.Prepare(
      "SELECT :abcd AS a, :abcde AS b, :abcdef AS c, :\u00e9t\u00e9 AS d, "
      ":\u00e9t\u00e9s AS e, :a_long_parameter_name AS f");
  const char* const kNames[] = {":abcd",           ":abcde",
                                ":abcdef",         ":\u00e9t\u00e9",
                                ":\u00e9t\u00e9s", ":a_long_parameter_name"};
  // The values differ, so a name that found another's parameter would show in the loop below.
  for (int i = 0; i < 6; ++i) n.Bind(kNames[i], 10 + i);
  const Row named = n.Query().At(0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(named[i].Int64(), 10 + i) << kNames[i];
  }
}

TEST_F(StatementTest, StepWalksOneRunAndTheNextStepRunsAgain) {
  db_.Execute("INSERT INTO t(i) VALUES (1), (2), (3)");
  Statement s = db_.Prepare("SELECT i FROM t WHERE i >= ? ORDER BY i");
  s.Bind(1, 2);
  // Before the first Step there is no current row to read; the same refusal returns once Step has
  // reported the end.
  EXPECT_EQ(ThrownBy([&] { s.Column(0); }).Number(), 9);
  std::vector<int64_t> seen;
  while (s.Step()) seen.push_back(s.Column("i").Int64());
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(s.ColumnCount(), 1);
  EXPECT_EQ(s.ColumnName(0), "i");
  EXPECT_EQ(ThrownBy([&] { s.Column(0); }).Number(), 9);

  // A new run sees the new bindings and the new rows.
  db_.Execute("INSERT INTO t(i) VALUES (0)");
  // The finished run needs no Reset before new values are bound.
  s.Bind(1, 0);
  seen.clear();
  while (s.Step()) seen.push_back(s.Column(0).Int64());
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2, 3}));

  // Reset abandons a run half-way.
  ASSERT_TRUE(s.Step());
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Column(0).Int64(), 1);
  s.Reset();
  ASSERT_TRUE(s.Step());
  // Without the Reset this Step would have gone on to 2. The binding survives it: were it NULL, i
  // >= ? would match nothing and Step would return false.
  EXPECT_EQ(s.Column(0).Int64(), 0);
}

TEST_F(StatementTest, ExecCountsChangesAndKnowsTheLastRowId) {
  // An INTEGER PRIMARY KEY is the rowid itself in SQLite, so the id bound below is what
  // LastInsertRowId must report, here beyond 32 bits.
  db_.Execute("CREATE TABLE k(id INTEGER PRIMARY KEY, v)");
  Statement insert = db_.Prepare("INSERT INTO k(id, v) VALUES (?, ?)");
  insert.Bind(1, int64_t{1} << 40);
  insert.Bind(2, "a");
  EXPECT_EQ(insert.Exec(), 1);
  EXPECT_EQ(insert.Changes(), 1);
  EXPECT_EQ(insert.LastInsertRowId(), int64_t{1} << 40);
  EXPECT_EQ(db_.LastInsertRowId(), int64_t{1} << 40);
  // Parameter 2 is not bound again and keeps "a" from the first run.
  insert.Bind(1, std::numeric_limits<int64_t>::max());
  insert.Exec();
  EXPECT_EQ(insert.LastInsertRowId(), std::numeric_limits<int64_t>::max());

  EXPECT_EQ(db_.Execute("UPDATE k SET v = 'b'"), 2);
  // Emptying the table here also leaves the NULL row inserted below as the one row the final count
  // can find.
  EXPECT_EQ(db_.Prepare("DELETE FROM k").Exec(), 2);
  EXPECT_EQ(insert.Sql(), "INSERT INTO k(id, v) VALUES (?, ?)");

  // Cleared, both are NULL: the row gets a rowid of its own.
  insert.ClearBindings();
  EXPECT_EQ(insert.Exec(), 1);
  EXPECT_EQ(
      db_.Query("SELECT count(*) FROM k WHERE v IS NULL").At(0)[0].Int64(), 1);
}

TEST_F(StatementTest, EngineFailuresArriveAsErrorsWithTheEnginesText) {
  // Prepare itself fails, before anything is run, and the engine's message names the missing
  // table.
  const Error compile = ThrownBy([&] { db_.Prepare("SELECT * FROM nowhere"); });
  EXPECT_EQ(compile.Number(), -9995);
  EXPECT_NE(compile.Description().find("nowhere"), std::string::npos);
  // A second statement in the text is refused with a number of its own, apart from the engine's
  // failures.
  EXPECT_EQ(ThrownBy([&] { db_.Prepare("SELECT 1; SELECT 2"); }).Number(),
            -9993);
  const Error run =
      ThrownBy([&] { db_.Execute("INSERT INTO nowhere VALUES (1)"); });
  EXPECT_EQ(run.Number(), -9995);
  EXPECT_EQ(run.Source(), "database");
}

}  // namespace
}  // namespace quintera::testing
