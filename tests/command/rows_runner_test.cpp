// The rows runner on its own, with chunks of a few rows so that a handful
// of rows reaches every edge: each row runs once and in order across the
// chunks; the row a failure names (the engine's, a value that cannot be
// bound, the COMMIT's) and that nothing of the call stays; the savepoint
// inside the caller's transaction; and how an array's shape is read.
#include "quintera/command/rows_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintera/command/parameter_slots.h"
#include "quintera/common/conversions.h"
#include "quintera/database/connection.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/database_peer.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;

class RowsRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.CreateDataBase(dir_.Folder(), u"runner"), kTrue);
    db_.Execute(u"CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
    statement_ = Prepare("INSERT INTO t(id, v) VALUES (?, ?)");
    slots_.Reset(2);
  }
  void TearDown() override {
    for (Long s : prepared_) Connection().engine.statement_finalize(s);
  }

  quintera::Connection& Connection() {
    return DatabaseTestPeer::ConnectionOf(db_);
  }
  Long Prepare(const std::string& sql) {
    Long statement = 0;
    String error;
    EXPECT_EQ(Connection().engine.statement_prepare(Connection().Handle(), sql,
                                                    statement, error),
              0)
        << testing::U8(error);
    prepared_.push_back(statement);
    return statement;
  }

  // The first cell of `sql` on the runner's own connection.
  std::string Cell(StringView sql) {
    resultset rs;
    db_.Execute(sql, &rs);
    rs.MoveFirst();
    return testing::U8(ToText(rs.Value(Variant::Long(0))));
  }
  std::string Ids() {
    return Cell(u"SELECT coalesce(group_concat(id, ','), '') FROM t");
  }
  bool InsideTransaction() {
    return Connection().engine.autocommit(Connection().Handle()) == 0;
  }

  // Runs `grid` with a runner of `chunk` rows.
  RowsRunner::Outcome Run(int64_t chunk, const RowsGrid& grid,
                          Long* error_line = nullptr) {
    RowsRunner runner(chunk);
    return runner.Run(Connection(), statement_, grid, slots_, error_line);
  }

  testing::TempDir dir_;
  database db_;
  Long statement_ = 0;
  std::vector<Long> prepared_;
  ParameterSlots slots_;
};

// `count` rows (id, text) with ids 1, 2, ..., rows counted from `lower`.
VariantArray IdRows(Long lower, Long count) {
  VariantArray array({Bound{lower, lower + count - 1}, Bound{0, 1}});
  for (Long r = 0; r < count; ++r) {
    array.Cells()[size_t(2 * r)] = Variant::Long(r + 1);
    array.Cells()[size_t(2 * r + 1)] = Variant::String(u"row");
  }
  return array;
}

std::string IdList(Long count) {
  std::string ids;
  for (Long k = 1; k <= count; ++k) {
    ids += (k > 1 ? "," : "") + std::to_string(k);
  }
  return ids;
}

TEST_F(RowsRunnerTest, EveryRowRunsOnceInOrderAcrossTheChunks) {
  const struct {
    Long rows;
    int64_t chunk;
  } cases[] = {{1, 3}, {3, 3}, {4, 3}, {7, 3}, {7, 1}, {5, 256}, {600, 256}};
  for (const auto& c : cases) {
    db_.Execute(u"DELETE FROM t");
    slots_.MarkSent();
    const VariantArray rows = IdRows(1, c.rows);
    const RowsRunner::Outcome outcome =
        Run(c.chunk, RowsGrid::Of(rows, 0, std::nullopt));
    EXPECT_EQ(Ids(), IdList(c.rows)) << c.rows << " in chunks of " << c.chunk;
    EXPECT_EQ(outcome.changes, c.rows) << c.rows << "/" << c.chunk;
    EXPECT_EQ(outcome.rowid, c.rows) << c.rows << "/" << c.chunk;
    EXPECT_FALSE(InsideTransaction()) << c.rows << "/" << c.chunk;
    // The statement now holds the last row: the slots go again next run.
    EXPECT_TRUE(slots_.AnyPending()) << c.rows << "/" << c.chunk;
  }
}

// A row that breaks the key fails with the engine's error, naming that row
// in the rows' own count (from their lower bound); the rows before it, in
// its chunk and in earlier ones, are rolled back with it.
TEST_F(RowsRunnerTest, EngineFailureNamesItsRowAndLeavesNothing) {
  constexpr Long kLower = 5;
  for (Long failing : {1, 2, 3, 5, 6}) {
    VariantArray rows = IdRows(kLower, 7);
    rows.Cells()[size_t(2 * failing)] = Variant::Long(1);  // row 0's id
    Long line = -1;
    const std::string error =
        Outcome([&] { Run(3, RowsGrid::Of(rows, 0, std::nullopt), &line); });
    EXPECT_EQ(error, "-9995 | command | UNIQUE constraint failed: t.id")
        << failing;
    EXPECT_EQ(line, kLower + failing) << failing;
    EXPECT_EQ(Ids(), "") << failing;
    EXPECT_FALSE(InsideTransaction()) << failing;
    EXPECT_EQ(Connection().owed, OwedRollback::kNone) << failing;
  }
}

// A value that cannot be bound fails its own row with its own error, after
// the rows before it ran: an engine failure before it in the same chunk
// comes first, one after it never happens.
TEST_F(RowsRunnerTest, UnbindableValueFailsItsRowAfterTheRowsBeforeIt) {
  const struct {
    const char* name;
    Long unbindable;
    Long duplicate;  // a row repeating row 0's id, or -1
    std::string error;
    Long line;
  } cases[] = {
      {"first row", 0, -1, testing::kTypeMismatch, 0},
      {"mid-chunk", 4, -1, testing::kTypeMismatch, 4},
      {"mid-chunk, a duplicate after it", 4, 5, testing::kTypeMismatch, 4},
      {"mid-chunk, a duplicate before it", 4, 3,
       "-9995 | command | UNIQUE constraint failed: t.id", 3},
      {"first of a chunk", 3, -1, testing::kTypeMismatch, 3},
      {"last row", 6, -1, testing::kTypeMismatch, 6},
  };
  for (const auto& c : cases) {
    VariantArray rows = IdRows(0, 7);
    rows.Cells()[size_t(2 * c.unbindable + 1)] = Variant::Error(1);
    if (c.duplicate >= 0)
      rows.Cells()[size_t(2 * c.duplicate)] = Variant::Long(1);
    Long line = -1;
    const std::string error =
        Outcome([&] { Run(3, RowsGrid::Of(rows, 0, std::nullopt), &line); });
    // The refusal is the command's own, with the platform's number and text.
    std::string expected = c.error;
    if (expected == testing::kTypeMismatch) {
      expected = "13 | command | Type mismatch";
    }
    EXPECT_EQ(error, expected) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(Ids(), "") << c.name;
    EXPECT_FALSE(InsideTransaction()) << c.name;
  }
}

// A COMMIT that fails (a deferred foreign key still broken) names the row
// after the last and rolls every row back.
TEST_F(RowsRunnerTest, FailedCommitNamesTheRowAfterTheLast) {
  db_.Execute(u"PRAGMA foreign_keys=ON");
  db_.Execute(u"CREATE TABLE parent(id INTEGER PRIMARY KEY)");
  db_.Execute(
      u"CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY "
      u"DEFERRED)");
  const Long child = Prepare("INSERT INTO child(p) VALUES (?)");
  VariantArray rows({Bound{10, 14}, Bound{0, 0}});
  for (Variant& cell : rows.Cells()) cell = Variant::Long(99);
  RowsRunner runner(2);
  Long line = -1;
  const std::string error = Outcome([&] {
    runner.Run(Connection(), child, RowsGrid::Of(rows, 0, std::nullopt), slots_,
               &line);
  });
  EXPECT_EQ(error, "-9995 | command | FOREIGN KEY constraint failed");
  EXPECT_EQ(line, 15);
  EXPECT_EQ(Cell(u"SELECT count(*) FROM child"), "0");
  EXPECT_FALSE(InsideTransaction());
}

// Inside the caller's transaction the rows go under a savepoint: on success
// the caller's transaction stays open with them; on failure only this
// call's rows go and the caller's own writes stay, its transaction open.
TEST_F(RowsRunnerTest, InsideTheCallersTransactionOnlyTheRowsRollBack) {
  db_.Execute(u"BEGIN");
  db_.Execute(u"INSERT INTO t(id, v) VALUES (100, 'caller')");
  const VariantArray good = IdRows(0, 4);
  Run(3, RowsGrid::Of(good, 0, std::nullopt));
  EXPECT_TRUE(InsideTransaction());
  EXPECT_EQ(Ids(), "1,2,3,4,100");

  VariantArray bad = IdRows(0, 5);
  for (Long r = 0; r < 5; ++r)
    bad.Cells()[size_t(2 * r)] = Variant::Long(r + 10);
  bad.Cells()[8] = Variant::Long(100);  // row 4 repeats the caller's id
  Long line = -1;
  EXPECT_EQ(Outcome([&] { Run(3, RowsGrid::Of(bad, 0, std::nullopt), &line); }),
            "-9995 | command | UNIQUE constraint failed: t.id");
  EXPECT_EQ(line, 4);
  EXPECT_TRUE(InsideTransaction());
  EXPECT_EQ(Ids(), "1,2,3,4,100");
  db_.Execute(u"COMMIT");
  EXPECT_EQ(Ids(), "1,2,3,4,100");
}

// The array read in either layout, with or without a row count; the cell of
// row r, parameter c in each.
TEST(RowsGridTest, ReadsEitherLayoutAndItsRowCount) {
  // Dimension 1: 2..4 (three), dimension 2: 0..1 (two); cell (i, j) holds
  // 10 * i + j.
  VariantArray array({Bound{2, 4}, Bound{0, 1}});
  for (Long i = 2; i <= 4; ++i) {
    for (Long j = 0; j <= 1; ++j) {
      const Long index[] = {i, j};
      array.At(index) = Variant::Long(10 * i + j);
    }
  }
  const RowsGrid rows = RowsGrid::Of(array, 0, std::nullopt);
  EXPECT_EQ(rows.rows, 3);
  EXPECT_EQ(rows.columns, 2);
  EXPECT_EQ(rows.first_row, 2);
  EXPECT_EQ(rows.At(2, 1), Variant::Long(41));
  EXPECT_EQ(rows.At(1, 0), Variant::Long(30));

  const RowsGrid columns = RowsGrid::Of(array, 1, std::nullopt);
  EXPECT_EQ(columns.rows, 2);
  EXPECT_EQ(columns.columns, 3);
  EXPECT_EQ(columns.first_row, 0);
  EXPECT_EQ(columns.At(1, 0), Variant::Long(21));
  EXPECT_EQ(columns.At(0, 2), Variant::Long(40));

  // A row count takes the first rows; the cells stay where they are.
  const RowsGrid first_rows = RowsGrid::Of(array, 0, 2);
  EXPECT_EQ(first_rows.rows, 2);
  EXPECT_EQ(first_rows.At(1, 1), Variant::Long(31));
  EXPECT_EQ(RowsGrid::Of(array, 0, 0).rows, 0);
  const RowsGrid first_columns = RowsGrid::Of(array, 1, 1);
  EXPECT_EQ(first_columns.rows, 1);
  EXPECT_EQ(first_columns.At(0, 2), Variant::Long(40));
}

TEST(RowsGridTest, RefusesWhatHasNoRowsShape) {
  const VariantArray flat({Bound{0, 2}});
  const VariantArray cube({Bound{0, 1}, Bound{0, 1}, Bound{0, 1}});
  const VariantArray table({Bound{0, 2}, Bound{0, 1}});
  const std::string kOutOfRange = "9 | command | Subscript out of range";
  const struct {
    const char* name;
    const VariantArray* array;
    Long layout;
    std::optional<Long> row_count;
  } cases[] = {
      {"one dimension", &flat, 0, std::nullopt},
      {"three dimensions", &cube, 0, std::nullopt},
      {"layout 2", &table, 2, std::nullopt},
      {"layout -1", &table, -1, std::nullopt},
      {"negative row count", &table, 0, -1},
      {"more rows than the array", &table, 0, 4},
      {"more rows than the columns layout has", &table, 1, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome([&] { RowsGrid::Of(*c.array, c.layout, c.row_count); }),
              kOutOfRange)
        << c.name;
  }
}

}  // namespace
}  // namespace quintera
