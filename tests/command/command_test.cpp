// Class command through the C++ API, against the real engine library: values
// of every kind bound and read back, texts stored verbatim, parameters by
// position and name, refused writes that change nothing, the two ways of
// running, and a database that closes, reopens or is let go underneath.
#include "quintera/command/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// A two-dimensional array of Variant with rows lower..lower+rows-1 and
// columns 0..n-1, filled row by row from `cells`.
Variant Rows(Long lower, Long rows, std::vector<Variant> cells) {
  const Long columns = rows == 0 ? 2 : Long(cells.size()) / rows;
  VariantArray array({Bound{lower, lower + rows - 1}, Bound{0, columns - 1}});
  for (size_t i = 0; i < cells.size(); ++i) array.Cells()[i] = cells[i];
  return Variant::Array(std::move(array));
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeRef<database>();
#ifdef QUINTERA_TESTS_ON_CLUSTER
    // The same cases over a cluster descriptor (tests/cluster/).
    ASSERT_EQ(db_->OpenDataBase(testing::ClusterDescriptorFile(dir_)), kTrue);
#else
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"command"), kTrue);
#endif
    db_->Execute(u"CREATE TABLE t(v)");
    path_ = db_->DataBasePath();
  }

  // The rows of `sql` on the test's database.
  std::string Query(StringView sql) {
    resultset rs;
    std::string outcome = Outcome([&] { db_->Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  // What a fresh connection on the file sees (committed rows only).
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

// Every kind a Variant can bind, with the storage class it must get and the
// value it reads back as (cells typed as database::Execute types them).
TEST_F(CommandTest, EveryValueKindRoundTrips) {
  VariantArray bytes1({Bound{1, 3}}, VarType::kByte);
  bytes1.Cells()[0] = Variant::Byte(9);
  bytes1.Cells()[1] = Variant::Byte(0);
  bytes1.Cells()[2] = Variant::Byte(255);
  const uint8_t raw[] = {0, 1, 255};
  struct Case {
    const char* name;
    Variant value;
    const char* storage;
    Variant back;
  };
  const Case cases[] = {
      {"Empty", Variant(), "null", Variant::Null()},
      {"Null", Variant::Null(), "null", Variant::Null()},
      {"Integer", Variant::Integer(-7), "integer", Variant::Long(-7)},
      {"Long", Variant::Long(2147483647), "integer", Variant::Long(2147483647)},
      {"Byte", Variant::Byte(200), "integer", Variant::Long(200)},
      {"Single", Variant::Single(1.5f), "real", Variant::Double(1.5)},
      {"Double", Variant::Double(0.1), "real", Variant::Double(0.1)},
      {"Currency integral", Variant::Currency(420000), "integer",
       Variant::Long(42)},
      {"Currency large integral", Variant::Currency(-922337203685470000),
       "integer", Variant::Double(-92233720368547.0)},
      {"Currency exact in binary", Variant::Currency(-5000), "real",
       Variant::Double(-0.5)},
      {"Currency not exact in binary", Variant::Currency(1), "text",
       Variant::String(u"0.0001")},
      {"Currency with two decimals", Variant::Currency(1234500), "text",
       Variant::String(u"123.45")},
      {"Boolean True", Variant::Boolean(true), "integer", Variant::Long(-1)},
      {"Boolean False", Variant::Boolean(false), "integer", Variant::Long(0)},
      {"Date", Variant::Date(45000.5), "text",
       Variant::String(u"2023-03-15 12:00:00")},
      {"String", Variant::String(u"O'Brien"), "text",
       Variant::String(u"O'Brien")},
      {"empty String", Variant::String(u""), "text", Variant::String(u"")},
      {"BLOB", Variant::Bytes(raw), "blob", Variant::Bytes(raw)},
      {"Byte array with lower bound 1", Variant::Array(bytes1), "blob",
       Variant::Bytes(std::vector<uint8_t>{9, 0, 255})},
  };
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  command select;
  select.Prepare(db_.get(), u"SELECT typeof(v), v FROM t WHERE rowid = ?");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert.Parameter(Variant::Long(1), c.value);
    EXPECT_EQ(insert.Parameter(Variant::Long(1)), c.value);
    Long lines = 0;
    ASSERT_EQ(insert.Execute(nullptr, &lines), kTrue);
    EXPECT_EQ(lines, 1);
    select.Parameter(Variant::Long(1), insert.LastInsertRowId());
    resultset rs;
    select.Execute(&rs);
    ASSERT_EQ(rs.Count(), 1);
    rs.MoveFirst();
    EXPECT_EQ(U8(rs.Value(Variant::Long(0)).AsString()), c.storage);
    EXPECT_EQ(rs.Value(Variant::Long(1)), c.back);
  }
}

// 64-bit integers and decimals, as clients pass them beyond a Long: an
// INTEGER when integral and within the engine's 64-bit range, else a REAL
// when the double is exact, else the exact decimal text; the same through
// Parameter and through ExecuteRows. Read back as cells are typed (an
// INTEGER beyond a double's exact range as its exact text).
TEST_F(CommandTest, SixtyFourBitAndDecimalValuesBindExactly) {
  constexpr uint64_t kTwo53 = uint64_t{1} << 53;
  constexpr uint64_t kTwo63 = uint64_t{1} << 63;
  auto dec = [](uint64_t low, unsigned scale, bool negative = false,
                uint32_t high = 0) {
    return Variant::Decimal(
        Decimal{low, high, static_cast<uint8_t>(scale), negative});
  };
  auto text = [](const char* s) { return Variant::String(Widen(s)); };
  struct Case {
    const char* name;
    Variant value;
    const char* storage;
    Variant back;
  };
  const Case cases[] = {
      {"LongLong 2^53+1", Variant::LongLong(int64_t(kTwo53 + 1)), "integer",
       text("9007199254740993")},
      {"LongLong -(2^53+1)", Variant::LongLong(-int64_t(kTwo53 + 1)), "integer",
       text("-9007199254740993")},
      {"LongLong max", Variant::LongLong(INT64_MAX), "integer",
       text("9223372036854775807")},
      {"LongLong min", Variant::LongLong(INT64_MIN), "integer",
       Variant::Double(-9223372036854775808.0)},
      {"LongLong 2^40", Variant::LongLong(int64_t{1} << 40), "integer",
       Variant::Double(1099511627776.0)},
      {"LongLong small", Variant::LongLong(-5), "integer", Variant::Long(-5)},
      {"ULongLong 2^53+1", Variant::ULongLong(kTwo53 + 1), "integer",
       text("9007199254740993")},
      {"ULongLong 2^63-1", Variant::ULongLong(kTwo63 - 1), "integer",
       text("9223372036854775807")},
      {"ULongLong 2^63", Variant::ULongLong(kTwo63), "real",
       Variant::Double(9223372036854775808.0)},
      {"ULongLong max", Variant::ULongLong(UINT64_MAX), "text",
       text("18446744073709551615")},
      {"Decimal 2^53+1", dec(kTwo53 + 1, 0), "integer",
       text("9007199254740993")},
      {"Decimal -(2^53+1)", dec(kTwo53 + 1, 0, true), "integer",
       text("-9007199254740993")},
      {"Decimal 12.000", dec(12000, 3), "integer", Variant::Long(12)},
      {"Decimal min", dec(kTwo63, 0, true), "integer",
       Variant::Double(-9223372036854775808.0)},
      {"Decimal min+1", dec(kTwo63 - 1, 0, true), "integer",
       text("-9223372036854775807")},
      {"Decimal 2^63", dec(kTwo63, 0), "real",
       Variant::Double(9223372036854775808.0)},
      {"Decimal 2^63+1", dec(kTwo63 + 1, 0), "text",
       text("9223372036854775809")},
      {"Decimal 2^64", dec(0, 0, false, 1), "real",
       Variant::Double(18446744073709551616.0)},
      {"Decimal 1.50", dec(150, 2), "real", Variant::Double(1.5)},
      {"Decimal -0.0625", dec(625, 4, true), "real", Variant::Double(-0.0625)},
      {"Decimal 123.45", dec(12345, 2), "text", text("123.45")},
      {"Decimal -0.001", dec(1, 3, true), "text", text("-0.001")},
      {"Decimal 2^53+1 tenths", dec(kTwo53 + 1, 1), "text",
       text("900719925474099.3")},
      {"Decimal largest", dec(UINT64_MAX, 0, false, UINT32_MAX), "text",
       text("79228162514264337593543950335")},
      {"Decimal smallest step", dec(1, 28), "text",
       text("0.0000000000000000000000000001")},
  };
  auto check = [&](Long rowid, const Case& c) {
    command select;
    select.Prepare(db_.get(), u"SELECT typeof(v), v FROM t WHERE rowid = ?");
    select.Parameter(Variant::Long(1), Variant::Long(rowid));
    resultset rs;
    select.Execute(&rs);
    ASSERT_EQ(rs.Count(), 1);
    rs.MoveFirst();
    EXPECT_EQ(U8(rs.Value(Variant::Long(0)).AsString()), c.storage);
    EXPECT_EQ(rs.Value(Variant::Long(1)), c.back);
  };

  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Parameter: ") + c.name);
    insert.Parameter(Variant::Long(1), c.value);
    EXPECT_EQ(insert.Parameter(Variant::Long(1)), c.value);
    ASSERT_EQ(insert.Execute(), kTrue);
    check(ToLong(insert.LastInsertRowId()), c);
  }

  db_->Execute(u"DELETE FROM t");
  std::vector<Variant> cells;
  for (const Case& c : cases) cells.push_back(c.value);
  const Long rows = Long(std::size(cases));
  ASSERT_EQ(insert.ExecuteRows(Rows(1, rows, cells)), kTrue);
  const Long last = ToLong(insert.LastInsertRowId());
  for (Long i = 0; i < rows; ++i) {
    SCOPED_TRACE(std::string("ExecuteRows: ") + cases[i].name);
    check(last - rows + 1 + i, cases[i]);
  }

  // As a position, a 64-bit or decimal number names a parameter as any
  // number does.
  EXPECT_EQ(insert.Parameter(Variant::LongLong(1)),
            cases[std::size(cases) - 1].value);
  EXPECT_EQ(insert.Parameter(dec(10, 1)), cases[std::size(cases) - 1].value);
  EXPECT_EQ(
      Outcome([&] { insert.Parameter(Variant::LongLong(int64_t(kTwo53))); }),
      testing::kOverflow);
}

// Texts a user types reach the table as they are: quotes, SQL, NUL
// characters and characters outside Latin-1 are values, never SQL.
TEST_F(CommandTest, TextsAreStoredVerbatim) {
  const String texts[] = {
      u"O'Brien",
      u"'); DROP TABLE t; --",
      String(u"a\0b\0", 4),
      u"\u00DCn\u00EFc\u00F8d\u00E9 \u0395\u03BB\u03BB\u03B7\u03BD\u03B9"
      u"\u03BA\u03AC \u65E5\u672C\u8A9E \U0001F600",
      u"\"double\" and `back` quotes; -- /* comment */",
  };
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (:v)");
  for (const String& text : texts) {
    insert.Parameter(Variant::String(u"v"), Variant::String(text));
    insert.Execute();
  }
  command select;
  select.Prepare(db_.get(),
                 u"SELECT v, length(CAST(v AS BLOB)) FROM t "
                 u"ORDER BY rowid");
  resultset rs;
  select.Execute(&rs);
  ASSERT_EQ(rs.Count(), Long(std::size(texts)));
  rs.MoveFirst();
  for (const String& text : texts) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(rs.Value(Variant::Long(0)), Variant::String(text));
    EXPECT_EQ(rs.Value(Variant::Long(1)),
              Variant::Long(Long(Utf16ToUtf8(text).size())));
    rs.MoveNext();
  }
  // The table is still there, with every row.
  EXPECT_EQ(QueryFresh(u"SELECT count(*) FROM t"), "count(*)\n5\n");
}

// Execute without a resultset hands the engine UTF-16 and Execute with one
// hands it UTF-8: both store the UTF-8 the component makes of the text,
// byte for byte, a surrogate without its partner as U+FFFD included, and
// ASCII of every length around the engine's blocks of four and eight units
// with a character outside ASCII at each place.
TEST_F(CommandTest, BothWaysOfRunningStoreTheSameUtf8) {
  std::vector<String> texts = {u"",
                               u"a",
                               u"abc",
                               u"abcd",
                               u"abcdefg",
                               u"abcdefgh",
                               u"abcdefghijkl",
                               u"\u00E9",
                               u"abcdefgh\u00E9",
                               u"abc\u00E9defghijkl",
                               u"abcdefghijk\u0800",
                               u"\u007F\u0080\u07FF\u0800\uFFFF",
                               u"\U0001F600 and \U0010FFFF",
                               String(u"lone high \xD83D", 11),
                               String(u"\xDE00 lone low", 10),
                               String(u"\xDE00\xD83D reversed", 11),
                               String(u"a\0b\0\0", 5)};
  texts.push_back(String(300, u'x') + u"\u03A9" + String(300, u'y'));
  db_->Execute(u"CREATE TABLE u(way, k, v)");
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO u VALUES (?, ?, ?)");
  for (size_t k = 0; k < texts.size(); ++k) {
    insert.Parameter(Variant::Long(2), Variant::Long(Long(k)));
    insert.Parameter(Variant::Long(3), Variant::String(texts[k]));
    insert.Parameter(Variant::Long(1), Variant::String(u"execute"));
    insert.Execute();
    insert.Parameter(Variant::Long(1), Variant::String(u"resultset"));
    insert.Parameter(Variant::Long(3), Variant::String(texts[k]));
    resultset rs;
    insert.Execute(&rs);
  }
  command select;
  select.Prepare(db_.get(),
                 u"SELECT typeof(v), hex(CAST(v AS BLOB)) FROM u "
                 u"WHERE way = ? AND k = ?");
  for (const char16_t* way : {u"execute", u"resultset"}) {
    for (size_t k = 0; k < texts.size(); ++k) {
      SCOPED_TRACE(U8(way) + " " + std::to_string(k));
      std::string hex;
      for (char byte : Utf16ToUtf8(texts[k])) {
        const auto c = static_cast<unsigned char>(byte);
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      select.Parameter(Variant::Long(1), Variant::String(way));
      select.Parameter(Variant::Long(2), Variant::Long(Long(k)));
      resultset rs;
      select.Execute(&rs);
      EXPECT_EQ(Dump(rs), "typeof(v)|hex(CAST(v AS BLOB))\ntext|" + hex + "\n");
    }
  }
}

// Each run sends the engine only the values written since the one before;
// the others stay as the statement holds them, whichever way it ran, after
// a failed run, after ExecuteRows bound rows of its own and after the
// caller's value is gone.
TEST_F(CommandTest, ValuesStayBoundUntilWrittenAgain) {
  db_->Execute(u"CREATE TABLE p(a, b UNIQUE, c)");
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO p VALUES (?, ?, ?)");
  const Variant one = Variant::Long(1), two = Variant::Long(2),
                three = Variant::Long(3);
  auto run = [&](bool with_resultset) {
    if (with_resultset) {
      resultset rs;
      return Outcome([&] { cmd.Execute(&rs); });
    }
    return Outcome([&] { cmd.Execute(); });
  };
  cmd.Parameter(three, Variant::Double(2.5));  // never written again
  {
    Variant gone = Variant::String(u"first text, " + String(40, u'x'));
    cmd.Parameter(one, gone);
    cmd.Parameter(two, Variant::Long(1));
    EXPECT_EQ(run(false), "no error");
  }
  cmd.Parameter(two, Variant::Long(2));
  EXPECT_EQ(run(false), "no error");  // a: kept after its Variant went
  cmd.Parameter(two, Variant::Long(3));
  EXPECT_EQ(run(true), "no error");
  cmd.Parameter(one, Variant::String(u"second"));
  cmd.Parameter(one, Variant::String(u"third"));  // the last write counts
  EXPECT_NE(run(true), "no error");               // b = 3 again
  cmd.Parameter(two, Variant::Long(4));
  EXPECT_EQ(run(false), "no error");
  // A failed run leaves what it was given bound.
  cmd.Parameter(two, Variant::Long(1));
  EXPECT_NE(run(false), "no error");
  cmd.Parameter(two, Variant::Long(5));
  EXPECT_EQ(run(false), "no error");
  Long lines = 0;
  cmd.ExecuteRows(
      Rows(0, 1,
           {Variant::String(u"row"), Variant::Long(6), Variant::Long(99)}),
      nullptr, &lines);
  EXPECT_EQ(lines, 1);
  cmd.Parameter(two, Variant::Long(7));
  EXPECT_EQ(run(false), "no error");  // a and c: Parameter's, not the row's
  cmd.Parameter(one, Variant::Currency(1));  // converted when it runs
  cmd.Parameter(two, Variant::Long(8));
  EXPECT_EQ(run(false), "no error");
  cmd.Parameter(two, Variant::Long(9));
  EXPECT_EQ(run(false), "no error");
  // A number in the place of a text, then a text in the place of a number.
  cmd.Parameter(one, Variant::Integer(-3));
  cmd.Parameter(two, Variant::String(u"10"));
  EXPECT_EQ(cmd.Parameter(one), Variant::Integer(-3));
  EXPECT_EQ(cmd.Parameter(two), Variant::String(u"10"));
  EXPECT_EQ(run(true), "no error");
  cmd.ClearParameters();
  EXPECT_EQ(cmd.Parameter(three), Variant());
  cmd.Parameter(two, Variant::Long(11));
  EXPECT_EQ(run(false), "no error");
  EXPECT_EQ(Query(u"SELECT a, b, c FROM p ORDER BY rowid"),
            "a|b|c\n"
            "first text, xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|1|2.5\n"
            "first text, xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|2|2.5\n"
            "first text, xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|3|2.5\n"
            "third|4|2.5\n"
            "third|5|2.5\n"
            "row|6|99\n"
            "third|7|2.5\n"
            "0.0001|8|2.5\n"
            "0.0001|9|2.5\n"
            "-3|10|2.5\n"
            "NULL|11|NULL\n");
}

TEST_F(CommandTest, ParametersByPositionAndByNameWithOrWithoutPrefix) {
  db_->Execute(u"CREATE TABLE person(name, age, city, note)");
  command cmd;
  cmd.Prepare(db_.get(),
              u"INSERT INTO person(name, age, city, note) "
              u"VALUES (:name, ?2, @city, $note)");
  EXPECT_EQ(cmd.ParameterCount(), 4);
  EXPECT_EQ(U8(cmd.ParameterName(1)), ":name");
  EXPECT_EQ(U8(cmd.ParameterName(2)), "?2");
  EXPECT_EQ(U8(cmd.ParameterName(3)), "@city");
  EXPECT_EQ(U8(cmd.ParameterName(4)), "$note");
  EXPECT_EQ(U8(cmd.CommandText()).substr(0, 11), "INSERT INTO");

  struct Case {
    Variant index;
    Long position;
  };
  const Case cases[] = {
      {Variant::String(u"name"), 1},  {Variant::String(u":name"), 1},
      {Variant::String(u"@name"), 1}, {Variant::String(u"?2"), 2},
      {Variant::Integer(2), 2},       {Variant::Double(3.0), 3},
      {Variant::String(u"city"), 3},  {Variant::String(u"$city"), 3},
      {Variant::String(u"note"), 4},  {Variant::Long(4), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(ToText(c.index)));
    Variant marker = Variant::String(u"at " + ToText(c.index));
    cmd.Parameter(c.index, marker);
    EXPECT_EQ(cmd.Parameter(Variant::Long(c.position)), marker);
  }
  cmd.Parameter(Variant::String(u"name"), Variant::String(u"O'Brien"));
  cmd.Parameter(Variant::Long(2), Variant::Long(42));
  Long n = 0;
  cmd.Execute(nullptr, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Query(u"SELECT name, age, city, note FROM person"),
            "name|age|city|note\nO'Brien|42|at $city|at 4\n");
}

// Refused writes (9, 5, 13) and refused reads leave every bound value as it
// was: the next Execute inserts what was bound before.
TEST_F(CommandTest, RefusedWritesLeaveTheBoundValuesUnchanged) {
  db_->Execute(u"CREATE TABLE p(a, b)");
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO p VALUES (:a, :b)");
  cmd.Parameter(Variant::Long(1), Variant::String(u"keep"));
  cmd.Parameter(Variant::Long(2), Variant::Long(5));
  Ref<resultset> object = MakeRef<resultset>();
  struct Case {
    Variant index;
    Variant value;
    std::string outcome;
  };
  const Case cases[] = {
      {Variant::Long(0), Variant::Long(1),
       "9 | command | Subscript out of range"},
      {Variant::Long(3), Variant::Long(1),
       "9 | command | Subscript out of range"},
      {Variant::Long(-1), Variant::Long(1),
       "9 | command | Subscript out of range"},
      {Variant::String(u"c"), Variant::Long(1),
       "5 | command | Invalid procedure call or argument"},
      {Variant::String(u""), Variant::Long(1),
       "5 | command | Invalid procedure call or argument"},
      {Variant::Null(), Variant::Long(1), "13 | command | Type mismatch"},
      {Variant(), Variant::Long(1), "13 | command | Type mismatch"},
      {Variant::Boolean(true), Variant::Long(1),
       "13 | command | Type mismatch"},
      {Variant::Long(1), Variant::Object(object),
       "13 | command | Type mismatch"},
      {Variant::Long(1), Variant::Error(448), "13 | command | Type mismatch"},
      {Variant::String(u"a"), Variant::Array(VariantArray({Bound{0, 1}})),
       "13 | command | Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(Outcome([&] { cmd.Parameter(c.index, c.value); }), c.outcome);
    EXPECT_EQ(cmd.Parameter(Variant::Long(1)), Variant::String(u"keep"));
    EXPECT_EQ(cmd.Parameter(Variant::Long(2)), Variant::Long(5));
  }
  EXPECT_EQ(Outcome([&] { cmd.Parameter(Variant::Long(9)); }),
            "9 | command | Subscript out of range");
  EXPECT_EQ(Outcome([&] { cmd.ParameterName(0); }),
            "9 | command | Subscript out of range");
  cmd.Execute();
  EXPECT_EQ(Query(u"SELECT a, b FROM p"), "a|b\nkeep|5\n");

  // ClearParameters binds NULL to every one.
  cmd.ClearParameters();
  EXPECT_EQ(cmd.Parameter(Variant::Long(1)), Variant());
  cmd.Execute();
  EXPECT_EQ(Query(u"SELECT count(*) FROM p WHERE a IS NULL AND b IS NULL"),
            "count(*)\n1\n");
}

// A resultset is loaded as database::Execute loads it, with no rows too;
// LinesAffected counts rows for a query and changes for a write, and is
// written on success only.
TEST_F(CommandTest, ExecuteLoadsAResultsetAsTheDatabaseDoes) {
  db_->Execute(u"INSERT INTO t VALUES (1), (2.5), ('x'), (NULL)");
  for (const char16_t* sql :
       {u"SELECT v, typeof(v) AS kind FROM t", u"SELECT v FROM t WHERE 0",
        u"SELECT 1 AS one, 'two' AS two"}) {
    SCOPED_TRACE(U8(sql));
    command cmd;
    cmd.Prepare(db_.get(), sql);
    resultset rs;
    Long lines = -5;
    cmd.Execute(&rs, &lines);
    EXPECT_EQ(Dump(rs), Query(sql));
    EXPECT_EQ(lines, rs.Count());
    // Once more with no resultset: the same count.
    Long again = -5;
    cmd.Execute(nullptr, &again);
    EXPECT_EQ(again, lines);
  }
  command update;
  update.Prepare(db_.get(), u"UPDATE t SET v = ? WHERE v IS NOT NULL");
  update.Parameter(Variant::Long(1), Variant::Long(0));
  Long lines = 0;
  resultset rs;
  update.Execute(&rs, &lines);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(update.Changes(), 3);
  EXPECT_EQ(rs.Count(), 0);
  EXPECT_EQ(rs.Columns(), 0);

  db_->Execute(u"CREATE TABLE u(k PRIMARY KEY)");
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO u VALUES (?)");
  insert.Parameter(Variant::Long(1), Variant::Long(1));
  insert.Execute();
  lines = 7;
  EXPECT_EQ(Outcome([&] { insert.Execute(nullptr, &lines); }),
            "-9995 | command | UNIQUE constraint failed: u.k");
  EXPECT_EQ(Outcome([&] { insert.Execute(&rs, &lines); }),
            "-9995 | command | UNIQUE constraint failed: u.k");
  EXPECT_EQ(lines, 7);
  // The values stay bound after a failure; a new one runs.
  insert.Parameter(Variant::Long(1), Variant::Long(2));
  EXPECT_EQ(insert.Execute(nullptr, &lines), kTrue);
  EXPECT_EQ(lines, 1);
}

TEST_F(CommandTest, PrepareRefusesTextsThatAreNotOneStatement) {
  struct Case {
    const char16_t* sql;
    std::string outcome;
  };
  const Case cases[] = {
      {u"SELECT 1; SELECT 2",
       "-9993 | command | The command text must hold "
       "exactly one SQL statement"},
      {u"INSERT INTO t VALUES (1); DROP TABLE t",
       "-9993 | command | The command text must hold exactly one SQL "
       "statement"},
      {u"",
       "-9993 | command | The command text must hold exactly one SQL "
       "statement"},
      {u"  -- only a comment",
       "-9993 | command | The command text must hold "
       "exactly one SQL statement"},
      {u"SELECT * FROM nowhere", "-9995 | command | no such table: nowhere"},
      {u"SELEKT 1", "-9995 | command | near \"SELEKT\": syntax error"},
      {u"SELECT 1; -- a comment after it", "no error"},
      {u"SELECT 1;  ", "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sql));
    command cmd;
    EXPECT_EQ(Outcome([&] { cmd.Prepare(db_.get(), c.sql); }), c.outcome);
  }
  // Nothing was run: the table is still there.
  EXPECT_EQ(Query(u"SELECT count(*) FROM t"), "count(*)\n0\n");

  command cmd;
  EXPECT_EQ(Outcome([&] { cmd.Execute(); }),
            "-9994 | command | The command is not prepared: call Prepare "
            "first");
  EXPECT_EQ(Outcome([&] { cmd.Prepare(nullptr, u"SELECT 1"); }),
            "424 | command | Object required");
  // A failed Prepare leaves the command unprepared, not on the old text.
  cmd.Prepare(db_.get(), u"SELECT 1");
  EXPECT_EQ(Outcome([&] { cmd.Prepare(db_.get(), u"SELEKT"); }).substr(0, 5),
            "-9995");
  EXPECT_EQ(Outcome([&] { cmd.Execute(); }).substr(0, 5), "-9994");
}

// ExecuteRows: one transaction of its own; the first failing row gives its
// index, and nothing of the call stays.
TEST_F(CommandTest, ExecuteRowsFailureGivesTheRowAndCommitsNothing) {
  db_->Execute(u"CREATE TABLE k(id INTEGER PRIMARY KEY, name)");
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO k(id, name) VALUES (?, ?)");
  for (Long lower : {0, 1, -3}) {
    SCOPED_TRACE(lower);
    Variant rows = Rows(
        lower, 4,
        {Variant::Long(1), Variant::String(u"a"), Variant::Long(2),
         Variant::String(u"b"), Variant::Long(1), Variant::String(u"again"),
         Variant::Long(3), Variant::String(u"c")});
    Long error_line = -99;
    Long lines = -99;
    EXPECT_EQ(Outcome([&] { cmd.ExecuteRows(rows, &error_line, &lines); }),
              "-9995 | command | UNIQUE constraint failed: k.id");
    EXPECT_EQ(error_line, lower + 2);
    EXPECT_EQ(lines, -99);
    EXPECT_EQ(Query(u"SELECT count(*) FROM k"), "count(*)\n0\n");
    EXPECT_EQ(QueryFresh(u"SELECT count(*) FROM k"), "count(*)\n0\n");
  }
  // A value that cannot be bound fails its row the same way.
  Ref<resultset> object = MakeRef<resultset>();
  Long error_line = -99;
  EXPECT_EQ(Outcome([&] {
              cmd.ExecuteRows(Rows(0, 2,
                                   {Variant::Long(1), Variant::String(u"a"),
                                    Variant::Long(2), Variant::Object(object)}),
                              &error_line);
            }),
            "13 | command | Type mismatch");
  EXPECT_EQ(error_line, 1);
  EXPECT_EQ(Query(u"SELECT count(*) FROM k"), "count(*)\n0\n");

  // The connection is outside any transaction afterwards: the next rows
  // commit on their own.
  Long lines = 0;
  error_line = -99;
  cmd.ExecuteRows(Rows(0, 2,
                       {Variant::Long(1), Variant::String(u"a"),
                        Variant::Long(2), Variant::String(u"b")}),
                  &error_line, &lines);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(error_line, -99);
  EXPECT_EQ(cmd.Changes(), 2);
  EXPECT_EQ(cmd.LastInsertRowId(), Variant::Long(2));
  EXPECT_EQ(QueryFresh(u"SELECT id, name FROM k"), "id|name\n1|a\n2|b\n");
}

TEST_F(CommandTest, ExecuteRowsInsideTheCallersTransactionLeavesItOpen) {
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  // Success: the caller's ROLLBACK takes the rows away again, so the call
  // committed nothing of its own.
  db_->Execute(u"BEGIN");
  Long lines = 0;
  cmd.ExecuteRows(
      Rows(0, 3, {Variant::Long(1), Variant::Long(2), Variant::Long(3)}),
      nullptr, &lines);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(Query(u"SELECT count(*) FROM t"), "count(*)\n3\n");
  EXPECT_EQ(QueryFresh(u"SELECT count(*) FROM t"), "count(*)\n0\n");
  db_->Execute(u"ROLLBACK");
  EXPECT_EQ(Query(u"SELECT count(*) FROM t"), "count(*)\n0\n");

  // Failure: the call's own rows go, the caller's row and transaction stay.
  db_->Execute(u"CREATE TABLE k(id PRIMARY KEY)");
  command keyed;
  keyed.Prepare(db_.get(), u"INSERT INTO k VALUES (?)");
  db_->Execute(u"BEGIN");
  db_->Execute(u"INSERT INTO k VALUES (100)");
  Long error_line = -1;
  EXPECT_EQ(Outcome([&] {
              keyed.ExecuteRows(Rows(0, 3,
                                     {Variant::Long(1), Variant::Long(2),
                                      Variant::Long(100)}),
                                &error_line);
            }),
            "-9995 | command | UNIQUE constraint failed: k.id");
  EXPECT_EQ(error_line, 2);
  EXPECT_EQ(Query(u"SELECT id FROM k"), "id\n100\n");
  EXPECT_EQ(Outcome([&] { db_->Execute(u"COMMIT"); }), "no error");
  EXPECT_EQ(QueryFresh(u"SELECT id FROM k"), "id\n100\n");
}

TEST_F(CommandTest, ExecuteRowsChecksTheShapeAndAnEmptyArrayDoesNothing) {
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
  cmd.Parameter(Variant::Long(1), Variant::String(u"bound"));
  Long lines = -1;
  Long error_line = -1;
  // Rows 0..-1: nothing runs, no transaction is begun.
  db_->Execute(u"BEGIN");
  EXPECT_EQ(cmd.ExecuteRows(Rows(0, 0, {}), &error_line, &lines), kTrue);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(error_line, -1);
  db_->Execute(u"COMMIT");

  struct Case {
    Variant rows;
    std::string outcome;
  };
  const Case cases[] = {
      {Rows(0, 1, {Variant::Long(1), Variant::Long(2)}),
       "9 | command | Subscript out of range"},
      {Variant::Array(VariantArray({Bound{0, 2}})),
       "9 | command | Subscript out of range"},
      {Variant::Long(3), "13 | command | Type mismatch"},
      {Variant(), "13 | command | Type mismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { cmd.ExecuteRows(c.rows, &error_line, &lines); }),
              c.outcome);
  }
  EXPECT_EQ(error_line, -1);
  EXPECT_EQ(Query(u"SELECT count(*) FROM t"), "count(*)\n0\n");
  // The value bound by Parameter is bound again after the rows ran.
  cmd.ExecuteRows(Rows(0, 1, {Variant::String(u"row")}));
  EXPECT_EQ(cmd.Parameter(Variant::Long(1)), Variant::String(u"bound"));
  cmd.Execute();
  EXPECT_EQ(Query(u"SELECT v FROM t ORDER BY rowid"), "v\nrow\nbound\n");
}

TEST_F(CommandTest, LastInsertRowIdIsTypedAsCellsAre) {
  command cmd;
  cmd.Prepare(db_.get(), u"INSERT INTO t(rowid, v) VALUES (?, 0)");
  EXPECT_EQ(cmd.LastInsertRowId(), Variant());
  struct Case {
    Variant rowid;
    Variant expected;
  };
  const Case cases[] = {
      {Variant::Long(7), Variant::Long(7)},
      {Variant::Double(1099511627776.0), Variant::Double(1099511627776.0)},
      {Variant::String(u"9007199254740993"),
       Variant::String(u"9007199254740993")},
  };
  for (const Case& c : cases) {
    cmd.Parameter(Variant::Long(1), c.rowid);
    cmd.Execute();
    EXPECT_EQ(cmd.LastInsertRowId(), c.expected);
    EXPECT_EQ(cmd.Changes(), 1);
  }
}

// The database closes or reopens its connection under the command: the
// next use says to prepare again, and preparing again works.
TEST_F(CommandTest, AClosedOrReopenedDatabaseAsksToPrepareAgain) {
  const std::string kGone =
      "-9994 | command | The database connection of this command was closed "
      "or reopened: call Prepare again";
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened" : "closed");
    command cmd;
    cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
    cmd.Parameter(Variant::Long(1), Variant::Long(1));
    db_->CloseDataBase();
    if (reopen) db_->OpenDataBase();
    EXPECT_EQ(Outcome([&] { cmd.Execute(); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.Parameter(Variant::Long(1), Variant()); }),
              kGone);
    EXPECT_EQ(Outcome([&] { cmd.Parameter(Variant::Long(1)); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.ExecuteRows(Rows(0, 1, {Variant()})); }),
              kGone);
    EXPECT_EQ(Outcome([&] { cmd.ClearParameters(); }), kGone);
    EXPECT_EQ(Outcome([&] { cmd.ParameterCount(); }), kGone);
    if (!reopen) {
      EXPECT_EQ(
          Outcome([&] { cmd.Prepare(db_.get(), u"SELECT 1"); }),
          "-9994 | command | The database has no open connection: open it, "
          "then call Prepare");
      db_->OpenDataBase();
    }
    cmd.Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
    cmd.Parameter(Variant::Long(1), Variant::Long(2));
    EXPECT_EQ(Outcome([&] { cmd.Execute(); }), "no error");
  }
  EXPECT_EQ(Query(u"SELECT v FROM t"), "v\n2\n2\n");
}

// The command holds its database's connection, not the object: the caller
// letting go of the database ends the object at once, the command works on,
// and the connection closes with the command.
TEST_F(CommandTest, ACommandKeepsItsConnectionOpen) {
  const int64_t before = Object::LiveCount();
  {
    Ref<command> cmd = MakeRef<command>();
    cmd->Prepare(db_.get(), u"INSERT INTO t(v) VALUES (?)");
    db_ = Ref<database>();
    // The command alone: the database (counted in `before`) is gone.
    EXPECT_EQ(Object::LiveCount(), before);
    cmd->Parameter(Variant::Long(1), Variant::String(u"after release"));
    EXPECT_EQ(Outcome([&] { cmd->Execute(); }), "no error");
  }
  EXPECT_EQ(Object::LiveCount(), before - 1);
  EXPECT_EQ(QueryFresh(u"SELECT v FROM t"), "v\nafter release\n");
}

// Any database will do, one on the stack too, and commands of every
// lifetime around it: prepared on it, outliving it, made and dropped while
// it lives. (A command that took a reference on the database object freed
// a stack object here.)
TEST_F(CommandTest, ACommandOnAStackDatabaseOutlivesIt) {
  Ref<command> outliving = MakeRef<command>();
  {
    database local;
    local.OpenDataBase(path_);
    command on_stack;
    on_stack.Prepare(&local, u"INSERT INTO t(v) VALUES ('stack')");
    EXPECT_EQ(on_stack.Execute(), kTrue);
    outliving->Prepare(&local, u"INSERT INTO t(v) VALUES (?)");
    Ref<command> dropped = MakeRef<command>();
    dropped->Prepare(&local, u"SELECT 1");
  }
  outliving->Parameter(Variant::Long(1), Variant::String(u"later"));
  EXPECT_EQ(Outcome([&] { outliving->Execute(); }), "no error");
  outliving = Ref<command>();
  EXPECT_EQ(QueryFresh(u"SELECT v FROM t ORDER BY rowid"), "v\nstack\nlater\n");
}

}  // namespace
}  // namespace quintera
