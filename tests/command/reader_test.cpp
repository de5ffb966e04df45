// The command's result as one array (ExecuteArray) and its forward-only
// reader (Step, Column, ColumnCount, ColumnName, ColumnType, Reset): the
// same cells as the resultset's table over a table of queries, lookups by
// position and name, the read's ends and errors, writes while a result is
// half read, and a long result read in a fixed amount of memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/engine_fixture.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Dump;
using testing::Outcome;
using testing::U8;

const std::string kOutOfRange = "9 | command | Subscript out of range";
const std::string kMismatch = "13 | command | Type mismatch";
const std::string kNoRow =
    "-9992 | command | There is no current row: call Step first";
const std::string kEnded =
    "-9992 | command | The read has ended: call Reset or run the command "
    "again before Step";
const std::string kGone =
    "-9994 | command | The database connection of this command was closed "
    "or reopened: call Prepare again";

Variant L(int32_t n) { return Variant::Long(n); }
Variant S(const char16_t* s) { return Variant::String(s); }

// "SELECT 0 AS c0, 1 AS c1, ..." with `n` columns.
String WideSelect(int n) {
  std::string sql = "SELECT ";
  for (int i = 0; i < n; ++i) {
    sql += (i ? ", " : "") + std::to_string(i) + " AS c" + std::to_string(i);
  }
  return Utf8ToUtf16(sql);
}

// One line per row of `table` (2-D, from 0): each cell's kind and text.
std::string Render(const VariantArray& table) {
  std::string out;
  for (Long r = 0; r <= table.UBound(1); ++r) {
    for (Long c = 0; c <= table.UBound(2); ++c) {
      const Variant& v = table.At2(r, c);
      out += (c ? "|" : "") + std::to_string(int(v.Type())) + ":" +
             (v.IsNull() ? "NULL" : U8(ToText(v)));
    }
    out += '\n';
  }
  return out;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeRef<database>();
#ifdef QUINTERA_TESTS_ON_CLUSTER
    // The same cases over a cluster descriptor (tests/cluster/).
    ASSERT_EQ(db_->OpenDataBase(testing::ClusterDescriptorFile(dir_)), kTrue);
#else
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"reader"), kTrue);
#endif
    db_->Execute(
        u"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
        u"data BLOB, at DATETIME, n)");
    db_->Execute(
        u"INSERT INTO t VALUES (1, 'one', 1.5, x'00ff', '2024-01-02 03:04:05', "
        u"NULL), (2, 'zwei ü', -0.25, x'', NULL, 2147483648), (3, '', 0.0, "
        u"NULL, 'x', 9007199254740993)");
    path_ = db_->DataBasePath();
  }

  // What a fresh connection on the file sees.
  std::string QueryFresh(StringView sql) {
    database other;
    other.OpenDataBase(path_);
    resultset rs;
    std::string outcome = Outcome([&] { other.Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  testing::TempDir dir_;
  Ref<database> db_;
  String path_;
};

// The queries the three roads must agree on: every cell kind, Long's
// edges, a Double and a text for integers beyond it, empty results, one
// column, a thousand columns, a statement without columns, and enough rows
// (264,004 cells) that ExecuteArray gathers them from many blocks of room,
// the last of them the largest it makes.
std::vector<String> Queries() {
  return {
      u"SELECT * FROM t ORDER BY id",
      u"SELECT 1, -2147483648, 2147483647, 2147483648, -2147483649, "
      u"9007199254740992, 9007199254740993, -9223372036854775808, 1.5, "
      u"1e300, 'text', 'é 中 😀', x'00ff00', x'', NULL, ''",
      u"SELECT name FROM t ORDER BY id",
      u"SELECT name FROM t WHERE 0",
      u"SELECT * FROM t WHERE id > 99",
      u"SELECT count(*), sum(price), group_concat(name) FROM t",
      WideSelect(1000),
      u"UPDATE t SET n = n WHERE id = 99",
      u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
      u"x < 66000) SELECT x, 'n' || x, x * 0.5, CASE x % 3 WHEN 0 THEN NULL "
      u"ELSE x END FROM c",
  };
}

TEST_F(ReaderTest, ExecuteArrayAndTheReaderGiveTheResultsetsCells) {
  for (const String& sql : Queries()) {
    SCOPED_TRACE(U8(sql).substr(0, 60));
    resultset rs;
    db_->Execute(sql, &rs);
    command cmd;
    cmd.Prepare(db_.get(), sql);

    // The array with its header: the resultset's table, cell for cell,
    // kind for kind.
    Variant with = cmd.ExecuteArray();
    ASSERT_EQ(with.Type(), VarType::kArray);
    const VariantArray& table = *with.AsArray();
    ASSERT_EQ(table.Dimensions(), 2);
    EXPECT_EQ(table.LBound(1), 0);
    EXPECT_EQ(table.LBound(2), 0);
    ASSERT_EQ(table.UBound(1), rs.Count());
    ASSERT_EQ(table.UBound(2), rs.Columns() - 1);
    rs.MoveFirst();
    rs.MoveBefore();
    for (Long r = 0; r <= rs.Count(); ++r, rs.MoveNext()) {
      for (Long c = 0; c < rs.Columns(); ++c) {
        ASSERT_EQ(table.At2(r, c), rs.Value(L(c)))
            << "row " << r << " column " << c;
      }
    }

    // Without the header: the data rows from row 0.
    Variant without = cmd.ExecuteArray(kFalse);
    const VariantArray& data = *without.AsArray();
    EXPECT_EQ(data.UBound(1), rs.Count() - 1);
    EXPECT_EQ(data.UBound(2), rs.Columns() - 1);
    for (Long r = 1; r <= rs.Count(); ++r) {
      for (Long c = 0; c < rs.Columns(); ++c) {
        ASSERT_EQ(data.At2(r - 1, c), table.At2(r, c));
      }
    }

    // The reader: the same names and the same cells, row by row.
    ASSERT_EQ(cmd.ColumnCount(), rs.Columns());
    for (Long c = 0; c < rs.Columns(); ++c) {
      ASSERT_EQ(Variant::String(cmd.ColumnName(c + 1)), table.At2(0, c));
    }
    Long r = 0;
    while (cmd.Step() == kTrue) {
      ++r;
      ASSERT_LE(r, rs.Count());
      for (Long c = 0; c < rs.Columns(); ++c) {
        ASSERT_EQ(cmd.Column(L(c + 1)), table.At2(r, c))
            << "row " << r << " column " << c;
      }
    }
    EXPECT_EQ(r, rs.Count());
  }
}

TEST_F(ReaderTest, ExecuteArrayOfAStatementWithoutColumns) {
  command cmd;
  cmd.Prepare(db_.get(), u"DELETE FROM t WHERE id = 3");
  Variant with = cmd.ExecuteArray();
  EXPECT_EQ(with.AsArray()->Bounds(), (std::vector<Bound>{{0, 0}, {0, -1}}));
  EXPECT_EQ(cmd.Changes(), 1);
  Variant without = cmd.ExecuteArray(kFalse);
  EXPECT_EQ(without.AsArray()->Bounds(),
            (std::vector<Bound>{{0, -1}, {0, -1}}));
  EXPECT_EQ(cmd.Changes(), 0);
}

TEST_F(ReaderTest, ExecuteArrayRunsWithTheBoundValuesAndKeepsThem) {
  command cmd;
  cmd.Prepare(db_.get(), u"SELECT name FROM t WHERE id >= ? ORDER BY id");
  cmd.Parameter(L(1), L(2));
  EXPECT_EQ(Render(*cmd.ExecuteArray().AsArray()), "8:name\n8:zwei ü\n8:\n");
  EXPECT_EQ(cmd.Parameter(L(1)), L(2));
  cmd.Parameter(L(1), L(3));
  EXPECT_EQ(Render(*cmd.ExecuteArray(kFalse).AsArray()), "8:\n");
}

TEST_F(ReaderTest, AFailurePartWayRaisesAndReturnsNoArray) {
  // The fourth row overflows.
  command cmd;
  cmd.Prepare(db_.get(),
              u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
              u"c WHERE x < 5) SELECT CASE WHEN x = 4 THEN "
              u"abs(-9223372036854775807 - 1) ELSE x END FROM c");
  EXPECT_EQ(Outcome([&] { cmd.ExecuteArray(); }),
            "-9995 | command | integer overflow");
  // The reader gives the rows before the failure, then raises; the next
  // Step starts over.
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Column(L(1)), L(3));
  EXPECT_EQ(Outcome([&] { cmd.Step(); }), "-9995 | command | integer overflow");
  EXPECT_EQ(Outcome([&] { cmd.Column(L(1)); }), kNoRow);
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Column(L(1)), L(1));
}

TEST_F(ReaderTest, ColumnTakesAPositionOrANameInAnyLetterCase) {
  command cmd;
  cmd.Prepare(db_.get(),
              u"SELECT id, name, price AS Price, data, at FROM t WHERE id = 2");
  EXPECT_EQ(Outcome([&] { cmd.Column(L(1)); }), kNoRow);
  ASSERT_EQ(cmd.Step(), kTrue);
  struct Case {
    Variant index;
    std::string outcome;
    Variant value;
  };
  const Case cases[] = {
      {L(1), "no error", L(2)},
      {Variant::Integer(2), "no error", S(u"zwei ü")},
      {Variant::Double(3.0), "no error", Variant::Double(-0.25)},
      {Variant::LongLong(1), "no error", L(2)},
      {Variant::LongLong(int64_t{1} << 40), "6 | Quintera | Overflow", {}},
      {S(u"NAME"), "no error", S(u"zwei ü")},
      {S(u"price"), "no error", Variant::Double(-0.25)},
      {L(0), kOutOfRange, {}},
      {L(6), kOutOfRange, {}},
      {S(u"nope"), "5 | Quintera | Invalid procedure call or argument", {}},
      {Variant::Null(), kMismatch, {}},
      {Variant(), kMismatch, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Variant got;
    EXPECT_EQ(Outcome([&] { got = cmd.Column(c.index); }), c.outcome);
    EXPECT_EQ(got, c.value);
  }
}

TEST_F(ReaderTest, AColumnNameTwoColumnsShareRaises457AsTheResultsetDoes) {
  const String sql = u"SELECT id AS k, name AS K FROM t";
  resultset rs;
  const std::string resultset_outcome = Outcome([&] {
    db_->Execute(sql, &rs);
    rs.Value(S(u"k"));
  });
  command cmd;
  cmd.Prepare(db_.get(), sql);
  ASSERT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(Outcome([&] { cmd.Column(S(u"k")); }), resultset_outcome);
  EXPECT_EQ(resultset_outcome.substr(0, 4), "457 ");
  // Positions still read.
  EXPECT_EQ(cmd.Column(L(2)), S(u"one"));
}

TEST_F(ReaderTest, ColumnTypeIsTheDeclaredTypeAndEmptyForAnExpression) {
  command cmd;
  cmd.Prepare(db_.get(),
              u"SELECT id, name, price, data, at, n, id + 1, 'x' AS lit, "
              u"v.name FROM t JOIN (SELECT name FROM t) AS v USING (name)");
  const char* const expected[][2] = {
      {"id", "INTEGER"}, {"name", "TEXT"},   {"price", "REAL"},
      {"data", "BLOB"},  {"at", "DATETIME"}, {"n", ""},
      {"id + 1", ""},    {"lit", ""},        {"name", "TEXT"},
  };
  ASSERT_EQ(cmd.ColumnCount(), Long(std::size(expected)));
  for (Long c = 1; c <= cmd.ColumnCount(); ++c) {
    EXPECT_EQ(U8(cmd.ColumnName(c)), expected[c - 1][0]);
    EXPECT_EQ(U8(cmd.ColumnType(c)), expected[c - 1][1]);
  }
  for (Long bad : {0, 10, -1}) {
    EXPECT_EQ(Outcome([&] { cmd.ColumnName(bad); }), kOutOfRange);
    EXPECT_EQ(Outcome([&] { cmd.ColumnType(bad); }), kOutOfRange);
  }
  command none;
  none.Prepare(db_.get(), u"DELETE FROM t WHERE 0");
  EXPECT_EQ(none.ColumnCount(), 0);
}

TEST_F(ReaderTest, TheReadEndsAndStartsAgain) {
  command cmd;
  cmd.Prepare(db_.get(), u"SELECT id FROM t WHERE id <= ? ORDER BY id");
  cmd.Parameter(L(1), L(2));
  std::string ids;
  while (cmd.Step() == kTrue) ids += U8(ToText(cmd.Column(L(1))));
  EXPECT_EQ(ids, "12");
  // After False, Step and Column raise until the statement runs again.
  EXPECT_EQ(Outcome([&] { cmd.Step(); }), kEnded);
  EXPECT_EQ(Outcome([&] { cmd.Column(L(1)); }), kNoRow);
  cmd.Reset();
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Column(L(1)), L(1));
  // Reset in the middle: the next Step starts again with the values bound
  // since.
  cmd.Parameter(L(1), L(1));
  cmd.Reset();
  EXPECT_EQ(cmd.Step(), kTrue);
  EXPECT_EQ(cmd.Step(), kFalse);
  // Any run of the command starts a new read too.
  EXPECT_EQ(Outcome([&] { cmd.Step(); }), kEnded);
  cmd.Execute();
  EXPECT_EQ(cmd.Step(), kTrue);
}

TEST_F(ReaderTest, EveryRunOfTheCommandEndsAHalfReadResultFirst) {
  // Each member runs while the read stands on row 2; afterwards the read
  // starts over, and another connection can write (no read is left open
  // on the file).
  struct Case {
    const char* name;
    void (*run)(command&, database&);
  };
  const Case cases[] = {
      {"Execute", [](command& c, database&) { c.Execute(); }},
      {"ExecuteValues",
       [](command& c, database&) {
         VariantArray none({Bound{0, -1}});
         c.ExecuteValues(Variant::Array(std::move(none)));
       }},
      {"ExecuteArray", [](command& c, database&) { c.ExecuteArray(); }},
      {"ExecuteRows",
       [](command& c, database&) {
         c.ExecuteRows(Variant::Array(VariantArray({{0, 0}, {0, -1}})));
       }},
      {"ClearParameters", [](command& c, database&) { c.ClearParameters(); }},
      {"Reset", [](command& c, database&) { c.Reset(); }},
      {"Prepare",
       [](command& c, database& db) {
         c.Prepare(&db, u"SELECT id FROM t ORDER BY id");
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    command cmd;
    cmd.Prepare(db_.get(), u"SELECT id FROM t ORDER BY id");
    ASSERT_EQ(cmd.Step(), kTrue);
    ASSERT_EQ(cmd.Step(), kTrue);
    EXPECT_EQ(cmd.Column(L(1)), L(2));
    c.run(cmd, *db_);
    EXPECT_EQ(Outcome([&] { cmd.Column(L(1)); }), kNoRow);
    database other;
    other.OpenDataBase(path_);
    EXPECT_EQ(Outcome([&] {
                other.Execute(u"INSERT INTO t(name) VALUES ('other " +
                              Utf8ToUtf16(std::to_string(++round)) + u"')");
              }),
              "no error");
    ASSERT_EQ(cmd.Step(), kTrue);
    EXPECT_EQ(cmd.Column(L(1)), L(1));
  }
}

TEST_F(ReaderTest, AWriteOnTheSameDatabaseSucceedsWhileAResultIsHalfRead) {
  command reader;
  reader.Prepare(db_.get(), u"SELECT id, name FROM t ORDER BY id");
  ASSERT_EQ(reader.Step(), kTrue);
  EXPECT_EQ(reader.Column(S(u"name")), S(u"one"));
  // Another command of the same database writes, alone and in a
  // transaction of rows; both are committed at once.
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(id, name) VALUES (?, ?)");
  VariantArray values({Bound{0, 1}});
  values.Cells()[0] = L(10);
  values.Cells()[1] = S(u"ten");
  Long lines = 0;
  EXPECT_EQ(Outcome([&] {
              insert.ExecuteValues(Variant::Array(values), nullptr, &lines);
            }),
            "no error");
  EXPECT_EQ(lines, 1);
  VariantArray rows({Bound{0, 1}, Bound{0, 1}});
  rows.Cells()[0] = L(11);
  rows.Cells()[1] = S(u"eleven");
  rows.Cells()[2] = L(12);
  rows.Cells()[3] = S(u"twelve");
  EXPECT_EQ(Outcome([&] { insert.ExecuteRows(Variant::Array(rows)); }),
            "no error");
  EXPECT_EQ(QueryFresh(u"SELECT count(*) FROM t WHERE id >= 10"),
            "count(*)\n3\n");
  // The row read before the writes stays as it was, and the read goes on.
  EXPECT_EQ(reader.Column(S(u"name")), S(u"one"));
  std::string names;
  while (reader.Step() == kTrue) {
    names += U8(ToText(reader.Column(L(2)))) + ",";
  }
  // Rows the writes added may show up in the read, as SQLite lets them.
  EXPECT_EQ(names.rfind("zwei ü,,", 0), 0u) << names;
}

TEST_F(ReaderTest, AClosedOrReopenedDatabaseRaises9994) {
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened" : "closed");
    command cmd;
    cmd.Prepare(db_.get(), u"SELECT id FROM t");
    ASSERT_EQ(cmd.Step(), kTrue);
    db_->CloseDataBase();
    if (reopen) db_->OpenDataBase(path_);
    EXPECT_EQ(Outcome([&] { cmd.Column(L(1)); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.Step(); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.ColumnCount(); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.ColumnName(1); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.Reset(); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.ExecuteArray(); }), kGone);
    if (!reopen) db_->OpenDataBase(path_);
  }
  command never;
  EXPECT_EQ(Outcome([&] { never.Step(); }),
            "-9994 | command | The command is not prepared: call Prepare "
            "first");
}

// A sanitizer keeps freed memory in quarantine, so the resident set of a
// long read grows under one whatever the reader holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUINTERA_RESIDENT_SET_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUINTERA_RESIDENT_SET_MEASURED 0
#endif
#endif
#ifndef QUINTERA_RESIDENT_SET_MEASURED
#define QUINTERA_RESIDENT_SET_MEASURED 1
#endif

#if defined(__linux__) && QUINTERA_RESIDENT_SET_MEASURED
// The process's peak resident set in kB since it was last reset.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Sets the peak to the current resident set, so what follows measures its
// own growth.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return bool(clear.flush());
}

TEST_F(ReaderTest, ALongResultIsReadInAFixedAmountOfMemory) {
  // Rows of an integer, a text and a double, under one bound however many:
  // ten million (some 450 MB as a loaded table of Variants) in an optimized
  // build, two million (90 MB) where every call is slower, both far beyond
  // the bound if the read kept its rows.
#ifdef NDEBUG
  constexpr int kRows = 10000000;
#else
  constexpr int kRows = 2000000;
#endif
  command cmd;
  cmd.Prepare(db_.get(),
              u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
              u"c WHERE x < " +
                  Utf8ToUtf16(std::to_string(kRows)) +
                  u") SELECT x, 'name ' || x, x * 0.5 FROM c");
  // A first row, so whatever the first read allocates once is in place.
  ASSERT_EQ(cmd.Step(), kTrue);
  cmd.Reset();
  if (!ResetPeak()) GTEST_SKIP() << "the peak resident set cannot be reset";
  const long before = PeakKb();
  int64_t rows = 0;
  int64_t sum = 0;
  while (cmd.Step() == kTrue) {
    ++rows;
    sum += cmd.Column(L(1)).AsLong();
    sum += int64_t(cmd.Column(L(2)).AsString().size());
    (void)cmd.Column(L(3));
  }
  const long growth = PeakKb() - before;
  EXPECT_EQ(rows, kRows);
  EXPECT_GT(sum, 0);
  EXPECT_LT(growth, 4096) << "peak resident set grew by " << growth << " kB";
}

TEST_F(ReaderTest, ExecuteArrayHoldsTheArrayAndLittleMoreAtItsPeak) {
  // A million rows of two numbers: the array's cells are 32 MB. The peak
  // may exceed them by a quarter (what the engine and the gathering hold
  // at a time), never by a second copy of the cells.
  constexpr int kRows = 1000000;
  constexpr long kCellsKb = long{kRows} * 2 * long{sizeof(Variant)} / 1024;
  command cmd;
  cmd.Prepare(db_.get(),
              u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
              u"c WHERE x < " +
                  Utf8ToUtf16(std::to_string(kRows)) +
                  u") SELECT x, x * 0.5 FROM c");
  (void)cmd.ExecuteArray(kFalse);
  if (!ResetPeak()) GTEST_SKIP() << "the peak resident set cannot be reset";
  const long before = PeakKb();
  const Variant table = cmd.ExecuteArray(kFalse);
  const long growth = PeakKb() - before;
  ASSERT_EQ(table.AsArray()->UBound(1), kRows - 1);
  EXPECT_EQ(table.AsArray()->At2(kRows - 1, 1), Variant::Double(kRows * 0.5));
  EXPECT_LT(growth, kCellsKb + kCellsKb / 4)
      << "peak resident set grew by " << growth << " kB for " << kCellsKb
      << " kB of cells";
}
#endif

}  // namespace
}  // namespace quintera
