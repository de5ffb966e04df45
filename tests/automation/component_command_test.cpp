// The command class through the component module, as a late-bound script
// uses it: created by its class object, members called by name, the
// indexed Parameter write with its value passed as the property-put value,
// outputs written through references.
#include <gtest/gtest.h>

#include "component_client.h"
#include "quintera/common/variant_array.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera::testing {
namespace {

using automation::kCommandClass;
using automation::kDatabaseClass;
using automation::kResultsetClass;

// Drives command instances through the module's late-bound interface against a real database file,
// mostly comparing each call's outcome as one string: "ok" with the value, or "raised" with the
// whole error record. The fixture gives each test an unprepared command, a database c.db and an
// empty table person. From there a test ties a command to the database with Prepare, binds values,
// executes, and reads back through another command or a resultset passed by reference. Row counts
// and row ids build up within a test, so the order of its calls matters.
class ComponentCommandTest : public ComponentClientTest {
 protected:
  void SetUp() override {
    ComponentClientTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // setup would go on with entry points or a db_ that may be null.
    if (HasFatalFailure()) return;
    cmd_ = Create(kCommandClass.clsid);
    ASSERT_TRUE(cmd_);
    ASSERT_EQ(CreateIn(u"c"), "ok True");
    // The columns are declared without a type; the typeof() and ColumnType expectations below are
    // for such columns.
    ASSERT_EQ(Exec(u"CREATE TABLE person(name, age)"), "ok True");
  }

  // cmd.Parameter(index) = value, as a script writes it: the index
  // positional, the value as the named property-put argument.
  std::string SetParameter(Dispatch& cmd, Variant index, Variant value) {
    // Goes by member ID because the value has no parameter name to resolve: CallId ignores the
    // empty name and uses only the position, whereas Call would pass the empty name to
    // GetIDsOfNames.
    return cmd.CallId(
        automation::command_ids::kParameter, kPut, {ByVal(std::move(index))},
        {{u"", ByVal(std::move(value))}}, {automation::kPropertyPutPosition});
  }

  // Declared in the derived class, so it is released before the base's db_ and dir_ are destroyed.
  Dispatch cmd_;
};

// The example, call by call.
TEST_F(ComponentCommandTest, PrepareBindExecuteAndQuery) {
  // One named and one numbered placeholder: :name comes first and takes index 1, so index 2 below
  // addresses ?2.
  EXPECT_EQ(cmd_.Method(u"Prepare", {ByVal(db_.AsVariant()),
                                     ByVal(S(u"INSERT INTO person(name, age) "
                                             u"VALUES (:name, ?2)"))}),
            "ok Empty");
  // The name is given without its colon here and with it in the read below; both reach the same
  // parameter. The apostrophe travels as a value, not as SQL text, and so needs no doubling.
  EXPECT_EQ(SetParameter(cmd_, S(u"name"), S(u"O'Brien")), "ok Empty");
  EXPECT_EQ(SetParameter(cmd_, L(2), L(42)), "ok Empty");
  // The value may also come positionally after the index.
  EXPECT_EQ(cmd_.Call(u"Parameter", kPut, {ByVal(L(2)), ByVal(L(42))}),
            "ok Empty");
  EXPECT_EQ(cmd_.Call(u"Parameter", kGet | kMethod, {ByVal(S(u":name"))}),
            "ok \"O'Brien\"");
  EXPECT_EQ(cmd_.Get(u"ParameterCount"), "ok Long 2");
  EXPECT_EQ(cmd_.Call(u"ParameterName", kGet, {ByVal(L(2))}), "ok \"?2\"");
  Variant n;
  // The first argument is where a query's resultset would go, so an INSERT leaves it out; the
  // second receives the number of rows affected.
  EXPECT_EQ(cmd_.Method(u"Execute", {Omit(), ByRef(n)}), "ok True");
  EXPECT_EQ(Show(n), "Long 1");
  EXPECT_EQ(cmd_.Get(u"LastInsertRowId"), "ok Long 1");

  // ExecuteRows with a 2-D array; the error line written on failure only.
  VariantArray rows({Bound{0, 1}, Bound{0, 1}});
  // Bounds are inclusive, so {0, 1} by {0, 1} is two rows of two values. The row comes first, and
  // column 0 feeds parameter 1.
  rows.At2(0, 0) = S(u"Ann");
  rows.At2(0, 1) = L(30);
  rows.At2(1, 0) = S(u"Bob");
  rows.At2(1, 1) = L(50);
  Variant error_line;  // a fresh script variable: Empty
  EXPECT_EQ(cmd_.Method(u"ExecuteRows", {ByVal(Variant::Array(rows)),
                                         ByRef(error_line), ByRef(n)}),
            "ok True");
  EXPECT_EQ(Show(n), "Long 2");
  EXPECT_EQ(Show(error_line), "Empty");
  // One row of three values (columns 0 to 2) for a statement with two parameters, which is refused
  // with error 9.
  VariantArray bad({Bound{0, 0}, Bound{0, 2}});
  EXPECT_EQ(cmd_.Method(u"ExecuteRows",
                        {ByVal(Variant::Array(bad)), ByRef(error_line)}),
            "raised 9 | command | Subscript out of range |  | 0");

  Dispatch q = Create(kCommandClass.clsid);
  Dispatch rs = Create(kResultsetClass.clsid);
  EXPECT_EQ(
      q.Method(u"Prepare", {ByVal(db_.AsVariant()),
                            ByVal(S(u"SELECT name FROM person WHERE age > ? "
                                    u"ORDER BY name"))}),
      "ok Empty");
  EXPECT_EQ(SetParameter(q, L(1), L(40)), "ok Empty");
  // The Variant refers to the same instance as rs, so what Execute puts into it is read through
  // rs.
  Variant table = rs.AsVariant();
  EXPECT_EQ(q.Method(u"Execute", {ByRef(table)}), "ok True");
  // The ages are 42 for O'Brien, 30 for Ann and 50 for Bob; age > 40 leaves two rows, and ordering
  // by name puts Bob first.
  EXPECT_EQ(rs.Get(u"Count"), "ok Long 2");
  EXPECT_EQ(rs.Method(u"MoveFirst"), "ok Empty");
  EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"name"))}), "ok \"Bob\"");
  EXPECT_EQ(rs.Method(u"MoveNext"), "ok Empty");
  EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"name"))}), "ok \"O'Brien\"");
}

// 64-bit integers and decimals a late-bound client passes reach the file
// exactly, through Parameter and through ExecuteRows, and Parameter gives
// them back as they were written.
TEST_F(ComponentCommandTest, SixtyFourBitAndDecimalValuesArriveExactly) {
  // 2^53 + 1 is the first whole number a double cannot hold, so a detour through a double would
  // show as ...992 instead of ...993. 2^63 is one more than the largest signed 64-bit integer.
  constexpr uint64_t kTwo53 = uint64_t{1} << 53;
  constexpr uint64_t kTwo63 = uint64_t{1} << 63;
  // The value is `low` divided by ten to the power `scale`: 1250 with scale 2 and the negative
  // flag is -12.50, shown as -12.5.
  auto dec = [](uint64_t low, unsigned scale, bool negative = false) {
    return Variant::Decimal(
        Decimal{low, 0, static_cast<uint8_t>(scale), negative});
  };
  // The expected storage is the first kind that holds the value exactly: integer if it is whole
  // and fits in signed 64 bits, else real if a double equals it (-12.5, 2^63), else text (0.1,
  // 2^63 + 1, the largest unsigned value).
  const struct {
    Variant value;
    const char* shown;    // Parameter's read
    const char* storage;  // typeof() in the file
    const char* literal;  // the stored value, as SQL writes it
  } cases[] = {
      {Variant::LongLong(int64_t(kTwo53 + 1)), "LongLong 9007199254740993",
       "integer", "9007199254740993"},
      {Variant::LongLong(-int64_t(kTwo53 + 1)), "LongLong -9007199254740993",
       "integer", "-9007199254740993"},
      {Variant::LongLong(7), "LongLong 7", "integer", "7"},
      {dec(kTwo53 + 1, 0), "Decimal 9007199254740993", "integer",
       "9007199254740993"},
      {dec(kTwo53 + 1, 0, true), "Decimal -9007199254740993", "integer",
       "-9007199254740993"},
      {dec(1250, 2, true), "Decimal -12.5", "real", "-12.5"},
      {dec(1, 1), "Decimal 0.1", "text", "'0.1'"},
      {dec(kTwo63 + 1, 0), "Decimal 9223372036854775809", "text",
       "'9223372036854775809'"},
      {Variant::ULongLong(kTwo53 + 1), "ULongLong 9007199254740993", "integer",
       "9007199254740993"},
      {Variant::ULongLong(kTwo63), "ULongLong 9223372036854775808", "real",
       "9223372036854775808.0"},
      {Variant::ULongLong(UINT64_MAX), "ULongLong 18446744073709551615", "text",
       "'18446744073709551615'"},
  };
  ASSERT_EQ(cmd_.Method(u"Prepare", {ByVal(db_.AsVariant()),
                                     ByVal(S(u"INSERT INTO person(name, age) "
                                             u"VALUES (?, ?)"))}),
            "ok Empty");
  // Rows count from 1 but columns from 0, which is why `row` is incremented before its first use.
  VariantArray rows({Bound{1, Long(std::size(cases))}, Bound{0, 1}});
  Long row = 0;
  for (const auto& c : cases) {
    ++row;
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(SetParameter(cmd_, L(1), S(u"one")), "ok Empty");
    EXPECT_EQ(SetParameter(cmd_, L(2), c.value), "ok Empty");
    // Read before Execute, so this checks the bound value and its kind, not what the file stored.
    EXPECT_EQ(cmd_.Call(u"Parameter", kGet, {ByVal(L(2))}),
              std::string("ok ") + c.shown);
    EXPECT_EQ(cmd_.Method(u"Execute"), "ok True");
    rows.At2(row, 0) = S(u"many");
    rows.At2(row, 1) = c.value;
  }
  // Runs after the loop and inserts the "many" rows in case order, as the loop did the "one" rows;
  // the OFFSET below relies on that.
  EXPECT_EQ(cmd_.Method(u"ExecuteRows", {ByVal(Variant::Array(rows))}),
            "ok True");

  // Row by row, the kind stored and the value compared as SQL compares it.
  Dispatch rs = Create(kResultsetClass.clsid);
  Variant table = rs.AsVariant();
  for (const char* name : {"one", "many"}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(std::string(cases[i].shown) + ", " + name);
      // For 0.1 (i = 6) this asks whether age = '0.1' in the seventh row of that name. Text
      // literals carry their own quotes, and comparing inside SQL keeps the reader's conversions
      // out of the check.
      const std::string sql =
          std::string("SELECT typeof(age) AS kind, age = ") + cases[i].literal +
          " AS exact FROM person WHERE name = '" + name +
          "' ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(i);
      // The same resultset is refilled on each pass; going on after a failure would judge this
      // case by an earlier result.
      ASSERT_EQ(
          db_.Method(u"Execute", {ByVal(S(Utf8ToUtf16(sql))), ByRef(table)}),
          "ok True");
      EXPECT_EQ(rs.Method(u"MoveFirst"), "ok Empty");
      EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"kind"))}),
                std::string("ok \"") + cases[i].storage + "\"");
      EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"exact"))}), "ok Long 1");
    }
  }
}

// ExecuteRows with one of its two outputs left out writes the other; a
// Parameter read with its index named reads that parameter.
TEST_F(ComponentCommandTest, OutputsAndIndexesArriveByAnyArrangement) {
  ASSERT_EQ(
      cmd_.Method(u"Prepare", {ByVal(db_.AsVariant()),
                               ByVal(S(u"INSERT INTO person VALUES (?, ?)"))}),
      "ok Empty");
  VariantArray rows({Bound{0, 2}, Bound{0, 1}});
  for (Long r = 0; r < 3; ++r) {
    rows.At2(r, 0) = S(u"p");
    rows.At2(r, 1) = L(r);
  }
  // An Integer -7 is a marker that differs from the expected Long 3 in both kind and value, so an
  // output left unwritten shows.
  Variant lines = Variant::Integer(-7);
  EXPECT_EQ(cmd_.Method(u"ExecuteRows",
                        {ByVal(Variant::Array(rows)), Omit(), ByRef(lines)}),
            "ok True");
  EXPECT_EQ(Show(lines), "Long 3");
  Variant error_line = Variant::Integer(-7);
  EXPECT_EQ(cmd_.Method(u"ExecuteRows", {ByVal(Variant::Array(rows)),
                                         ByRef(error_line), Omit()}),
            "ok True");
  // Still the marker: a run without a failing row leaves the error line alone even when it is
  // passed.
  EXPECT_EQ(Show(error_line), "Integer -7");
  lines = Variant::Integer(-7);
  // The parameter name is resolved together with the member name, and the ID it gets becomes the
  // argument's position; the error line is simply absent.
  EXPECT_EQ(cmd_.Call(u"ExecuteRows", kMethod, {ByVal(Variant::Array(rows))},
                      {{u"llng_LinesAffected", ByRef(lines)}}),
            "ok True");
  EXPECT_EQ(Show(lines), "Long 3");

  ASSERT_EQ(SetParameter(cmd_, L(1), S(u"first")), "ok Empty");
  ASSERT_EQ(SetParameter(cmd_, L(2), L(42)), "ok Empty");
  EXPECT_EQ(cmd_.Call(u"Parameter", kGet, {}, {{u"Index", ByVal(L(1))}}),
            "ok \"first\"");
  EXPECT_EQ(cmd_.Call(u"Parameter", kGet, {}, {{u"Index", ByVal(L(2))}}),
            "ok Long 42");
  // An index the script wrote as a literal arrives as an Integer.
  EXPECT_EQ(cmd_.Call(u"Parameter", kGet, {ByVal(Variant::Integer(2))}),
            "ok Long 42");
}

// The members for rows and results, late bound: ExecuteValues with its
// output, ExecuteRows' RowCount and Layout by position and by name,
// ExecuteArray with and without WithHeader, and the reader's members.
TEST_F(ComponentCommandTest, RowsAndResultsLateBound) {
  ASSERT_EQ(
      cmd_.Method(u"Prepare", {ByVal(db_.AsVariant()),
                               ByVal(S(u"INSERT INTO person VALUES (?, ?)"))}),
      "ok Empty");
  VariantArray values({Bound{1, 2}});
  // Cells() is indexed from 0 although the array's bounds are 1 to 2, so cell 0 feeds parameter 1.
  values.Cells()[0] = S(u"Ann");
  values.Cells()[1] = L(30);
  Variant n;
  EXPECT_EQ(cmd_.Method(u"ExecuteValues",
                        {ByVal(Variant::Array(values)), Omit(), ByRef(n)}),
            "ok True");
  EXPECT_EQ(Show(n), "Long 1");

  // Parameters x rows, three rows; the first two run.
  VariantArray by_columns({Bound{0, 1}, Bound{0, 2}});
  by_columns.At2(0, 0) = S(u"Bob");
  by_columns.At2(0, 1) = S(u"Cy");
  by_columns.At2(0, 2) = S(u"Di");
  by_columns.At2(1, 0) = L(40);
  by_columns.At2(1, 1) = L(50);
  by_columns.At2(1, 2) = L(60);
  // The last two arguments are RowCount 2 and Layout 1, the latter meaning parameters by rows. Bob
  // and Cy are inserted, Di is not.
  EXPECT_EQ(
      cmd_.Method(u"ExecuteRows", {ByVal(Variant::Array(by_columns)), Omit(),
                                   ByRef(n), ByVal(L(2)), ByVal(L(1))}),
      "ok True");
  EXPECT_EQ(Show(n), "Long 2");
  // Named arguments may come in any order and letter case. Four rows are asked of an array that
  // has three, hence error 9.
  EXPECT_EQ(
      cmd_.Call(u"ExecuteRows", kMethod, {ByVal(Variant::Array(by_columns))},
                {{u"Layout", ByVal(L(1))}, {u"rowcount", ByVal(L(4))}}),
      "raised 9 | command | Subscript out of range |  | 0");
  EXPECT_EQ(
      cmd_.Call(u"ExecuteRows", kMethod, {ByVal(Variant::Array(by_columns))},
                {{u"RowCount", ByVal(S(u"many"))}}),
      "raised 13 | Quintera | Type mismatch |  | 0");

  Dispatch q = Create(kCommandClass.clsid);
  ASSERT_EQ(q.Method(u"Prepare",
                     {ByVal(db_.AsVariant()),
                      ByVal(S(u"SELECT name, age FROM person ORDER BY age"))}),
            "ok Empty");
  EXPECT_EQ(q.Method(u"ExecuteArray"), "ok Array");
  // Rows 0 to 3 are the header and three people, which also shows that the two failed calls above
  // inserted nothing.
  EXPECT_EQ(q.result.AsArray()->Bounds(), (std::vector<Bound>{{0, 3}, {0, 1}}));
  EXPECT_EQ(q.result.AsArray()->At2(0, 1), S(u"age"));
  EXPECT_EQ(q.Method(u"ExecuteArray", {ByVal(Variant::Boolean(false))}),
            "ok Array");
  // Without the header the data starts at row 0, so row 2 is Cy, the third by age.
  EXPECT_EQ(q.result.AsArray()->At2(2, 0), S(u"Cy"));

  EXPECT_EQ(q.Get(u"ColumnCount"), "ok Long 2");
  EXPECT_EQ(q.Call(u"ColumnName", kGet, {ByVal(L(2))}), "ok \"age\"");
  EXPECT_EQ(q.Call(u"ColumnType", kGet, {ByVal(L(2))}), "ok \"\"");
  // ExecuteArray has already read the rows, yet leaves no current row for the reader; only Step
  // provides one.
  EXPECT_EQ(q.Call(u"column", kGet | kMethod, {ByVal(L(1))}),
            "raised -9992 | command | There is no current row: call Step "
            "first |  | 0");
  std::string names;
  while (q.Method(u"Step") == "ok True") {
    // The returned text is dropped and the value taken from q.result, which the next call
    // overwrites, so it must be read before the next Step.
    q.Call(u"Column", kGet | kMethod, {ByVal(S(u"NAME"))});
    names += Show(q.result);
  }
  EXPECT_EQ(names, "\"Ann\"\"Bob\"\"Cy\"");
  EXPECT_EQ(q.Method(u"Reset"), "ok Empty");
  EXPECT_EQ(q.Method(u"Step"), "ok True");
}

// An object of another class and a plain number are a type mismatch, while an object Variant that
// refers to nothing gives error 424. None of the three calls prepares the command, so Execute
// still refuses at the end.
TEST_F(ComponentCommandTest, PrepareTakesOnlyADatabase) {
  Dispatch rs = Create(kResultsetClass.clsid);
  EXPECT_EQ(
      cmd_.Method(u"Prepare", {ByVal(rs.AsVariant()), ByVal(S(u"SELECT 1"))}),
      "raised 13 | Quintera | Type mismatch |  | 0");
  EXPECT_EQ(cmd_.Method(u"Prepare", {ByVal(L(5)), ByVal(S(u"SELECT 1"))}),
            "raised 13 | Quintera | Type mismatch |  | 0");
  EXPECT_EQ(cmd_.Method(u"Prepare", {ByVal(Variant::Object(Ref<Object>())),
                                     ByVal(S(u"SELECT 1"))}),
            "raised 424 | command | Object required |  | 0");
  EXPECT_EQ(cmd_.Method(u"Execute"),
            "raised -9994 | command | The command is not prepared: call "
            "Prepare first |  | 0");
}

// The script lets go of its database first, then closes another: the
// command keeps its own database alive and says clearly when it was closed.
TEST_F(ComponentCommandTest, ACommandOutlivesOrLosesItsDatabaseWithoutACrash) {
  EXPECT_EQ(
      cmd_.Method(u"Prepare", {ByVal(db_.AsVariant()),
                               ByVal(S(u"INSERT INTO person VALUES (?, 1)"))}),
      "ok Empty");
  // A second database instance on the same file c.db, so closing it leaves the connection behind
  // cmd_ untouched.
  Dispatch other = Create(kDatabaseClass.clsid);
  EXPECT_EQ(other.Method(u"OpenDataBase",
                         {ByVal(S((dir_.Folder() + u"c.db").c_str()))}),
            "ok True");
  Dispatch second = Create(kCommandClass.clsid);
  EXPECT_EQ(second.Method(u"Prepare", {ByVal(other.AsVariant()),
                                       ByVal(S(u"SELECT count(*) FROM "
                                               u"person"))}),
            "ok Empty");
  // Drops the test's only reference to the first database; the INSERT below can work only because
  // cmd_ holds one of its own.
  db_.Reset();
  EXPECT_EQ(SetParameter(cmd_, L(1), S(u"kept alive")), "ok Empty");
  EXPECT_EQ(cmd_.Method(u"Execute"), "ok True");

  EXPECT_EQ(other.Method(u"CloseDataBase"), "ok True");
  const std::string gone =
      "raised -9994 | command | The database connection of this command was "
      "closed or reopened: call Prepare again |  | 0";
  EXPECT_EQ(second.Method(u"Execute"), gone);
  // Reopening the same instance does not revive the command: it belongs to the connection that was
  // closed and needs a new Prepare.
  EXPECT_EQ(other.Method(u"OpenDataBase"), "ok True");
  EXPECT_EQ(second.Method(u"Execute"), gone);
  // The statement has no parameter 1, but the lost connection is reported ahead of that.
  EXPECT_EQ(SetParameter(second, L(1), L(1)), gone);
  other.Reset();
  EXPECT_EQ(second.Method(u"Execute"), gone);
  // The module agrees to unload only when no object of it is alive, so both commands must go
  // first, as db_ and other already have. A reference leaked by any call above would show here.
  second.Reset();
  cmd_.Reset();
  EXPECT_EQ(Module::Get().can_unload_now(), component::kOk);
}

}  // namespace
}  // namespace quintera::testing
