// Class command through the C++ API: behaviours that hold on one road of
// several and that the broader tests pass by on another. A parameter index
// of every numeric kind (a script's literal 1 arrives as an Integer), every
// value kind bound on the road into a resultset after a value of another
// kind in the same slot, LinesAffected of a one-column query, texts just
// beyond ASCII and short BLOBs on every road, the members that must refuse
// an unprepared or stale command, and the counts of a command that has not
// run yet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/engine_fixture.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Dump;
using testing::Outcome;
using testing::U8;

const std::string kOutOfRange = "9 | command | Subscript out of range";
const std::string kNotPrepared =
    "-9994 | command | The command is not prepared: call Prepare first";
const std::string kGone =
    "-9994 | command | The database connection of this command was closed "
    "or reopened: call Prepare again";

// A one-column array of rows 0..n-1 holding `cells`.
Variant Column(const std::vector<Variant>& cells) {
  VariantArray array({Bound{0, Long(cells.size()) - 1}, Bound{0, 0}});
  for (size_t i = 0; i < cells.size(); ++i) array.Cells()[i] = cells[i];
  return Variant::Array(std::move(array));
}

class PinnedCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeRef<database>();
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"pinned"), kTrue);
    db_->Execute(u"CREATE TABLE t(v)");
  }

  // The rows of `sql` on the test's database, as Dump renders them.
  std::string Query(StringView sql) {
    resultset rs;
    std::string outcome = Outcome([&] { db_->Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  testing::TempDir dir_;
  Ref<database> db_;
};

// A position may come as any numeric kind, not only as a Long: it names
// the first and the last parameter, reads back what was written there, and
// is refused (9) just outside either end.
TEST_F(PinnedCommandTest, AnIndexOfEveryNumericKindNamesItsPosition) {
  struct Kind {
    const char* name;
    Variant (*make)(int);
  };
  const Kind kinds[] = {
      {"Integer", [](int n) { return Variant::Integer(int16_t(n)); }},
      {"Byte", [](int n) { return Variant::Byte(uint8_t(n)); }},
      {"Single", [](int n) { return Variant::Single(float(n)); }},
      {"Double", [](int n) { return Variant::Double(double(n)); }},
      {"Currency", [](int n) { return Variant::Currency(int64_t{n} * 10000); }},
      {"LongLong", [](int n) { return Variant::LongLong(n); }},
      {"ULongLong", [](int n) { return Variant::ULongLong(uint64_t(n)); }},
      {"Decimal",
       [](int n) {
         return Variant::Decimal(Decimal{uint64_t(n), 0, 0, false});
       }},
      {"Long", [](int n) { return Variant::Long(n); }},
  };
  command cmd;
  cmd.Prepare(db_.get(), u"SELECT ? AS a, ? AS b, ? AS c");
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    cmd.ClearParameters();
    const Variant first = Variant::String(Widen(std::string(k.name) + " 1"));
    const Variant last = Variant::String(Widen(std::string(k.name) + " 3"));
    EXPECT_EQ(Outcome([&] { cmd.Parameter(k.make(1), first); }), "no error");
    EXPECT_EQ(Outcome([&] { cmd.Parameter(k.make(3), last); }), "no error");
    EXPECT_EQ(cmd.Parameter(k.make(1)), first);
    EXPECT_EQ(cmd.Parameter(k.make(3)), last);
    EXPECT_EQ(cmd.Parameter(Variant::Long(1)), first);
    EXPECT_EQ(cmd.Parameter(Variant::Long(2)), Variant());
    EXPECT_EQ(cmd.Parameter(Variant::Long(3)), last);
    resultset rs;
    cmd.Execute(&rs);
    rs.MoveFirst();
    EXPECT_EQ(rs.Value(Variant::Long(0)), first);
    EXPECT_TRUE(rs.Value(Variant::Long(1)).IsNull());
    EXPECT_EQ(rs.Value(Variant::Long(2)), last);
    for (int outside : {0, 4}) {
      SCOPED_TRACE(outside);
      EXPECT_EQ(Outcome([&] { cmd.Parameter(k.make(outside)); }), kOutOfRange);
      EXPECT_EQ(Outcome([&] { cmd.Parameter(k.make(outside), Variant()); }),
                kOutOfRange);
    }
    // The refused writes changed nothing.
    EXPECT_EQ(cmd.Parameter(Variant::Long(1)), first);
    EXPECT_EQ(cmd.Parameter(Variant::Long(3)), last);
  }

  // A number beyond a Long overflows (6); 2^32 + 1 must not wrap round
  // onto position 1.
  constexpr int64_t kWrapsToOne = (int64_t{1} << 32) + 1;
  struct Beyond {
    const char* name;
    Variant index;
  };
  const Beyond beyond[] = {
      {"Currency", Variant::Currency(kWrapsToOne * 10000)},
      {"Currency below", Variant::Currency(-kWrapsToOne * 10000)},
      {"Double", Variant::Double(double(kWrapsToOne))},
      {"LongLong", Variant::LongLong(kWrapsToOne)},
      {"ULongLong", Variant::ULongLong(uint64_t(kWrapsToOne))},
      {"Decimal",
       Variant::Decimal(Decimal{uint64_t(kWrapsToOne), 0, 0, false})},
  };
  cmd.Parameter(Variant::Long(1), Variant::String(u"kept"));
  for (const Beyond& b : beyond) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Outcome([&] { cmd.Parameter(b.index); }), testing::kOverflow);
    EXPECT_EQ(Outcome([&] { cmd.Parameter(b.index, Variant()); }),
              testing::kOverflow);
  }
  EXPECT_EQ(cmd.Parameter(Variant::Long(1)), Variant::String(u"kept"));
}

// Into a resultset the values go through their conversion one by one: each
// kind binds as the storage class it has on the road without a resultset,
// whatever kind the same slot held before (the table runs forwards and
// backwards, so each kind follows two others).
TEST_F(PinnedCommandTest, EveryValueKindBindsIntoAResultsetAfterAnyOther) {
  const uint8_t raw[] = {1, 2};
  VariantArray byte_array({Bound{0, 2}}, VarType::kByte);
  byte_array.Cells()[0] = Variant::Byte(0x41);
  byte_array.Cells()[1] = Variant::Byte(0);
  byte_array.Cells()[2] = Variant::Byte(0xFF);
  struct Case {
    const char* name;
    Variant value;
    const char* bound;  // typeof|quote
  };
  const Case cases[] = {
      {"String", Variant::String(u"O'Brien"), "text|'O''Brien'"},
      {"BLOB", Variant::Bytes(raw), "blob|X'0102'"},
      {"Boolean True", Variant::Boolean(true), "integer|-1"},
      {"Empty", Variant(), "null|NULL"},
      {"Boolean False", Variant::Boolean(false), "integer|0"},
      {"Double", Variant::Double(0.5), "real|0.5"},
      {"Integer", Variant::Integer(-7), "integer|-7"},
      {"Byte array", Variant::Array(byte_array), "blob|X'4100FF'"},
      {"Long", Variant::Long(2147483647), "integer|2147483647"},
      {"Null", Variant::Null(), "null|NULL"},
      {"Byte", Variant::Byte(200), "integer|200"},
      {"Single", Variant::Single(1.5f), "real|1.5"},
      {"Currency integral", Variant::Currency(420000), "integer|42"},
      {"empty String", Variant::String(u""), "text|''"},
      {"Currency exact in binary", Variant::Currency(-5000), "real|-0.5"},
      {"Currency text", Variant::Currency(1234500), "text|'123.45'"},
      {"LongLong", Variant::LongLong(int64_t{1} << 40),
       "integer|1099511627776"},
      {"Date", Variant::Date(45000.5), "text|'2023-03-15 12:00:00'"},
      {"ULongLong", Variant::ULongLong(7), "integer|7"},
      {"Decimal", Variant::Decimal(Decimal{150, 0, 2, false}), "real|1.5"},
  };
  command into;
  into.Prepare(db_.get(), u"SELECT typeof(?1) AS kind, quote(?1) AS q");
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    into.Parameter(Variant::Long(1), c.value);
    resultset rs;
    ASSERT_EQ(into.Execute(&rs), kTrue);
    EXPECT_EQ(Dump(rs), std::string("kind|q\n") + c.bound + "\n");
    // The road without a resultset stores the same.
    insert.Parameter(Variant::Long(1), c.value);
    ASSERT_EQ(insert.Execute(), kTrue);
    EXPECT_EQ(Query(u"SELECT typeof(v) AS kind, quote(v) AS q FROM t "
                    u"WHERE rowid = last_insert_rowid()"),
              std::string("kind|q\n") + c.bound + "\n");
  };
  for (const Case& c : cases) check(c);
  for (size_t i = std::size(cases); i-- > 0;) check(cases[i]);
}

// LinesAffected counts the rows of any statement that returns columns, one
// column too, and the changed rows of one that returns none, with or
// without a resultset.
TEST_F(PinnedCommandTest, LinesAffectedCountsRowsOfAnyQuery) {
  db_->Execute(u"CREATE TABLE r(a, b)");
  db_->Execute(u"INSERT INTO r VALUES (1, 'x'), (2, 'y'), (3, 'z')");
  struct Case {
    const char16_t* sql;
    Long lines;
  };
  const Case cases[] = {
      {u"SELECT a FROM r", 3},
      {u"SELECT a, b FROM r", 3},
      {u"SELECT a FROM r WHERE a > 1", 2},
      {u"SELECT count(*) FROM r", 1},
      {u"SELECT a FROM r WHERE 0", 0},
      {u"UPDATE r SET b = b", 3},
      {u"UPDATE r SET b = b WHERE a = 2", 1},
      {u"INSERT INTO r VALUES (4, 'w')", 1},
      {u"SELECT a FROM r", 4},
      {u"DELETE FROM r WHERE a > 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sql));
    command cmd;
    cmd.Prepare(db_.get(), c.sql);
    // A write of another count just before, so a count of changes left
    // over from it cannot pass for the rows.
    db_->Execute(u"UPDATE t SET v = v");
    db_->Execute(u"INSERT INTO t VALUES (1), (2), (3), (4), (5)");
    resultset rs;
    Long lines = -5;
    ASSERT_EQ(cmd.Execute(&rs, &lines), kTrue);
    EXPECT_EQ(lines, c.lines);
    if (c.sql[0] == u'S') {
      EXPECT_EQ(rs.Count(), c.lines);
      // A query's rows are the same without a resultset.
      lines = -5;
      ASSERT_EQ(cmd.Execute(nullptr, &lines), kTrue);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// A text goes to the engine as UTF-8 on every road: ASCII as it is, and
// from U+0080 on as the sequence of two or more bytes.
TEST_F(PinnedCommandTest, TextsJustBeyondAsciiBindAsUtf8OnEveryRoad) {
  struct Case {
    String text;
    const char* hex;
  };
  const Case cases[] = {
      {u"\u007F", "7F"},
      {u"\u0080", "C280"},
      {u"a\u0080", "61C280"},
      {u"\u00FF", "C3BF"},
      {u"\u07FF", "DFBF"},
      {u"\u0800", "E0A080"},
      {String(u"\0\u0080", 2), "00C280"},
  };
  command into;
  into.Prepare(db_.get(), u"SELECT hex(?) AS h");
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  std::vector<Variant> column;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    into.Parameter(Variant::Long(1), Variant::String(c.text));
    resultset rs;
    ASSERT_EQ(into.Execute(&rs), kTrue);
    EXPECT_EQ(Dump(rs), std::string("h\n") + c.hex + "\n");
    column.push_back(Variant::String(c.text));
  }
  ASSERT_EQ(insert.ExecuteRows(Column(column)), kTrue);
  std::string expected = "h\n";
  for (const Case& c : cases) expected += std::string(c.hex) + "\n";
  EXPECT_EQ(Query(u"SELECT hex(v) AS h FROM t ORDER BY rowid"), expected);
}

// A BLOB of any length keeps its bytes on every road: without a resultset,
// into one, and as rows.
TEST_F(PinnedCommandTest, ShortBlobsKeepTheirBytesOnEveryRoad) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* bound;  // typeof|hex
  };
  const Case cases[] = {
      {{}, "blob|"},
      {{0x41}, "blob|41"},
      {{0x00}, "blob|00"},
      {{0x41, 0x42}, "blob|4142"},
      {{0xFF, 0x00, 0x01}, "blob|FF0001"},
  };
  command into;
  into.Prepare(db_.get(), u"SELECT typeof(?1) AS k, hex(?1) AS h");
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  const std::string select =
      "SELECT typeof(v) AS k, hex(v) AS h FROM t ORDER BY rowid";
  std::string expected = "k|h\n";
  std::vector<Variant> column;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    const Variant value = Variant::Bytes(c.bytes);
    into.Parameter(Variant::Long(1), value);
    resultset rs;
    ASSERT_EQ(into.Execute(&rs), kTrue);
    EXPECT_EQ(Dump(rs), std::string("k|h\n") + c.bound + "\n");
    insert.Parameter(Variant::Long(1), value);
    ASSERT_EQ(insert.Execute(), kTrue);
    expected += std::string(c.bound) + "\n";
    column.push_back(value);
  }
  EXPECT_EQ(Query(Widen(select)), expected);
  db_->Execute(u"DELETE FROM t");
  ASSERT_EQ(insert.ExecuteRows(Column(column)), kTrue);
  EXPECT_EQ(Query(Widen(select)), expected);
}

// Every member that uses the statement refuses a command that was never
// prepared, and one whose connection was closed or reopened since.
TEST_F(PinnedCommandTest, EveryMemberRefusesAnUnpreparedOrStaleCommand) {
  struct Member {
    const char* name;
    void (*call)(command&);
  };
  const Member members[] = {
      {"ParameterName", [](command& c) { c.ParameterName(1); }},
      {"ParameterCount", [](command& c) { c.ParameterCount(); }},
      {"Parameter read", [](command& c) { c.Parameter(Variant::Long(1)); }},
      {"Parameter write",
       [](command& c) { c.Parameter(Variant::Long(1), Variant::Long(1)); }},
      {"ClearParameters", [](command& c) { c.ClearParameters(); }},
      {"Execute", [](command& c) { c.Execute(); }},
      {"Execute into a resultset",
       [](command& c) {
         resultset rs;
         c.Execute(&rs);
       }},
      {"ExecuteRows",
       [](command& c) { c.ExecuteRows(Column({Variant::Long(1)})); }},
  };
  enum class State { kFresh, kClosed, kReopened };
  for (State state : {State::kFresh, State::kClosed, State::kReopened}) {
    for (const Member& m : members) {
      SCOPED_TRACE(m.name);
      SCOPED_TRACE(int(state));
      command cmd;
      if (state != State::kFresh) {
        cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (:value)");
        ASSERT_EQ(U8(cmd.ParameterName(1)), ":value");
        db_->CloseDataBase();
        if (state == State::kReopened) db_->OpenDataBase();
      }
      EXPECT_EQ(Outcome([&] { m.call(cmd); }),
                state == State::kFresh ? kNotPrepared : kGone);
      if (state == State::kClosed) db_->OpenDataBase();
    }
  }
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM t"), "n\n0\n");
}

// Changes and LastInsertRowId speak of the last run since the last
// Prepare: 0 and Empty before any, and again after Prepare, also after one
// that failed.
TEST_F(PinnedCommandTest, CountsStartAtNothingBeforeTheFirstRun) {
  command cmd;
  EXPECT_EQ(cmd.Changes(), 0);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant());
  cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (1)");
  EXPECT_EQ(cmd.Changes(), 0);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant());
  ASSERT_EQ(cmd.Execute(), kTrue);
  EXPECT_EQ(cmd.Changes(), 1);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant::Long(1));
  cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (2)");
  EXPECT_EQ(cmd.Changes(), 0);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant());
  ASSERT_EQ(cmd.Execute(), kTrue);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant::Long(2));
  EXPECT_NE(Outcome([&] { cmd.Prepare(db_.get(), u"INSERT INTO nowhere"); }),
            "no error");
  EXPECT_EQ(cmd.Changes(), 0);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant());
}

}  // namespace
}  // namespace quintera
