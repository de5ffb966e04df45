// Copies and moves of every handle, what each keeps alive, and the types'
// properties the layer relies on (checked at compile time).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "cpp/layer_fixture.h"

namespace quintera::testing {
namespace {

// Guards end in the scope that made them.
static_assert(!std::is_copy_constructible_v<Transaction>);
static_assert(!std::is_move_constructible_v<Transaction>);
static_assert(!std::is_copy_assignable_v<Transaction>);
static_assert(!std::is_copy_constructible_v<Savepoint>);
static_assert(!std::is_move_constructible_v<Savepoint>);
static_assert(std::is_nothrow_destructible_v<Transaction>);
static_assert(std::is_nothrow_destructible_v<Savepoint>);
static_assert(!std::is_default_constructible_v<Transaction>);
// Handles copy and move without throwing.
static_assert(std::is_nothrow_move_constructible_v<Database>);
static_assert(std::is_nothrow_move_constructible_v<Statement>);
static_assert(std::is_nothrow_move_constructible_v<Rows>);
static_assert(std::is_nothrow_copy_constructible_v<Database>);
// Cells convert to nothing implicitly; Error is a std::runtime_error.
static_assert(!std::is_convertible_v<Cell, int64_t>);
static_assert(!std::is_convertible_v<Cell, std::string>);
static_assert(std::is_base_of_v<std::runtime_error, Error>);
// Bind takes what it names and nothing else: no pointers, characters or
// enumerations turned into integers or booleans.
template <class T>
concept Bindable = requires(Statement s, T v) {
  s.Bind(1, v);
};
static_assert(Bindable<int> && Bindable<int64_t> && Bindable<uint8_t> &&
              Bindable<bool> && Bindable<double> && Bindable<const char*> &&
              Bindable<std::string> && Bindable<std::u16string_view> &&
              Bindable<std::nullptr_t> && Bindable<std::vector<uint8_t>>);
static_assert(!Bindable<int*> && !Bindable<const void*> && !Bindable<char> &&
              !Bindable<char16_t> && !Bindable<std::byte> &&
              !Bindable<Cell::Kind>);

class HandlesTest : public LayerTest {};

TEST_F(HandlesTest, DatabaseCopiesShareTheConnectionAndMovesEmptyTheSource) {
  Database copy = db_;
  copy.Execute("CREATE TABLE t(x)");
  db_.Execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(copy.Query("SELECT count(*) FROM t").At(0)[0].Int64(), 1);
  EXPECT_EQ(&copy.Core(), &db_.Core());

  Database moved = std::move(copy);
  EXPECT_FALSE(copy.IsOpen());  // NOLINT(bugprone-use-after-move)
  const Error empty = ThrownBy([&] { copy.Execute("SELECT 1"); });
  EXPECT_EQ(empty.Number(), 91);
  EXPECT_EQ(empty.Source(), "Database");
  EXPECT_EQ(ThrownBy([&] { copy.Query("SELECT 1"); }).Number(), 91);
  EXPECT_EQ(ThrownBy([&] { Transaction t(copy); }).Number(), 91);
  EXPECT_TRUE(moved.IsOpen());

  // Assigning over a handle drops only that handle's share.
  moved = Database();
  EXPECT_TRUE(db_.IsOpen());
  // Closing through one handle closes the connection they share.
  Database other = db_;
  other.Close();
  EXPECT_FALSE(db_.IsOpen());
}

TEST_F(HandlesTest, StatementsShareTheirBindingsAndKeepTheirDatabaseAlive) {
  const std::string path = PathOf("alive.db");
  Statement insert;
  {
    Database db = Database::Open(path);
    db.Execute("CREATE TABLE t(x)");
    insert = db.Prepare("INSERT INTO t VALUES (?)");
  }  // the last Database handle goes; the statement still holds it
  insert.Bind(1, 5);
  EXPECT_EQ(insert.Exec(), 1);
  Statement copy = insert;
  copy.Bind(1, 6);  // shared: the next run of either binds 6
  insert.Exec();
  Statement moved = std::move(copy);
  EXPECT_EQ(ThrownBy([&] { copy.Exec(); }).Number(), 91);  // NOLINT
  moved.Exec();
  EXPECT_EQ(ThrownBy([&] { Statement().Step(); }).Number(), 91);

  Database db = Database::Open(path);
  Rows rows = db.Query("SELECT x FROM t ORDER BY rowid");
  std::vector<int64_t> seen;
  for (const Row& row : rows) seen.push_back(row[0].Int64());
  EXPECT_EQ(seen, (std::vector<int64_t>{5, 6, 6}));
}

TEST_F(HandlesTest, RowsAndCellsOutliveTheirDatabase) {
  Rows rows;
  Cell cell;
  {
    Database db = Database::Open(PathOf("gone.db"));
    rows = db.Query("SELECT 'kept' AS t, 3 AS n");
    cell = rows.At(0)["t"];
    db.Close();
  }
  EXPECT_EQ(rows.At(0)["n"].Int64(), 3);
  EXPECT_EQ(cell.Text(), "kept");
  Rows moved = std::move(rows);
  EXPECT_EQ(moved.At(0)["t"].Text(), "kept");
  Cell copy = cell;
  EXPECT_EQ(copy.Text(), "kept");
  // A row outlives the Rows it came from, a temporary too.
  const Row row =
      Database::Open(PathOf("gone.db")).Query("SELECT 7 AS n").At(0);
  EXPECT_EQ(row["n"].Int64(), 7);
}

TEST_F(HandlesTest, AStatementOfAClosedOrReopenedDatabaseSaysSo) {
  db_.Execute("CREATE TABLE t(x)");
  Statement s = db_.Prepare("SELECT x FROM t");
  db_.Close();
  EXPECT_EQ(ThrownBy([&] { s.Query(); }).Number(), -9994);
  db_.Core().OpenDataBase();
  EXPECT_EQ(ThrownBy([&] { s.Step(); }).Number(), -9994);
  EXPECT_EQ(db_.Prepare("SELECT x FROM t").Query().Count(), 0);
}

}  // namespace
}  // namespace quintera::testing
