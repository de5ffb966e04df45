// ExecuteRows over many rows: the row a failure names across the chunks
// the rows are run in, rows for a statement without parameters, and the
// caller's transaction ended by the engine under the call's savepoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.CreateDataBase(dir_.Folder(), u"rows"), kTrue);
    path_ = db_.DataBasePath();
  }

  // The first cell of `sql` on a fresh connection (committed rows only).
  std::string Fresh(StringView sql) {
    database other;
    other.OpenDataBase(path_);
    resultset rs;
    other.Execute(sql, &rs);
    rs.MoveFirst();
    return testing::U8(ToText(rs.Value(Variant::Long(0))));
  }

  testing::TempDir dir_;
  database db_;
  String path_;
};

// Rows (id, text) from `lower`, ids 1, 2, ...; the row `failing` (an index
// from 0) breaks the unique id or holds a value that cannot be bound.
Variant IdRows(Long lower, Long count, Long failing, bool unbindable) {
  VariantArray array({Bound{lower, lower + count - 1}, Bound{0, 1}});
  for (Long r = 0; r < count; ++r) {
    array.Cells()[size_t(2 * r)] = Variant::Long(r == failing ? 1 : r + 1);
    array.Cells()[size_t(2 * r + 1)] = Variant::String(u"row text");
  }
  if (unbindable) {
    array.Cells()[size_t(2 * failing)] = Variant::Long(failing + 1);
    array.Cells()[size_t(2 * failing + 1)] =
        Variant::Object(MakeRef<resultset>());
  }
  return Variant::Array(std::move(array));
}

// ErrorLine is the failing row's own index wherever the row falls among
// the 256-row chunks, and nothing of the call stays in the file.
TEST_F(RowsTest, ErrorLineIsTheFailingRowAcrossChunks) {
  db_.Execute(u"CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT)");
  command cmd;
  cmd.Prepare(&db_, u"INSERT INTO k(id, name) VALUES (?, ?)");
  const struct {
    Long lower;
    Long count;
    Long failing;
  } cases[] = {{0, 700, 280}, {0, 700, 255}, {0, 700, 256}, {0, 700, 511},
               {0, 700, 512}, {0, 700, 699}, {1, 700, 280}, {-7, 300, 290}};
  for (const auto& c : cases) {
    for (const bool unbindable : {false, true}) {
      SCOPED_TRACE(std::to_string(c.lower) + " " + std::to_string(c.failing) +
                   (unbindable ? " unbindable" : " duplicate"));
      Long error_line = -99;
      Long lines = -99;
      EXPECT_EQ(
          Outcome([&] {
            cmd.ExecuteRows(IdRows(c.lower, c.count, c.failing, unbindable),
                            &error_line, &lines);
          }),
          unbindable ? "13 | command | Type mismatch"
                     : "-9995 | command | UNIQUE constraint failed: k.id");
      EXPECT_EQ(error_line, c.lower + c.failing);
      EXPECT_EQ(lines, -99);
      EXPECT_EQ(Fresh(u"SELECT count(*) FROM k"), "0");
    }
  }
}

// A statement without parameters takes rows of no columns and runs once
// per row.
TEST_F(RowsTest, RowsWithoutColumnsRunTheStatementOncePerRow) {
  db_.Execute(u"CREATE TABLE n(v)");
  command cmd;
  cmd.Prepare(&db_, u"INSERT INTO n(v) VALUES (1)");
  for (const Long count : {1, 255, 256, 1000}) {
    SCOPED_TRACE(count);
    db_.Execute(u"DELETE FROM n");
    VariantArray array({Bound{0, count - 1}, Bound{0, -1}});
    Long lines = -1;
    EXPECT_EQ(
        cmd.ExecuteRows(Variant::Array(std::move(array)), nullptr, &lines),
        kTrue);
    EXPECT_EQ(lines, count);
    EXPECT_EQ(cmd.Changes(), count);
    EXPECT_EQ(Fresh(u"SELECT count(*) FROM n"), std::to_string(count));
  }
}

// A full disk under the call's savepoint makes the engine roll back the
// caller's whole transaction: the error says so, keeping its number and the
// engine's text. In a transaction of the call's own, the text is the
// engine's alone.
TEST_F(RowsTest, SaysWhenTheEngineRolledBackTheCallersTransaction) {
  db_.Execute(u"CREATE TABLE big(v TEXT)");
  db_.Execute(u"CREATE TABLE kept(v)");
  db_.Execute(u"INSERT INTO kept VALUES ('before')");
  resultset rs;
  db_.Execute(u"PRAGMA page_count", &rs);
  rs.MoveFirst();
  const Long pages = ToLong(rs.Value(Variant::Long(0)));
  db_.Execute(u"PRAGMA max_page_count = " + Widen(std::to_string(pages + 20)));
  command cmd;
  cmd.Prepare(&db_, u"INSERT INTO big(v) VALUES (?)");
  VariantArray array({Bound{0, 299}, Bound{0, 0}});
  for (Variant& cell : array.Cells())
    cell = Variant::String(String(3000, u'x'));
  const Variant rows = Variant::Array(std::move(array));

  Long error_line = -1;
  EXPECT_EQ(Outcome([&] { cmd.ExecuteRows(rows, &error_line); }),
            "-9995 | command | database or disk is full");
  EXPECT_GT(error_line, 0);

  db_.Execute(u"BEGIN");
  db_.Execute(u"INSERT INTO kept VALUES ('inside')");
  error_line = -1;
  EXPECT_EQ(Outcome([&] { cmd.ExecuteRows(rows, &error_line); }),
            "-9995 | command | database or disk is full. The caller's "
            "transaction was rolled back.");
  EXPECT_GT(error_line, 0);
  // Indeed: the caller's COMMIT finds none, and the caller's row is gone.
  EXPECT_EQ(Outcome([&] { db_.Execute(u"COMMIT"); }),
            "-9995 | database | cannot commit - no transaction is active");
  EXPECT_EQ(Fresh(u"SELECT group_concat(v) FROM kept"), "before");
  EXPECT_EQ(Fresh(u"SELECT count(*) FROM big"), "0");
}

}  // namespace
}  // namespace quintera
