// The command's members that take their values as one array: ExecuteValues
// (one row, any lower bound, a script's array), and ExecuteRows' row count,
// its two layouts and a script's array of arrays. Refusals bind nothing,
// run nothing and leave the file as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/script_list.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/engine_fixture.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Dump;
using testing::Outcome;

const std::string kOutOfRange = "9 | command | Subscript out of range";
const std::string kMismatch = "13 | command | Type mismatch";

// A one-dimensional array lower..lower+n-1 of `cells`.
Variant Values(Long lower, std::vector<Variant> cells) {
  VariantArray array({Bound{lower, lower + Long(cells.size()) - 1}});
  for (size_t i = 0; i < cells.size(); ++i) array.Cells()[i] = cells[i];
  return Variant::Array(std::move(array));
}

// A two-dimensional array with `first` and `second` as its bounds, filled
// in the core's order (the last dimension fastest) from `cells`.
Variant Array2(Bound first, Bound second, std::vector<Variant> cells) {
  VariantArray array({first, second});
  for (size_t i = 0; i < cells.size(); ++i) array.Cells()[i] = cells[i];
  return Variant::Array(std::move(array));
}

// What a script engine's objects look like to the core: an array holds a
// list, a VBArray wraps an array, and another object offers neither.
class ScriptObject final : public Object, public ScriptList {
 public:
  ScriptObject(std::optional<std::vector<Variant>> elements,
               std::optional<Variant> array)
      : elements_(std::move(elements)), array_(std::move(array)) {}
  bool ReadElements(std::vector<Variant>& out) override {
    if (!elements_) return false;
    out = *elements_;
    return true;
  }
  bool ReadArray(Variant& out) override {
    if (!array_) return false;
    out = *array_;
    return true;
  }

 private:
  std::optional<std::vector<Variant>> elements_;
  std::optional<Variant> array_;
};

Variant Script(std::vector<Variant> elements) {
  return Variant::Object(
      MakeRef<ScriptObject>(std::move(elements), std::nullopt));
}

// A script's VBArray wrapping `array`.
Variant Wrapped(Variant array) {
  return Variant::Object(MakeRef<ScriptObject>(std::nullopt, std::move(array)));
}

// An object that holds no list.
class Plain final : public Object {};

Variant L(int32_t n) { return Variant::Long(n); }
Variant S(const char16_t* s) { return Variant::String(s); }

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeRef<database>();
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"values"), kTrue);
    db_->Execute(u"CREATE TABLE t(a, b, c)");
    insert_.Prepare(db_.get(), u"INSERT INTO t VALUES (?, ?, ?)");
  }

  std::string Rows() {
    resultset rs;
    db_->Execute(u"SELECT a, b, c FROM t ORDER BY rowid", &rs);
    return Dump(rs);
  }

  // The values bound to the three parameters, as text.
  std::string Bound3() {
    std::string out;
    for (int32_t i = 1; i <= 3; ++i) {
      const Variant v = insert_.Parameter(L(i));
      out += (i > 1 ? "," : "") +
             (v.IsEmpty() ? std::string("Empty") : testing::U8(ToText(v)));
    }
    return out;
  }

  testing::TempDir dir_;
  Ref<database> db_;
  command insert_;
};

TEST_F(ValuesTest, ExecuteValuesBindsInOrderFromAnyLowerBound) {
  struct Case {
    const char* name;
    Variant values;
  };
  const Case cases[] = {
      {"lower bound 0", Values(0, {L(1), S(u"one"), Variant::Double(1.5)})},
      {"lower bound 1", Values(1, {L(2), S(u"two"), Variant::Null()})},
      {"negative lower bound", Values(-3, {L(3), S(u"three"), Variant()})},
      {"a script's array", Script({L(4), S(u"four"), Variant::Boolean(true)})},
      {"a VBArray", Wrapped(Values(-1, {L(5), S(u"five"), L(6)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Long lines = -1;
    EXPECT_EQ(insert_.ExecuteValues(c.values, nullptr, &lines), kTrue);
    EXPECT_EQ(lines, 1);
  }
  EXPECT_EQ(Rows(),
            "a|b|c\n1|one|1.5\n2|two|NULL\n3|three|NULL\n4|four|-1\n5|five|"
            "6\n");
  // The last values stay bound, as Parameter writes stay.
  EXPECT_EQ(Bound3(), "5,five,6");
  insert_.Execute();
  EXPECT_EQ(insert_.Changes(), 1);
}

TEST_F(ValuesTest, ExecuteValuesLoadsAResultsetAsExecuteDoes) {
  db_->Execute(u"INSERT INTO t VALUES (1, 'x', 10), (2, 'y', 20)");
  command select;
  select.Prepare(db_.get(), u"SELECT b FROM t WHERE a >= ? AND c <= ?");
  resultset rs;
  Long lines = -1;
  EXPECT_EQ(select.ExecuteValues(Values(0, {L(1), L(15)}), &rs, &lines), kTrue);
  EXPECT_EQ(Dump(rs), "b\nx\n");
  EXPECT_EQ(lines, 1);
}

TEST_F(ValuesTest, ExecuteValuesRefusalsBindNothingAndRunNothing) {
  insert_.Parameter(L(1), S(u"kept"));
  VariantArray two_d({Bound{0, 0}, Bound{0, 2}});
  struct Case {
    const char* name;
    Variant values;
    std::string outcome;
  };
  const Case cases[] = {
      {"too few", Values(0, {L(1), L(2)}), kOutOfRange},
      {"too many", Values(1, {L(1), L(2), L(3), L(4)}), kOutOfRange},
      {"none", Values(0, {}), kOutOfRange},
      {"two dimensions", Variant::Array(two_d), kOutOfRange},
      {"a script's array too short", Script({L(1)}), kOutOfRange},
      {"a VBArray of two dimensions", Wrapped(Variant::Array(two_d)),
       kOutOfRange},
      {"a script's object that wraps no array",
       Variant::Object(MakeRef<ScriptObject>(std::nullopt, std::nullopt)),
       kMismatch},
      {"a VBArray wrapping no array", Wrapped(L(3)), kMismatch},
      {"no array", L(3), kMismatch},
      {"Empty", Variant(), kMismatch},
      {"an object that holds no list", Variant::Object(MakeRef<Plain>()),
       kMismatch},
      // The third value cannot be bound: the first two are not bound either.
      {"a value of no bindable kind",
       Values(0, {L(7), L(8), Variant::Object(MakeRef<Plain>())}), kMismatch},
      {"an error value", Values(0, {L(7), L(8), Variant::Error(5)}), kMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome([&] { insert_.ExecuteValues(c.values); }), c.outcome);
    EXPECT_EQ(Bound3(), "kept,Empty,Empty");
  }
  EXPECT_EQ(Rows(), "a|b|c\n");
}

TEST_F(ValuesTest, ExecuteValuesOnAnUnpreparedCommandRaises9994) {
  command cmd;
  EXPECT_EQ(Outcome([&] { cmd.ExecuteValues(Values(0, {})); }),
            "-9994 | command | The command is not prepared: call Prepare "
            "first");
}

// Rows of (a, b, c) as they stand in the file after ExecuteRows ran with
// the given row count and layout.
TEST_F(ValuesTest, ExecuteRowsRunsTheFirstRowCountRowsInEitherLayout) {
  // Three rows x three parameters, rows from 5: (1,a,x) (2,b,y) (3,c,z).
  const Variant by_rows = Array2(
      Bound{5, 7}, Bound{0, 2},
      {L(1), S(u"a"), S(u"x"), L(2), S(u"b"), S(u"y"), L(3), S(u"c"), S(u"z")});
  // The same rows as GetRows lays them out: parameters x rows.
  const Variant by_columns = Array2(
      Bound{0, 2}, Bound{5, 7},
      {L(1), L(2), L(3), S(u"a"), S(u"b"), S(u"c"), S(u"x"), S(u"y"), S(u"z")});
  const std::string all = "a|b|c\n1|a|x\n2|b|y\n3|c|z\n";
  struct Case {
    std::optional<Long> row_count;
    std::string outcome;
    std::string rows;
  };
  const Case cases[] = {
      {std::nullopt, "no error", all},   {0, "no error", "a|b|c\n"},
      {1, "no error", "a|b|c\n1|a|x\n"}, {3, "no error", all},
      {4, kOutOfRange, "a|b|c\n"},       {-1, kOutOfRange, "a|b|c\n"},
  };
  for (bool wrapped : {false, true}) {
    for (Long layout : {0, 1}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(wrapped ? "a VBArray, " : "") + "layout " +
                     std::to_string(layout) + ", row count " +
                     (c.row_count ? std::to_string(*c.row_count) : "omitted"));
        const Variant& array = layout == 0 ? by_rows : by_columns;
        Long lines = -1;
        EXPECT_EQ(Outcome([&] {
                    insert_.ExecuteRows(wrapped ? Wrapped(array) : array,
                                        nullptr, &lines, c.row_count, layout);
                  }),
                  c.outcome);
        EXPECT_EQ(Rows(), c.rows);
        if (c.outcome == "no error") {
          EXPECT_EQ(lines, c.row_count.value_or(3));
        }
        db_->Execute(u"DELETE FROM t");
      }
    }
  }
}

// Parameters x rows where the two counts differ: each row's values come
// from one column of the array.
TEST_F(ValuesTest, ExecuteRowsLayoutOneReadsAColumnPerRow) {
  const Variant two_rows =
      Array2(Bound{1, 3}, Bound{0, 1},
             {L(1), L(2), S(u"a"), S(u"b"), S(u"x"), S(u"y")});
  Long lines = -1;
  EXPECT_EQ(insert_.ExecuteRows(two_rows, nullptr, &lines, std::nullopt, 1),
            kTrue);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(Rows(), "a|b|c\n1|a|x\n2|b|y\n");
  // Read as rows x parameters the same array has two columns too few.
  EXPECT_EQ(Outcome([&] { insert_.ExecuteRows(two_rows); }), kOutOfRange);
}

TEST_F(ValuesTest, ExecuteRowsErrorLineCountsFromTheRowsLowerBound) {
  db_->Execute(u"CREATE UNIQUE INDEX one_a ON t(a)");
  // The third row repeats the first row's a: it fails, and nothing stays.
  const Variant by_rows =
      Array2(Bound{-2, 0}, Bound{1, 3},
             {L(1), L(0), L(0), L(2), L(0), L(0), L(1), L(0), L(0)});
  const Variant by_columns =
      Array2(Bound{1, 3}, Bound{-2, 0},
             {L(1), L(2), L(1), L(0), L(0), L(0), L(0), L(0), L(0)});
  // Each layout's array as it is, then as a script's VBArray wraps it.
  for (int run = 0; run < 4; ++run) {
    const Long layout = run % 2;
    const bool wrapped = run >= 2;
    SCOPED_TRACE(std::string(wrapped ? "a VBArray, " : "") + "layout " +
                 std::to_string(layout));
    const Variant& array = layout == 0 ? by_rows : by_columns;
    const Variant rows = wrapped ? Wrapped(array) : array;
    Long error_line = 99;
    EXPECT_NE(Outcome([&] {
                insert_.ExecuteRows(rows, &error_line, nullptr, std::nullopt,
                                    layout);
              }),
              "no error");
    EXPECT_EQ(error_line, 0);
    EXPECT_EQ(Rows(), "a|b|c\n");
    // The first two rows alone run.
    error_line = 99;
    EXPECT_EQ(Outcome([&] {
                insert_.ExecuteRows(rows, &error_line, nullptr, 2, layout);
              }),
              "no error");
    EXPECT_EQ(error_line, 99);
    EXPECT_EQ(Rows(), "a|b|c\n1|0|0\n2|0|0\n");
    db_->Execute(u"DELETE FROM t");
  }
}

TEST_F(ValuesTest, ExecuteRowsTakesAScriptsArrayOfArrays) {
  const Variant rows = Script({Script({L(1), S(u"a"), S(u"x")}),
                               Values(1, {L(2), S(u"b"), S(u"y")}),
                               Script({L(3), S(u"c"), S(u"z")})});
  Long lines = -1;
  EXPECT_EQ(insert_.ExecuteRows(rows, nullptr, &lines, 2), kTrue);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(Rows(), "a|b|c\n1|a|x\n2|b|y\n");
  EXPECT_EQ(insert_.ExecuteRows(Script({})), kTrue);
}

TEST_F(ValuesTest, ExecuteRowsRefusesArraysOfNoShapeAndRunsNothing) {
  struct Case {
    const char* name;
    Variant rows;
    std::optional<Long> row_count;
    Long layout;
    std::string outcome;
  };
  const Variant three = Array2(Bound{0, 0}, Bound{0, 2}, {L(1), L(2), L(3)});
  const Case cases[] = {
      {"layout 2", three, std::nullopt, 2, kOutOfRange},
      {"layout -1", three, std::nullopt, -1, kOutOfRange},
      // One row of three read as parameters x rows: three rows of one.
      {"the other layout's shape", three, std::nullopt, 1, kOutOfRange},
      {"rows of different lengths",
       Script({Script({L(1), L(2), L(3)}), Script({L(1), L(2)})}), std::nullopt,
       0, kOutOfRange},
      {"a row of two dimensions", Script({three}), std::nullopt, 0,
       kOutOfRange},
      {"a row that is no list", Script({L(1)}), std::nullopt, 0, kMismatch},
      {"a row count beyond an empty array", Script({}), 1, 0, kOutOfRange},
      {"an object that holds no list", Variant::Object(MakeRef<Plain>()),
       std::nullopt, 0, kMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Long error_line = 99;
    EXPECT_EQ(Outcome([&] {
                insert_.ExecuteRows(c.rows, &error_line, nullptr, c.row_count,
                                    c.layout);
              }),
              c.outcome);
    EXPECT_EQ(error_line, 99);
  }
  EXPECT_EQ(Rows(), "a|b|c\n");
}

}  // namespace
}  // namespace quintera
