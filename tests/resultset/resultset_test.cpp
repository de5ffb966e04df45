#include "quintera/resultset/resultset.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quintera/common/cell_table.h"
#include "quintera/common/text.h"
#include "quintera/resultset/value_cell.h"
#include "support/raises.h"
#include "tables.h"

namespace quintera {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)

// Header id, Name and a column named by the digit text "1".
VariantTable People() {
  return MakeTable({{T(u"id"), T(u"Name"), T(u"1")},
                    {L(1), T(u"ann"), Variant::Double(2.5)},
                    {L(2), T(u"bob"), Variant::Null()}});
}

TEST(ResultsetTest, ValueFindsColumnsByNameInAnyCaseOrByNumber) {
  resultset rs;
  rs.ArrayValues(Variant::Array(People()));
  rs.MoveTo(1);
  const struct {
    Variant field;
    std::string expected;
  } kCases[] = {
      {T(u"name"), "'ann'"},
      {T(u"NAME"), "'ann'"},
      {T(u"nAmE"), "'ann'"},
      {T(u"id"), "1"},
      {L(0), "1"},
      {Variant::Integer(2), "2.5"},
      // Digit texts are column numbers even when a column bears that name.
      {T(u"1"), "'ann'"},
      {T(u" 2 "), "2.5"},
      {Variant::Double(1.5), "2.5"},  // rounds half to even
      {Variant(), "1"},               // Empty is numeric: column 0
      {T(u"Name "), kInvalidProcedureCall},
      {T(u"nope"), kInvalidProcedureCall},
      {Variant::Null(), kInvalidUseOfNull},
      {L(3), kSubscriptOutOfRange},
      {L(-1), kSubscriptOutOfRange},
      {Variant::Double(3e10), kOverflow},
      {T(u"99999999999"), kOverflow},
      // Dates are looked up by their text, which exists only in the range.
      {Variant::Date(2.0), kInvalidProcedureCall},
      {Variant::Date(1e300), kOverflow},
      {Variant::Date(-1e10), kOverflow},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Read(rs, c.field), c.expected) << "field " << Render(c.field);
  }
  EXPECT_EQ(IndexOf(rs, u"1"), "2");  // by name, the column named 1
  EXPECT_EQ(IndexOf(rs, u"NAME"), "1");
  EXPECT_EQ(IndexOf(rs, u"name "), kInvalidProcedureCall);
  rs.MoveNext();
  EXPECT_EQ(Read(rs, T(u"name")), "'bob'");
  EXPECT_EQ(Read(rs, L(2)), "Null");
  EXPECT_EQ(State(rs), "row 2, count 2, columns 3");  // Value never moves
}

TEST(ResultsetTest, LoadLeavesTheCursorOnTheHeaderRow) {
  resultset rs;
  rs.ArrayValues(Variant::Array(People()));
  EXPECT_EQ(State(rs), "row 0, count 2, columns 3");
  EXPECT_EQ(Read(rs, T(u"NAME")), "'Name'");
  EXPECT_EQ(Read(rs, L(2)), "'1'");
}

// Each load starts from a loaded table with the cursor moved to row 2, so
// that "unchanged" and "reset" can be told apart.
TEST(ResultsetTest, LoadOutcomes) {
  const Long kMax = INT_MAX;
  const char* kKept = "row 2, count 2, columns 1";
  const struct {
    const char* what;
    Variant value;
    std::string error;
    std::string state;
    std::vector<std::pair<StringView, std::string>> lookups;
    std::string after_move_first;
  } kCases[] = {
      {"header only",
       Variant::Array(MakeTable({{T(u"a"), T(u"b")}})),
       "no error",
       "row 0, count 0, columns 2",
       {{u"A", "0"}, {u"b", "1"}, {u"old", kInvalidProcedureCall}},
       "1"},
      {"rows 1..2, no row 0",
       Variant::Array(MakeTable({{T(u"a")}, {L(1)}}, 1)),
       kSubscriptOutOfRange,
       kKept,
       {{u"a", kInvalidProcedureCall}, {u"old", kInvalidProcedureCall}},
       "2"},
      {"no columns",
       Variant::Array(VariantTable({Bound{0, 3}, Bound{0, -1}})),
       "no error",
       "row 0, count 3, columns 0",
       {{u"old", kInvalidProcedureCall}},
       "1"},
      {"one dimension",
       Variant::Array(VariantArray({Bound{4, 6}})),
       kSubscriptOutOfRange,
       kKept,
       {{u"old", kInvalidProcedureCall}},
       "5"},
      {"three dimensions",
       Variant::Array(VariantArray({Bound{0, 1}, Bound{0, 1}, Bound{0, 0}})),
       kSubscriptOutOfRange,
       kKept,
       {{u"old", kInvalidProcedureCall}},
       "1"},
      {"names differing in case only",
       Variant::Array(MakeTable({{T(u"id"), T(u"Name"), T(u"NAME"), T(u"z")}})),
       kDuplicateKey,
       kKept,
       {{u"id", "0"},
        {u"name", "1"},
        {u"z", kInvalidProcedureCall},
        {u"old", kInvalidProcedureCall}},
       "1"},
      {"two empty names",
       Variant::Array(MakeTable({{T(u""), T(u"x"), Variant()}})),
       kDuplicateKey,
       kKept,
       {{u"", "0"}, {u"X", "1"}},
       "1"},
      {"Null and empty text",
       Variant::Array(MakeTable({{Variant::Null(), T(u"")}})),
       kDuplicateKey,
       kKept,
       {{u"", "0"}},
       "1"},
      {"columns numbered from 1",
       Variant::Array(MakeTable({{T(u"a"), T(u"b")}, {L(10), L(20)}}, 0, 1)),
       "no error",
       "row 0, count 1, columns 2",
       {{u"a", "1"}, {u"B", "2"}},
       "1"},
      {"headers of other kinds",
       Variant::Array(MakeTable({{L(7), Variant::Boolean(true),
                                  Variant::Double(2.5), Variant::Null()}})),
       "no error",
       "row 0, count 0, columns 4",
       {{u"7", "0"}, {u"true", "1"}, {u"2.5", "2"}, {u"", "3"}},
       "1"},
      {"a Date header outside the date range",
       Variant::Array(MakeTable({{T(u"a"), Variant::Date(1e19)}})),
       kOverflow,
       kKept,
       {{u"a", "0"}, {u"old", kInvalidProcedureCall}},
       "1"},
      {"rows from -1",
       Variant::Array(MakeTable({{L(-1)}, {T(u"h")}, {L(1)}}, -1)),
       "no error",
       "row -1, count 1, columns 1",
       {{u"H", "0"}},
       "0"},
      {"array value holding no array",
       Variant::Array(std::unique_ptr<VariantArray>()),
       kSubscriptOutOfRange,
       kKept,
       {{u"old", kInvalidProcedureCall}},
       kSubscriptOutOfRange},
      {"columns ending at the largest Long",
       Variant::Array(MakeTable({{T(u"a"), T(u"b")}}, 0, kMax - 1)),
       kOverflow,
       kKept,
       {{u"a", std::to_string(kMax - 1)}, {u"b", std::to_string(kMax)}},
       "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    resultset rs;
    rs.ArrayValues(Variant::Array(MakeTable({{T(u"old")}, {L(1)}, {L(2)}})));
    rs.MoveTo(2);
    EXPECT_EQ(Outcome([&] { rs.ArrayValues(c.value); }), c.error);
    EXPECT_EQ(State(rs), c.state);
    for (const auto& [name, expected] : c.lookups) {
      EXPECT_EQ(IndexOf(rs, name), expected) << "name '" << U8(name) << "'";
    }
    std::string moved;
    std::string error = Outcome([&] {
      rs.MoveFirst();
      moved = std::to_string(rs.RowNumber());
    });
    EXPECT_EQ(error == "no error" ? moved : error, c.after_move_first);
  }
}

TEST(ResultsetTest, RefusedArgumentsChangeNothing) {
  const struct {
    const char* what;
    Variant value;
  } kCases[] = {
      {"Empty", Variant()},
      {"a Long", L(5)},
      {"a text", T(u"id")},
      {"an array of text", Variant::Array(VariantArray(
                               {Bound{0, 1}, Bound{0, 0}}, VarType::kString))},
      {"an array of Long", Variant::Array(VariantArray(
                               {Bound{0, 1}, Bound{0, 0}}, VarType::kLong))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    resultset rs;
    rs.ArrayValues(Variant::Array(People()));
    rs.MoveTo(2);
    EXPECT_EQ(Outcome([&] { rs.ArrayValues(c.value); }), kTypeMismatch);
    if (c.value.Type() == VarType::kArray) {
      EXPECT_EQ(
          Outcome([&] {
            rs.TakeTable(std::make_unique<VariantArray>(*c.value.AsArray()));
          }),
          kTypeMismatch);
    }
    EXPECT_EQ(State(rs), "row 2, count 2, columns 3");
    EXPECT_EQ(Read(rs, T(u"name")), "'bob'");
  }
}

TEST(ResultsetTest, KeepsItsOwnCopyOfTheTable) {
  Variant client = Variant::Array(People());
  resultset rs;
  rs.ArrayValues(client);
  client.MutableArray()->At2(0, 1) = T(u"renamed");
  client.MutableArray()->At2(1, 1) = T(u"changed");
  rs.MoveTo(1);
  EXPECT_EQ(Read(rs, T(u"name")), "'ann'");
  EXPECT_EQ(IndexOf(rs, u"renamed"), kInvalidProcedureCall);
}

TEST(ResultsetTest, TakeTableLoadsAsArrayValuesDoes) {
  resultset taken;
  taken.TakeTable(std::make_unique<VariantTable>(People()));
  EXPECT_EQ(State(taken), "row 0, count 2, columns 3");
  taken.MoveTo(2);
  EXPECT_EQ(Read(taken, T(u"NAME")), "'bob'");

  EXPECT_EQ(Outcome([&] { taken.TakeTable(nullptr); }), kSubscriptOutOfRange);
  EXPECT_EQ(State(taken), "row 2, count 2, columns 3");
  EXPECT_EQ(IndexOf(taken, u"name"), kInvalidProcedureCall);
  EXPECT_EQ(Read(taken, L(0)), kSubscriptOutOfRange);
}

TEST(ResultsetTest, FreshObjectIsEmptyAndFailsLookups) {
  resultset rs;
  EXPECT_EQ(State(rs), "row 0, count 0, columns 0");
  EXPECT_EQ(Read(rs, L(1)), kSubscriptOutOfRange);
  EXPECT_EQ(Read(rs, T(u"id")), kInvalidProcedureCall);
  EXPECT_EQ(Read(rs, Variant::Null()), kInvalidUseOfNull);
  EXPECT_EQ(IndexOf(rs, u""), kInvalidProcedureCall);
}

// A CellTable over a table with rows and columns from 0, as the engine's
// blocks are: header keys render row 0, so equal headers share a key.
class TestCells final : public CellTable {
 public:
  explicit TestCells(VariantTable table) : table_(std::move(table)) {}
  Long Rows() const noexcept override { return table_.UBound(1) + 1; }
  Long Columns() const noexcept override { return table_.UBound(2) + 1; }
  // The resultset tests the range itself: a read outside it is its fault.
  Variant Cell(Long row, Long column) const override {
    if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) {
      ADD_FAILURE() << "cell " << row << "," << column << " read";
      return Variant();
    }
    return table_.At2(row, column);
  }
  void HeaderKey(std::string& key) const override {
    key.clear();
    for (Long c = 0; c < Columns(); ++c) key += Render(Cell(0, c)) + "|";
  }
  std::unique_ptr<VariantTable> ToVariantTable() const override {
    return std::make_unique<VariantTable>(table_);
  }

 private:
  VariantTable table_;
};

std::unique_ptr<CellTable> Cells(
    const std::vector<std::vector<Variant>>& rows) {
  return std::make_unique<TestCells>(MakeTable(rows));
}

// Reads every cell of row `row` by the header's names (the same key
// Variants each time, as a client keeps them) and by number.
std::string Row(resultset& rs, Long row, const std::vector<Variant>& keys) {
  rs.MoveTo(row);
  std::string out;
  for (const Variant& key : keys) out += Read(rs, key) + " ";
  for (Long c = 0; c < Long(keys.size()); ++c) out += Read(rs, L(c)) + " ";
  return out;
}

TEST(ResultsetTest, TakeCellsLoadsAsTakeTableDoes) {
  resultset cells, table;
  cells.TakeCells(std::make_unique<TestCells>(People()));
  table.TakeTable(std::make_unique<VariantTable>(People()));
  EXPECT_EQ(State(cells), State(table));
  const Variant keys[] = {T(u"ID"),  T(u"name"),      T(u"1"),
                          T(u" 2 "), T(u"nope"),      L(3),
                          L(-1),     Variant::Null(), Variant::Double(1.5)};
  for (Long row = 0; row <= 3; ++row) {
    // Row 3 is past Count: reads fail on the row.
    for (resultset* rs : {&cells, &table}) {
      while (rs->RowNumber() < row) rs->MoveNext();
    }
    for (const Variant& key : keys) {
      EXPECT_EQ(Read(cells, key), Read(table, key))
          << "row " << row << ", field " << Render(key);
    }
  }
  cells.MoveLast();
  cells.MoveBefore();
  cells.MoveFirst();
  EXPECT_EQ(State(cells), "row 1, count 2, columns 3");
  EXPECT_EQ(IndexOf(cells, u"Name"), "1");
}

// The cell FindValueCell finds, read where it lies, or the error it raises.
std::string FoundCell(const resultset& rs, const Variant& key) {
  std::string out;
  std::string error = Outcome([&] {
    const CellTable* cells = nullptr;
    Long row = -7;
    Long column = -7;
    Variant value = FindValueCell(rs, key, cells, row, column);
    out = Render(cells ? cells->Cell(row, column) : value);
  });
  return error == "no error" ? out : error;
}

// FindValueCell finds the cell Value reads, and fails as Value fails, on
// every row (the header, data rows, past the end) and for every kind of
// key, whether the table is kept as cells or as Variants.
TEST(ResultsetTest, FindValueCellFindsWhatValueReads) {
  resultset cells, table, empty;
  cells.TakeCells(std::make_unique<TestCells>(People()));
  table.TakeTable(std::make_unique<VariantTable>(People()));
  const Variant keys[] = {T(u"ID"),
                          T(u"name"),
                          T(u"1"),
                          T(u" 2 "),
                          T(u"nope"),
                          L(0),
                          L(2),
                          L(3),
                          L(-1),
                          Variant::Null(),
                          Variant::Double(1.5),
                          Variant::Boolean(true)};
  for (const Variant& key : keys) {
    EXPECT_EQ(FoundCell(empty, key), Read(empty, key)) << Render(key);
  }
  for (Long row = -1; row <= 3; ++row) {
    for (resultset* rs : {&cells, &table}) {
      while (rs->RowNumber() < row) rs->MoveNext();
      while (rs->RowNumber() > row) rs->MoveBefore();
      for (const Variant& key : keys) {
        EXPECT_EQ(FoundCell(*rs, key), Read(*rs, key))
            << "row " << row << ", field " << Render(key);
      }
    }
  }
}

// Loads one after another through TakeCells, reading with the same key
// Variants: an equal header keeps its index, any other header gets its
// own, and a key resolved against one index never answers for another.
TEST(ResultsetTest, TakeCellsResolvesNamesAgainstEachLoadsHeader) {
  const std::vector<Variant> keys = {T(u"id"), T(u"name")};
  resultset rs;
  rs.TakeCells(Cells({{T(u"id"), T(u"name")}, {L(1), T(u"ann")}}));
  EXPECT_EQ(Row(rs, 1, keys), "1 'ann' 1 'ann' ");
  // The same header: the index stays, the cells are new.
  rs.TakeCells(
      Cells({{T(u"id"), T(u"name")}, {L(2), T(u"bob")}, {L(3), T(u"cy")}}));
  EXPECT_EQ(State(rs), "row 0, count 2, columns 2");
  EXPECT_EQ(Row(rs, 2, keys), "3 'cy' 3 'cy' ");
  // The columns swapped: the same keys name the other columns now.
  rs.TakeCells(Cells({{T(u"NAME"), T(u"ID")}, {T(u"dee"), L(4)}}));
  EXPECT_EQ(Row(rs, 1, keys), "4 'dee' 'dee' 4 ");
  // A header without one of the names.
  rs.TakeCells(Cells({{T(u"id"), T(u"other")}, {L(5), T(u"eve")}}));
  EXPECT_EQ(Row(rs, 1, keys), "5 " + kInvalidProcedureCall + " 5 'eve' ");
  // A load through ArrayValues in between: its index is not the one the
  // next TakeCells of the first header may keep.
  rs.TakeCells(Cells({{T(u"id"), T(u"name")}, {L(6), T(u"fay")}}));
  rs.ArrayValues(
      Variant::Array(MakeTable({{T(u"name"), T(u"id")}, {T(u"gus"), L(7)}})));
  EXPECT_EQ(Row(rs, 1, keys), "7 'gus' 'gus' 7 ");
  rs.TakeCells(Cells({{T(u"id"), T(u"name")}, {L(8), T(u"hal")}}));
  EXPECT_EQ(Row(rs, 1, keys), "8 'hal' 8 'hal' ");
  // No columns at all, then the first header again.
  rs.TakeCells(Cells({{}}));
  EXPECT_EQ(State(rs), "row 0, count 0, columns 0");
  EXPECT_EQ(Read(rs, keys[0]), kInvalidProcedureCall);
  rs.TakeCells(Cells({{T(u"id"), T(u"name")}, {L(9), T(u"ivy")}}));
  EXPECT_EQ(Row(rs, 1, keys), "9 'ivy' 9 'ivy' ");
}

// A load whose index build fails keeps nothing to reuse: the same header
// again is built again and fails again, and the keys it resolved before
// are not taken as found.
TEST(ResultsetTest, TakeCellsAfterAFailedBuildBuildsAgain) {
  const std::vector<Variant> keys = {T(u"a"), T(u"b")};
  resultset rs;
  rs.TakeCells(Cells({{T(u"a"), T(u"b")}, {L(1), L(2)}}));
  EXPECT_EQ(Row(rs, 1, keys), "1 2 1 2 ");
  auto duplicate = [] {
    return Cells({{T(u"a"), T(u"A"), T(u"b")}, {L(3), L(4), L(5)}});
  };
  EXPECT_EQ(Outcome([&] { rs.TakeCells(duplicate()); }), kDuplicateKey);
  EXPECT_EQ(Read(rs, keys[1]), kInvalidProcedureCall)
      << "b is not in the partial index";
  EXPECT_EQ(Outcome([&] { rs.TakeCells(duplicate()); }), kDuplicateKey);
  rs.TakeCells(Cells({{T(u"b"), T(u"a")}, {L(6), L(7)}}));
  EXPECT_EQ(Row(rs, 1, keys), "7 6 6 7 ");
}

// Many keys alive at once, more than the resolved keys kept, each read in
// turn a few times: every one answers its own column.
TEST(ResultsetTest, ManyKeysEachFindTheirColumn) {
  std::vector<Variant> header, row, keys;
  for (Long c = 0; c < 40; ++c) {
    const String name = u"col" + Utf8ToUtf16(std::to_string(c));
    header.push_back(T(name));
    row.push_back(L(c * 10));
    keys.push_back(T(UpperCase(name)));
  }
  resultset rs;
  rs.TakeCells(Cells({header, row}));
  rs.MoveTo(1);
  for (int round = 0; round < 3; ++round) {
    for (Long c = 0; c < 40; ++c) {
      EXPECT_EQ(Read(rs, keys[size_t(c)]), std::to_string(c * 10));
    }
  }
}

}  // namespace
}  // namespace quintera
