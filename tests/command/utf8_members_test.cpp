// The UTF-8 members of database, resultset and command against their UTF-16
// twins: for every text of a table (ASCII, non-Latin, NUL inside, empty,
// malformed) each UTF-8 member gives what the UTF-16 member gives for the
// text's UTF-16 form: the same outcome, the same error, the same stored
// bytes. The numbers command takes without a Variant likewise against the
// Variants that hold them. And the call forms that compiled before still
// compile and reach the UTF-16 members.
#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/common/text.h"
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

struct Text {
  const char* name;
  std::string utf8;
};

// Each malformed text stands for the texts Utf8ToUtf16 repairs with U+FFFD.
const Text kTexts[] = {
    {"ascii", "plain text"},
    {"non-Latin",
     "Zo\xc3\xab \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
     "\xd0\x9a\xd0\xb8\xd1\x80 \xe4\xb8\xad\xe6\x96\x87 "
     "\xf0\x9f\x98\x80"},
    {"NUL inside", std::string("a\0b", 3)},
    {"empty", ""},
    {"malformed: cut sequence", "ab\xe2\x82"},
    {"malformed: stray byte", "x\xff y"},
    {"malformed: encoded surrogate", "\xed\xa0\x80"},
    {"malformed: overlong", "\xc0\xaf"},
};

String Wide(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// The kind and the exact content of a value: a String unit by unit.
std::string Render(const Variant& v) {
  std::string out = std::to_string(int(v.Type())) + ":";
  if (v.Type() == VarType::kString) {
    for (char16_t unit : v.AsString()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X ", unsigned(unit));
      out += hex;
    }
  } else if (v.Type() == VarType::kBytes) {
    for (uint8_t byte : v.AsBytes()) out += std::to_string(byte) + " ";
  } else if (!v.IsEmpty() && !v.IsNull()) {
    out += U8(ToText(v));
  }
  return out;
}

// Dump of `rs`, or the error that reading it raises (no table).
std::string Rows(resultset& rs) {
  std::string rows;
  const std::string outcome = Outcome([&] { rows = Dump(rs); });
  return outcome == "no error" ? rows : outcome;
}

// A SQL string literal holding `text` (quotes doubled).
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

class Utf8MembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeRef<database>();
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"utf8"), kTrue);
    db_->Execute(u"CREATE TABLE t(k, v)");
  }

  // The rows of `sql` (UTF-16) as Dump renders them, or the error.
  std::string Query(StringView sql) {
    resultset rs;
    std::string outcome = Outcome([&] { db_->Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  testing::TempDir dir_;
  Ref<database> db_;
};

TEST_F(Utf8MembersTest, ExecuteAndAddCommandRunTheTextTheUtf16FormRuns) {
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    const std::string sql =
        "SELECT hex(" + Literal(t.utf8) + ") AS h, " + Literal(t.utf8);
    resultset rs8, rs16;
    Long lines8 = -1, lines16 = -1;
    EXPECT_EQ(Outcome([&] { db_->Execute(sql, &rs8, &lines8); }),
              Outcome([&] { db_->Execute(Wide(sql), &rs16, &lines16); }));
    EXPECT_EQ(Rows(rs8), Rows(rs16));
    EXPECT_EQ(lines8, lines16);

    // A batch of its own for each form (the queue is never cleared).
    const std::string insert =
        "INSERT INTO t VALUES (0, " + Literal(t.utf8) + ")";
    database batch8, batch16;
    batch8.DataBasePath(db_->DataBasePath());
    batch16.DataBasePath(db_->DataBasePath());
    batch8.OpenDataBase();
    batch16.OpenDataBase();
    EXPECT_EQ(batch8.addCommand(insert), 0);
    EXPECT_EQ(batch16.addCommand(Wide(insert)), 0);
    Long line8 = -1, line16 = -1;
    const std::string ran8 = Outcome([&] { batch8.ExecuteAll(&line8); });
    const std::string rows8 = Query(u"SELECT k, hex(v) FROM t");
    db_->Execute(u"DELETE FROM t");
    EXPECT_EQ(ran8, Outcome([&] { batch16.ExecuteAll(&line16); }));
    EXPECT_EQ(rows8, Query(u"SELECT k, hex(v) FROM t"));
    EXPECT_EQ(line8, line16);
    db_->Execute(u"DELETE FROM t");
  }
}

TEST_F(Utf8MembersTest, PathsAreBuiltAndOpenedAsTheUtf16FormsAre) {
  const std::string folder = U8(dir_.Folder());
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    // The text as the file's name (blank: -9999 both ways).
    database created8, created16;
    EXPECT_EQ(Outcome([&] { created8.CreateDataBase(folder, t.utf8); }),
              Outcome([&] {
                created16.CreateDataBase(dir_.Folder(), Wide(t.utf8));
              }));
    EXPECT_EQ(Render(Variant::String(created8.DataBasePath())),
              Render(Variant::String(created16.DataBasePath())));
    EXPECT_EQ(created8.Handle() != 0, created16.Handle() != 0);

    const std::string path = folder + "open-" + t.utf8 + ".db";
    database opened8, opened16;
    EXPECT_EQ(Outcome([&] { opened8.OpenDataBase(path); }),
              Outcome([&] { opened16.OpenDataBase(Wide(path)); }));
    EXPECT_EQ(Render(Variant::String(opened8.DataBasePath())),
              Render(Variant::String(opened16.DataBasePath())));

    database set8, set16;
    set8.DataBasePath(t.utf8);
    set16.DataBasePath(Wide(t.utf8));
    EXPECT_EQ(Render(Variant::String(set8.DataBasePath())),
              Render(Variant::String(set16.DataBasePath())));
  }
}

TEST_F(Utf8MembersTest, ResultsetLooksKeysUpAsTheUtf16FormsDo) {
  // One column per text, named by it; row 1 holds 100 + the column number.
  const size_t n = std::size(kTexts);
  VariantTable table({Bound{0, 1}, Bound{0, Long(n) - 1}});
  for (size_t c = 0; c < n; ++c) {
    table.At2(0, Long(c)) = Variant::String(Wide(kTexts[c].utf8));
    table.At2(1, Long(c)) = Variant::Long(100 + Long(c));
  }
  resultset rs;
  rs.ArrayValues(Variant::Array(std::move(table)));
  rs.MoveFirst();

  std::vector<std::string> keys;
  for (const Text& t : kTexts) keys.push_back(t.utf8);
  // A column number as text, an absent name, and names in other case.
  for (const char* more : {"2", " 2", "nope", "PLAIN TEXT", "zO\xc3\x8b"}) {
    keys.push_back(more);
  }
  for (const std::string& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key));
    std::string value8, value16;
    EXPECT_EQ(Outcome([&] { value8 = Render(rs.Value(key)); }), Outcome([&] {
                value16 = Render(rs.Value(Variant::String(Wide(key))));
              }));
    EXPECT_EQ(value8, value16);
    Long index8 = -1, index16 = -1;
    EXPECT_EQ(Outcome([&] { index8 = rs.getIndexByName(key); }),
              Outcome([&] { index16 = rs.getIndexByName(Wide(key)); }));
    EXPECT_EQ(index8, index16);
  }
  // Found at all: the lookups are not failing alike.
  EXPECT_EQ(Render(rs.Value(std::string_view(kTexts[1].utf8))), "3:101");
  EXPECT_EQ(rs.getIndexByName(std::string_view("x\xff Y")), 5);
}

TEST_F(Utf8MembersTest, PrepareCompilesTheTextTheUtf16FormCompiles) {
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    const std::string sql =
        "SELECT " + Literal(t.utf8) + ", hex(" + Literal(t.utf8) + ")";
    command cmd8, cmd16;
    EXPECT_EQ(Outcome([&] { cmd8.Prepare(db_.get(), sql); }),
              Outcome([&] { cmd16.Prepare(db_.get(), Wide(sql)); }));
    EXPECT_EQ(Render(Variant::String(cmd8.CommandText())),
              Render(Variant::String(cmd16.CommandText())));
    resultset rs8, rs16;
    EXPECT_EQ(Outcome([&] { cmd8.Execute(&rs8); }),
              Outcome([&] { cmd16.Execute(&rs16); }));
    EXPECT_EQ(Rows(rs8), Rows(rs16));
  }
  // Errors as the UTF-16 form raises them: no statement, two, none open.
  for (const std::string sql : {"", "SELECT 1; SELECT 2", "SELEC 1"}) {
    command cmd8, cmd16;
    EXPECT_EQ(Outcome([&] { cmd8.Prepare(db_.get(), sql); }),
              Outcome([&] { cmd16.Prepare(db_.get(), Wide(sql)); }));
  }
  database closed;
  command cmd8, cmd16;
  EXPECT_EQ(Outcome([&] { cmd8.Prepare(&closed, "SELECT 1"); }),
            Outcome([&] { cmd16.Prepare(&closed, u"SELECT 1"); }));
}

// How a run sends the bound values: each road through the command reaches
// the engine another way (the pending values alone, all values again with a
// resultset, the reader, and after ExecuteRows bound rows of its own).
enum class Road { kExecute, kExecuteIntoTable, kReader, kAfterRows };

// The value of parameter 1 as stored or returned by `road`.
std::string RunOn(command& cmd, database& db, Road road) {
  resultset rs;
  switch (road) {
    case Road::kExecute:
      // INSERT INTO t VALUES (2, ?1)
      cmd.Execute();
      db.Execute(u"SELECT typeof(v), hex(v) FROM t WHERE k = 2", &rs);
      db.Execute(u"DELETE FROM t");
      return Dump(rs);
    case Road::kExecuteIntoTable:
      cmd.Execute(&rs);
      return Dump(rs);
    case Road::kReader: {
      // A read that ended raises until the command runs again.
      cmd.Reset();
      std::string out;
      while (cmd.Step() == kTrue) {
        out += Render(cmd.Column(Variant::Long(1))) + "|" +
               Render(cmd.Column(Variant::Long(2))) + "|" +
               Render(cmd.Column(Variant::Long(3)));
      }
      return out;
    }
    case Road::kAfterRows: {
      VariantArray rows({Bound{0, 0}, Bound{0, 0}});
      rows.At2(0, 0) = Variant::Long(5);
      cmd.ExecuteRows(Variant::Array(std::move(rows)));
      // Read as the reader sends values: only those marked to send.
      return RunOn(cmd, db, Road::kReader);
    }
  }
  return "";
}

TEST_F(Utf8MembersTest, TextValuesBindAsTheStringsOfTheirUtf16Forms) {
  for (Road road : {Road::kExecute, Road::kExecuteIntoTable, Road::kReader,
                    Road::kAfterRows}) {
    const std::u16string sql = road == Road::kExecute
                                   ? u"INSERT INTO t VALUES (2, ?1)"
                                   : u"SELECT ?1, typeof(?1), hex(?1)";
    SCOPED_TRACE("road " + std::to_string(int(road)));
    command cmd8, cmd16;
    cmd8.Prepare(db_.get(), sql);
    cmd16.Prepare(db_.get(), sql);
    for (const Text& t : kTexts) {
      SCOPED_TRACE(t.name);
      cmd8.Parameter(Variant::Long(1), t.utf8);
      cmd16.Parameter(Variant::Long(1), Variant::String(Wide(t.utf8)));
      EXPECT_EQ(Render(cmd8.Parameter(Variant::Long(1))),
                Render(cmd16.Parameter(Variant::Long(1))));
      const std::string ran8 = RunOn(cmd8, *db_, road);
      EXPECT_EQ(ran8, RunOn(cmd16, *db_, road));
      // Run again: the value stays bound.
      EXPECT_EQ(RunOn(cmd8, *db_, road), ran8);
    }
    // A number bound over a kept text, and a text over a number.
    cmd8.Parameter(Variant::Long(1), Variant::Long(7));
    cmd16.Parameter(Variant::Long(1), Variant::Long(7));
    EXPECT_EQ(RunOn(cmd8, *db_, road), RunOn(cmd16, *db_, road));
    cmd8.Parameter(Variant::Long(1), std::string_view("again"));
    cmd16.Parameter(Variant::Long(1), Variant::String(u"again"));
    EXPECT_EQ(RunOn(cmd8, *db_, road), RunOn(cmd16, *db_, road));
    EXPECT_EQ(Render(cmd8.Parameter(Variant::Long(1))),
              Render(Variant::String(u"again")));
    // A UTF-8 text over a String, and a String over a UTF-8 text.
    cmd8.Parameter(Variant::Long(1), Variant::String(u"a String"));
    cmd8.Parameter(Variant::Long(1), std::string_view("then UTF-8"));
    cmd16.Parameter(Variant::Long(1), Variant::String(u"then UTF-8"));
    EXPECT_EQ(Render(cmd8.Parameter(Variant::Long(1))),
              Render(cmd16.Parameter(Variant::Long(1))));
    EXPECT_EQ(RunOn(cmd8, *db_, road), RunOn(cmd16, *db_, road));
    cmd8.Parameter(Variant::Long(1), Variant::String(u"a String again"));
    cmd16.Parameter(Variant::Long(1), Variant::String(u"a String again"));
    EXPECT_EQ(RunOn(cmd8, *db_, road), RunOn(cmd16, *db_, road));
    cmd8.ClearParameters();
    EXPECT_TRUE(cmd8.Parameter(Variant::Long(1)).IsEmpty());
  }
}

TEST_F(Utf8MembersTest, ParameterNamesAreFoundAsTheUtf16FormsAre) {
  const std::u16string sql = u"SELECT :a, :Zo\u00eb, @x, ?";
  command cmd8, cmd16;
  cmd8.Prepare(db_.get(), sql);
  cmd16.Prepare(db_.get(), sql);
  for (const char* name :
       {":a", "a", "$a", "Zo\xc3\xab", ":Zo\xc3\xab", "@x", ":x", "A", "", "?4",
        "2", "nope", "\xff", ":Zo\xc3"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    const Variant wide = Variant::String(Wide(name));
    EXPECT_EQ(Outcome([&] { cmd8.Parameter(name, Variant::Long(3)); }),
              Outcome([&] { cmd16.Parameter(wide, Variant::Long(3)); }));
    EXPECT_EQ(Outcome([&] { cmd8.Parameter(name, std::string_view("v")); }),
              Outcome([&] { cmd16.Parameter(wide, Variant::String(u"v")); }));
    std::string read8, read16;
    EXPECT_EQ(Outcome([&] { read8 = Render(cmd8.Parameter(name)); }),
              Outcome([&] { read16 = Render(cmd16.Parameter(wide)); }));
    EXPECT_EQ(read8, read16);
  }
  resultset rs8, rs16;
  cmd8.Execute(&rs8);
  cmd16.Execute(&rs16);
  EXPECT_EQ(Rows(rs8), Rows(rs16));
  EXPECT_EQ(Dump(rs8), ":a|:Zo\xc3\xab|@x|?\nv|v|v|v\n");
}

TEST_F(Utf8MembersTest, NumbersBindAsTheVariantsHoldingThem) {
  const int64_t integers[] = {0,
                              -1,
                              INT32_MAX,
                              INT32_MIN,
                              int64_t{INT32_MAX} + 1,
                              int64_t{INT32_MIN} - 1,
                              std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()};
  const double reals[] = {0.25, -0.0, 1e300, -3.5e-310,
                          std::numeric_limits<double>::infinity()};
  command cmd8, cmd16;
  cmd8.Prepare(db_.get(), u"SELECT ?1, typeof(?1), quote(?1)");
  cmd16.Prepare(db_.get(), u"SELECT ?1, typeof(?1), quote(?1)");
  for (const int64_t n : integers) {
    SCOPED_TRACE(n);
    cmd8.ParameterInteger(Variant::Long(1), n);
    cmd16.Parameter(Variant::Long(1), n >= INT32_MIN && n <= INT32_MAX
                                          ? Variant::Long(int32_t(n))
                                          : Variant::LongLong(n));
    EXPECT_EQ(Render(cmd8.Parameter(Variant::Long(1))),
              Render(cmd16.Parameter(Variant::Long(1))));
    EXPECT_EQ(RunOn(cmd8, *db_, Road::kExecuteIntoTable),
              RunOn(cmd16, *db_, Road::kExecuteIntoTable));
    EXPECT_EQ(RunOn(cmd8, *db_, Road::kAfterRows),
              RunOn(cmd16, *db_, Road::kAfterRows));
  }
  for (const double d : reals) {
    SCOPED_TRACE(d);
    cmd8.ParameterReal(Variant::Long(1), d);
    cmd16.Parameter(Variant::Long(1), Variant::Double(d));
    EXPECT_EQ(Render(cmd8.Parameter(Variant::Long(1))),
              Render(cmd16.Parameter(Variant::Long(1))));
    EXPECT_EQ(RunOn(cmd8, *db_, Road::kExecuteIntoTable),
              RunOn(cmd16, *db_, Road::kExecuteIntoTable));
  }
}

TEST_F(Utf8MembersTest, RefusedWritesRaiseAsTheVariantFormsAndChangeNothing) {
  command cmd8, cmd16;
  // Not prepared: -9994.
  EXPECT_EQ(Outcome([&] { cmd8.Parameter(Variant::Long(1), "x"); }),
            Outcome([&] {
              cmd16.Parameter(Variant::Long(1), Variant::String(u"x"));
            }));
  EXPECT_EQ(
      Outcome([&] { cmd8.ParameterInteger(Variant::Long(1), 1); }),
      Outcome([&] { cmd16.Parameter(Variant::Long(1), Variant::Long(1)); }));
  cmd8.Prepare(db_.get(), u"SELECT :a, :b");
  cmd16.Prepare(db_.get(), u"SELECT :a, :b");
  cmd8.Parameter("a", "kept");
  cmd16.Parameter(Variant::String(u"a"), Variant::String(u"kept"));
  cmd8.ParameterInteger(Variant::Long(2), 9);
  cmd16.Parameter(Variant::Long(2), Variant::Long(9));
  // Positions out of range (9), an index of another kind (13), an unknown
  // name (5), in every form of index.
  const Variant indexes[] = {Variant::Long(0),     Variant::Long(3),
                             Variant::Double(7.0), Variant::Null(),
                             Variant::Bytes({}),   Variant::String(u"c")};
  for (const Variant& index : indexes) {
    SCOPED_TRACE(Render(index));
    const std::string refused =
        Outcome([&] { cmd16.Parameter(index, Variant::String(u"x")); });
    EXPECT_NE(refused, "no error");
    EXPECT_EQ(Outcome([&] { cmd8.Parameter(index, "x"); }), refused);
    EXPECT_EQ(Outcome([&] { cmd8.ParameterInteger(index, 1); }),
              Outcome([&] { cmd16.Parameter(index, Variant::Long(1)); }));
    EXPECT_EQ(Outcome([&] { cmd8.ParameterReal(index, 1.5); }),
              Outcome([&] { cmd16.Parameter(index, Variant::Double(1.5)); }));
  }
  resultset rs8, rs16;
  cmd8.Execute(&rs8);
  cmd16.Execute(&rs16);
  EXPECT_EQ(Rows(rs8), Rows(rs16));
  EXPECT_EQ(Dump(rs8), ":a|:b\nkept|9\n");
}

// The call forms of the UTF-16 members, the dispatcher's and the COM
// adapter's among them, compile as before and cannot reach a UTF-8 member:
// none of their arguments converts to std::string_view. A char text, which
// reached no member before, now reaches the UTF-8 ones.
static_assert(!std::is_convertible_v<const char16_t*, std::string_view>);
static_assert(!std::is_convertible_v<String, std::string_view>);
static_assert(!std::is_convertible_v<StringView, std::string_view>);
static_assert(!std::is_convertible_v<Variant, std::string_view>);
static_assert(!std::is_convertible_v<const char*, Variant>);
static_assert(!std::is_convertible_v<const char*, StringView>);

template <class D, class R, class C, class T>
concept CallForms = requires(D& db, R& rs, C& cmd, const T& text, Long* n) {
  db.Execute(text);
  db.Execute(text, &rs, n);
  db.CreateDataBase(text, text);
  db.OpenDataBase(text);
  db.addCommand(text);
  db.DataBasePath(text);
  cmd.Prepare(&db, text);
  rs.getIndexByName(text);
};
static_assert(CallForms<database, resultset, command, StringView>);
static_assert(CallForms<database, resultset, command, String>);
static_assert(CallForms<database, resultset, command, const char16_t*>);
static_assert(CallForms<database, resultset, command, std::string_view>);
static_assert(CallForms<database, resultset, command, std::string>);
static_assert(CallForms<database, resultset, command, const char*>);
static_assert(!CallForms<database, resultset, command, int>);

// The members without text arguments, and the Variant members, choose as
// before; the members a dispatcher names by their UTF-16 type still exist.
static_assert(requires(database & db, resultset& rs, command& cmd,
                       const Variant& v) {
  db.CreateDataBase();
  db.OpenDataBase();
  { rs.Value(v) } -> std::same_as<Variant>;
  { cmd.Parameter(v) } -> std::same_as<Variant>;
  cmd.Parameter(v, v);
});
template <auto member>
constexpr bool kNamed = true;
static_assert(kNamed<static_cast<Variant (resultset::*)(const Variant&) const>(
                  &resultset::Value)>);
static_assert(kNamed<static_cast<Variant (command::*)(const Variant&) const>(
                  &command::Parameter)>);
static_assert(
    kNamed<static_cast<Boolean (database::*)(StringView, ResultTarget*, Long*)>(
        &database::Execute)>);

}  // namespace
}  // namespace quintera
