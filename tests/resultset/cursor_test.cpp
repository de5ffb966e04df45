#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quintera/resultset/resultset.h"
#include "support/raises.h"
#include "tables.h"

namespace quintera {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)

std::string RenderBoolean(Boolean b) {
  if (b == kTrue) return "True";
  if (b == kFalse) return "False";
  return "Boolean " + std::to_string(b);  // never a legal answer
}

// Runs one cursor operation and renders "answer -> row", where the answer
// is True/False for the tests, "-" for the moves, or the error raised.
std::string Apply(resultset& rs, const std::string& op) {
  std::string answer = "-";
  std::string error = Outcome([&] {
    if (op == "EOF") {
      answer = RenderBoolean(rs.Eof());
    } else if (op == "hasNext") {
      answer = RenderBoolean(rs.hasNext());
    } else if (op == "MoveFirst") {
      rs.MoveFirst();
    } else if (op == "MoveNext") {
      rs.MoveNext();
    } else if (op == "MoveBefore") {
      rs.MoveBefore();
    } else if (op == "MoveLast") {
      rs.MoveLast();
    } else if (op.rfind("MoveTo ", 0) == 0) {
      rs.MoveTo(std::stoi(op.substr(7)));
    } else {
      answer = "unknown operation";
    }
  });
  if (error != "no error") answer = error;
  return answer + " -> " + std::to_string(rs.RowNumber());
}

// Puts the cursor on `row` by single steps from where it is.
void Place(resultset& rs, Long row) {
  while (rs.RowNumber() < row) rs.MoveNext();
  while (rs.RowNumber() > row) rs.MoveBefore();
}

// A table with `n` data rows below the header row 0, column "id" holding
// the row number.
VariantTable Rows(Long n) {
  std::vector<std::vector<Variant>> rows = {{T(u"id")}};
  for (Long r = 1; r <= n; ++r) rows.push_back({L(r)});
  return MakeTable(rows);
}

constexpr Long kFresh = -1;         // no table ever loaded
constexpr Long kFromMinusOne = -2;  // rows -1..2, header on row 0
constexpr Long kLostTable = -3;     // Count 3, then a load with no array

void Load(resultset& rs, Long n) {
  if (n >= 0) {
    rs.ArrayValues(Variant::Array(Rows(n)));
  } else if (n == kFromMinusOne) {
    rs.ArrayValues(
        Variant::Array(MakeTable({{L(-1)}, {T(u"id")}, {L(1)}, {L(2)}}, -1)));
    rs.MoveTo(1);
    rs.MoveBefore();
  } else if (n == kLostTable) {
    rs.ArrayValues(Variant::Array(Rows(3)));
    Outcome([&] { rs.TakeTable(nullptr); });
  }
}

TEST(CursorTest, Transitions) {
  const std::string kOut = std::string(kResultsetOutOfRange) + " -> ";
  const std::string kNoTable = std::string(kSubscriptOutOfRange) + " -> ";
  const struct {
    Long n;  // data rows below row 0, or kFresh, kFromMinusOne, kLostTable
    Long start;
    const char* op;
    std::string expected;
  } kCases[] = {
      // N = 3, header row 0
      {3, 0, "EOF", "False -> 1"},
      {3, 0, "hasNext", "True -> 1"},
      {3, 0, "MoveFirst", "- -> 1"},
      {3, 0, "MoveNext", "- -> 1"},
      {3, 0, "MoveBefore", "- -> -1"},
      {3, 0, "MoveLast", "- -> 3"},
      {3, 0, "MoveTo 1", "- -> 1"},
      {3, 0, "MoveTo 3", "- -> 3"},
      {3, 0, "MoveTo 0", kOut + "0"},
      {3, 0, "MoveTo 4", kOut + "0"},
      // a data row below N
      {3, 1, "EOF", "False -> 1"},
      {3, 1, "hasNext", "True -> 2"},
      {3, 1, "MoveFirst", "- -> 1"},
      {3, 2, "MoveFirst", "- -> 1"},
      {3, 1, "MoveNext", "- -> 2"},
      {3, 1, "MoveBefore", "- -> 0"},
      {3, 1, "MoveLast", "- -> 3"},
      {3, 1, "MoveTo 3", "- -> 3"},
      {3, 2, "MoveTo 0", kOut + "2"},
      // the last data row N
      {3, 3, "EOF", "False -> 3"},
      {3, 3, "hasNext", "False -> 4"},
      {3, 3, "MoveFirst", "- -> 1"},
      {3, 3, "MoveNext", "- -> 4"},
      {3, 3, "MoveBefore", "- -> 2"},
      {3, 3, "MoveLast", "- -> 3"},
      {3, 3, "MoveTo 1", "- -> 1"},
      {3, 3, "MoveTo 4", kOut + "3"},
      // past the end
      {3, 4, "EOF", "True -> 4"},
      {3, 5, "EOF", "True -> 5"},
      {3, 5, "hasNext", "False -> 6"},
      {3, 5, "MoveFirst", "- -> 1"},
      {3, 5, "MoveNext", "- -> 6"},
      {3, 5, "MoveBefore", "- -> 4"},
      {3, 5, "MoveLast", "- -> 3"},
      {3, 5, "MoveTo 2", "- -> 2"},
      {3, 5, "MoveTo 4", kOut + "5"},
      // before the header
      {3, -1, "EOF", "False -> -1"},
      {3, -2, "EOF", "False -> -2"},
      {3, -2, "hasNext", "True -> -1"},
      {3, -2, "MoveFirst", "- -> 1"},
      {3, -2, "MoveNext", "- -> -1"},
      {3, -2, "MoveBefore", "- -> -3"},
      {3, -2, "MoveLast", "- -> 3"},
      {3, -2, "MoveTo 1", "- -> 1"},
      {3, -2, "MoveTo 0", kOut + "-2"},
      // N = 0: a header-only table
      {0, 0, "EOF", "True -> 0"},
      {0, 2, "EOF", "True -> 2"},
      {0, -1, "EOF", "True -> -1"},
      {0, 0, "hasNext", "False -> 1"},
      {0, 2, "hasNext", "False -> 3"},
      {0, -1, "hasNext", "True -> 0"},
      {0, 0, "MoveFirst", "- -> 1"},
      {0, 0, "MoveNext", "- -> 1"},
      {0, 0, "MoveBefore", "- -> -1"},
      {0, 2, "MoveLast", "- -> 0"},
      {0, 0, "MoveTo 1", kOut + "0"},
      {0, 2, "MoveTo 0", kOut + "2"},
      // N = 0: a fresh object, no table
      {kFresh, 0, "EOF", "True -> 0"},
      {kFresh, 0, "hasNext", "False -> 1"},
      {kFresh, 0, "MoveFirst", kNoTable + "0"},
      {kFresh, 3, "MoveFirst", kNoTable + "3"},
      {kFresh, 0, "MoveNext", "- -> 1"},
      {kFresh, 0, "MoveBefore", "- -> -1"},
      {kFresh, 3, "MoveLast", "- -> 0"},
      {kFresh, 0, "MoveTo 1", kOut + "0"},
      {kFresh, 0, "MoveTo 0", kOut + "0"},
      // EOF on row 0 runs MoveFirst, which reads the table's first row
      {kFromMinusOne, 0, "EOF", "False -> 0"},
      {kFromMinusOne, -1, "EOF", "False -> -1"},
      {kLostTable, 0, "EOF", kNoTable + "0"},
      {kLostTable, 1, "EOF", "False -> 1"},
  };
  for (const auto& c : kCases) {
    resultset rs;
    Load(rs, c.n);
    Place(rs, c.start);
    EXPECT_EQ(Apply(rs, c.op), c.expected)
        << "N " << c.n << ", from " << c.start << ", " << c.op;
  }
}

// Each walk reads "id" of every row its body sees, then the final cursor.
TEST(CursorTest, Walks) {
  auto read_id = [](resultset& rs, std::string& seen) {
    seen += Render(rs.Value(T(u"ID"))) + " ";
  };
  const std::function<std::string(resultset&)> kWalks[] = {
      [&](resultset& rs) {
        std::string seen;
        while (rs.hasNext()) read_id(rs, seen);
        return seen + "-> " + std::to_string(rs.RowNumber());
      },
      [&](resultset& rs) {
        std::string seen;
        while (!rs.Eof()) {
          read_id(rs, seen);
          rs.MoveNext();
        }
        return seen + "-> " + std::to_string(rs.RowNumber());
      },
  };
  for (Long n : {3, 0}) {
    SCOPED_TRACE("N " + std::to_string(n));
    std::string all_rows = n == 3 ? "1 2 3 -> 4" : "-> 1";
    for (const auto& walk : kWalks) {
      resultset rs;
      rs.ArrayValues(Variant::Array(Rows(n)));
      std::string first = walk(rs);
      // The EOF walk never leaves row 0 of a header-only table.
      if (n == 0 && &walk == &kWalks[1]) {
        EXPECT_EQ(first, "-> 0");
      } else {
        EXPECT_EQ(first, all_rows);
      }
      // Once more from the start: the EOF walk after MoveFirst, and the
      // hasNext walk after MoveFirst and MoveBefore put it back on row 0.
      rs.MoveFirst();
      if (&walk == &kWalks[0]) rs.MoveBefore();
      EXPECT_EQ(walk(rs), n == 0 && &walk == &kWalks[1] ? "-> 1" : all_rows);
    }
  }
}

TEST(CursorTest, StepsBeyondTheLongRangeKeepTheCursor) {
  const Long kMax = INT_MAX, kMin = INT_MIN;
  const std::string kMaxRow = std::to_string(kMax);
  const std::string kMinRow = std::to_string(kMin);
  const std::string kFail = std::string(kOverflow) + " -> ";
  // Tables without columns can have any rows without holding any cell.
  const struct {
    Bound rows;
    std::vector<const char*> ops;  // all but the last bring the cursor there
    std::string expected;
  } kCases[] = {
      {{0, kMax}, {"MoveLast", "MoveNext"}, kFail + kMaxRow},
      {{0, kMax}, {"MoveLast", "hasNext"}, kFail + kMaxRow},
      {{0, kMax}, {"MoveLast", "EOF"}, "False -> " + kMaxRow},
      {{kMin, 0}, {"MoveBefore"}, kFail + kMinRow},
      {{kMax, kMax}, {"MoveFirst"}, kFail + kMaxRow},
  };
  for (const auto& c : kCases) {
    resultset rs;
    rs.ArrayValues(Variant::Array(VariantTable({c.rows, Bound{0, -1}})));
    std::string last;
    for (const char* op : c.ops) last = Apply(rs, op);
    EXPECT_EQ(last, c.expected) << c.rows.lower << ".." << c.rows.upper;
  }
}

// Rows that start above 0: a table with columns then lacks the header row
// and its load fails, but the table is installed and MoveFirst and Value
// read it; without columns it loads and the cursor starts on its first row.
TEST(CursorTest, RowsNotStartingAtZero) {
  const struct {
    Long first_row;
    bool with_column;
    std::string load, after_load, after_move_first, value, by_name;
  } kCases[] = {
      {1, true, kSubscriptOutOfRange, "row 0, count 0, columns 0", "2", "'b'",
       kInvalidProcedureCall},
      {5, true, kSubscriptOutOfRange, "row 0, count 0, columns 0", "6", "'b'",
       kInvalidProcedureCall},
      {5, false, "no error", "row 5, count 7, columns 0", "6",
       kSubscriptOutOfRange, kInvalidProcedureCall},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("rows from " + std::to_string(c.first_row));
    VariantTable table =
        c.with_column
            ? MakeTable({{T(u"a")}, {T(u"b")}, {T(u"c")}}, c.first_row)
            : VariantTable({Bound{c.first_row, c.first_row + 2}, Bound{0, -1}});
    resultset rs;
    EXPECT_EQ(Outcome([&] { rs.ArrayValues(Variant::Array(table)); }), c.load);
    EXPECT_EQ(State(rs), c.after_load);
    rs.MoveFirst();
    EXPECT_EQ(std::to_string(rs.RowNumber()), c.after_move_first);
    EXPECT_EQ(Read(rs, L(0)), c.value);
    EXPECT_EQ(Read(rs, T(u"a")), c.by_name);
  }
}

// Tables that are not two-dimensional: the load fails without dimension 2
// and succeeds with three dimensions and an empty dimension 2; either way
// the table is installed, MoveFirst steps from dimension 1's lower bound
// (and fails without one), and no cell can be read.
TEST(CursorTest, TablesOfOtherShapes) {
  const struct {
    const char* name;
    std::vector<Bound> bounds;
    std::string load, after_load, move_first, value;
  } kCases[] = {
      {"no dimension",
       {},
       kSubscriptOutOfRange,
       "row 0, count 0, columns 0",
       kSubscriptOutOfRange + " at 0",
       kSubscriptOutOfRange},
      {"one dimension",
       {{3, 5}},
       kSubscriptOutOfRange,
       "row 0, count 0, columns 0",
       "no error at 4",
       kSubscriptOutOfRange},
      {"three dimensions, no column",
       {{2, 4}, {0, -1}, {0, 0}},
       "no error",
       "row 2, count 4, columns 0",
       "no error at 3",
       kSubscriptOutOfRange},
      {"three dimensions with columns",
       {{0, 1}, {0, 0}, {0, 0}},
       kSubscriptOutOfRange,
       "row 0, count 0, columns 0",
       "no error at 1",
       kSubscriptOutOfRange},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    resultset rs;
    EXPECT_EQ(Outcome([&] {
                rs.TakeTable(std::make_unique<VariantTable>(c.bounds));
              }),
              c.load);
    EXPECT_EQ(State(rs), c.after_load);
    const std::string moved = Outcome([&] { rs.MoveFirst(); });
    EXPECT_EQ(moved + " at " + std::to_string(rs.RowNumber()), c.move_first);
    EXPECT_EQ(Read(rs, L(0)), c.value);
  }
}

}  // namespace
}  // namespace quintera
