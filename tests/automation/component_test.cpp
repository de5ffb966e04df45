// The built component module, driven from outside: loaded by its full
// path, classes obtained only through its entry points, members called
// only by name, as a late-bound client does.
#include "quintera/automation/component.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "component_client.h"
#include "quintera/common/text.h"
#include "quintera/common/variant_array.h"
#include "quintera/platform/object_creation.h"
#include "quintera/platform/registration_store.h"
#include "support/expected_errors.h"
#include "support/expected_registration.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera::testing {
namespace {

using automation::kDatabaseClass;
using automation::kResultsetClass;

class ComponentTest : public ComponentQueryTest {
 protected:
  // Opens a fresh database file "t.db" in the test's folder.
  void OpenFresh() { ASSERT_EQ(CreateIn(u"t"), "ok True"); }

  // The rows of rs_ as "a|b" lines, walked with hasNext and read by the
  // header's names.
  std::string Walk(std::vector<std::u16string> columns) {
    std::string out;
    while (rs_.Method(u"hasNext") == "ok True") {
      std::string line;
      for (const std::u16string& c : columns) {
        std::string cell = rs_.Method(u"Value", {ByVal(S(c.c_str()))});
        line += (line.empty() ? "" : "|") + cell.substr(3);
      }
      out += line + "\n";
    }
    return out;
  }
};

TEST_F(ComponentTest, TheRoadOfAQuery) {
  OpenFresh();
  EXPECT_NE(db_.Get(u"Handle"), "ok Long 0");
  EXPECT_EQ(db_.Get(u"DataBasePath"), "ok \"" + U8(dir_.Folder()) + "t.db\"");

  EXPECT_EQ(Exec(u"CREATE TABLE people(id INTEGER, name TEXT)"), "ok True");
  Variant lines;  // a fresh script variable: Empty
  EXPECT_EQ(
      db_.Method(u"Execute", {ByVal(S(u"INSERT INTO people VALUES (1,'Ann'),"
                                      u"(2,'Bob'),(3,NULL)")),
                              Omit(), ByRef(lines)}),
      "ok True");
  EXPECT_EQ(Show(lines), "Long 3");

  Variant table = rs_.AsVariant();
  EXPECT_EQ(db_.Method(u"Execute",
                       {ByVal(S(u"SELECT id, name FROM people ORDER BY id")),
                        ByRef(table), ByRef(lines)}),
            "ok True");
  EXPECT_EQ(Show(lines), "Long 3");
  EXPECT_EQ(rs_.Get(u"Count"), "ok Long 3");
  EXPECT_EQ(rs_.Get(u"Columns"), "ok Long 2");
  EXPECT_EQ(rs_.Get(u"RowNumber"), "ok Long 0");
  EXPECT_EQ(rs_.Method(u"getIndexByName", {ByVal(S(u"NAME"))}), "ok Long 1");
  EXPECT_EQ(Walk({u"id", u"name"}),
            "Long 1|\"Ann\"\nLong 2|\"Bob\"\nLong 3|Null\n");

  // Again from the start with EOF, reading by column number.
  EXPECT_EQ(rs_.Method(u"MoveFirst"), "ok Empty");
  std::string walked;
  while (rs_.Method(u"EOF") == "ok False") {
    walked += rs_.Method(u"Value", {ByVal(L(0))}) + ";";
    EXPECT_EQ(rs_.Method(u"MoveNext"), "ok Empty");
  }
  EXPECT_EQ(walked, "ok Long 1;ok Long 2;ok Long 3;");

  EXPECT_EQ(db_.Method(u"CloseDataBase"), "ok True");
  EXPECT_EQ(db_.Get(u"Handle"), "ok Long 0");
}

TEST_F(ComponentTest, BatchFailureWritesTheErrorLineThroughTheReference) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(a)"), "ok True");
  Variant command = S(u"INSERT INTO t VALUES (1)");
  EXPECT_EQ(db_.Method(u"addCommand", {ByRef(command)}), "ok Long 0");
  EXPECT_EQ(db_.Method(u"addCommand", {ByVal(S(u"INSERT INTO nowhere "
                                               u"VALUES (2)"))}),
            "ok Long 1");
  EXPECT_EQ(db_.Method(u"addCommand", {ByVal(S(u"INSERT INTO t VALUES (3)"))}),
            "ok Long 2");
  EXPECT_EQ(Show(command), "\"INSERT INTO t VALUES (1)\"");  // never written

  Variant error_line = Variant::Integer(-7);
  Variant lines = Variant::Integer(-7);
  EXPECT_EQ(db_.Method(u"ExecuteAll", {ByRef(error_line), ByRef(lines)}),
            "raised -9995 | database | no such table: nowhere |  | 0");
  EXPECT_EQ(Show(error_line), "Long 1");
  EXPECT_EQ(Show(lines), "Integer -7");

  // Rolled back: the first insert is gone.
  Variant table = rs_.AsVariant();
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT count(*) AS n FROM t")),
                                    ByRef(table)}),
            "ok True");
  EXPECT_EQ(rs_.Method(u"MoveFirst"), "ok Empty");
  EXPECT_EQ(rs_.Method(u"Value", {ByVal(S(u"n"))}), "ok Long 0");
}

TEST_F(ComponentTest, SuccessfulBatchLeavesTheErrorLineAlone) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(a)"), "ok True");
  EXPECT_EQ(db_.Method(u"addCommand", {ByVal(S(u"INSERT INTO t VALUES (1)"))}),
            "ok Long 0");
  Variant error_line = Variant::Integer(-7);
  EXPECT_EQ(db_.Method(u"ExecuteAll", {ByRef(error_line)}), "ok True");
  EXPECT_EQ(Show(error_line), "Integer -7");
}

TEST_F(ComponentTest, ErrorsArriveWithAllFiveFields) {
  // The fixed errors of both classes and the engine's error, unchanged.
  EXPECT_EQ(db_.Method(u"OpenDataBase"),
            "raised -9997 | database | "
            "Impossible to Open Database...Analyze the Path |  | 0");
  EXPECT_EQ(rs_.Method(u"MoveTo", {ByVal(L(1))}),
            "raised 9 | resultset | Subscript out of range |  | 0");
  EXPECT_EQ(rs_.Method(u"MoveFirst"),
            "raised 9 | Quintera | Subscript out of range |  | 0");
  OpenFresh();
  Variant lines = Variant::Integer(-7);
  EXPECT_EQ(
      db_.Method(u"Execute", {ByVal(S(u"SELEKT 1")), Omit(), ByRef(lines)}),
      "raised -9995 | database | near \"SELEKT\": syntax error |  | 0");
  EXPECT_EQ(Show(lines), "Integer -7");  // written on success only
}

TEST_F(ComponentTest, OmittedOptionalArgumentsArriveEmpty) {
  // No arguments at all: the stored path is used.
  EXPECT_EQ(db_.Put(u"DataBasePath", S((dir_.Folder() + u"p.db").c_str())),
            "ok Empty");
  EXPECT_EQ(db_.Method(u"CreateDataBase"), "ok True");
  // Explicitly omitted slots, and trailing ones left off.
  EXPECT_EQ(
      db_.Method(u"Execute", {ByVal(S(u"CREATE TABLE t(a)")), Omit(), Omit()}),
      "ok True");
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT * FROM t"))}), "ok True");
  EXPECT_EQ(db_.Method(u"CloseDataBase"), "ok True");
  EXPECT_EQ(db_.Method(u"OpenDataBase", {Omit()}), "ok True");

  // Required parameters cannot be left out; too many arguments are refused.
  struct Case {
    Dispatch* target;
    const char16_t* name;
    std::vector<Arg> args;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({&db_, u"Execute", {}, "0x8002000F at 0"});
  cases.push_back({&db_, u"Execute", {Omit(), Omit()}, "0x8002000F at 0"});
  cases.push_back({&db_, u"addCommand", {}, "0x8002000F at 0"});
  cases.push_back({&rs_, u"Value", {}, "0x8002000F at 0"});
  cases.push_back({&rs_, u"MoveTo", {}, "0x8002000F at 0"});
  cases.push_back({&db_, u"CloseDataBase", {ByVal(L(1))}, "0x8002000E"});
  cases.push_back(
      {&db_, u"OpenDataBase", {ByVal(S(u"a")), ByVal(S(u"b"))}, "0x8002000E"});
  for (Case& c : cases) {
    EXPECT_EQ(c.target->Method(c.name, std::move(c.args)), c.expected)
        << U8(c.name);
  }
  EXPECT_EQ(db_.Call(u"DataBasePath", kPut, {}), "0x8002000E");
  EXPECT_EQ(db_.Call(u"DataBasePath", kPut, {ByVal(S(u"a")), ByVal(S(u"b"))}),
            "0x8002000E");
}

// A path given to OpenDataBase is the file opened, in every way a client
// passes it, whatever path the object held before.
TEST_F(ComponentTest, OpenDataBaseOpensTheFileItIsGiven) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(a)"), "ok True");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (42)"), "ok True");
  ASSERT_EQ(db_.Method(u"CloseDataBase"), "ok True");
  const String path = dir_.Folder() + u"t.db";
  ASSERT_EQ(db_.Method(u"CreateDataBase",
                       {ByVal(S(dir_.Folder().c_str())), ByVal(S(u"other"))}),
            "ok True");  // a second file, with no table t

  const struct {
    const char* how;
    bool other_stored;
    bool named;
    bool by_ref;
  } cases[] = {
      {"by value", false, false, false},
      {"by reference", false, false, true},
      {"by name", false, true, false},
      {"by value, another file's path stored", true, false, false},
  };
  for (const auto& c : cases) {
    Dispatch db = Create(kDatabaseClass.clsid);
    if (c.other_stored) {
      ASSERT_EQ(
          db.Put(u"DataBasePath", S((dir_.Folder() + u"other.db").c_str())),
          "ok Empty");
    }
    Variant given = S(path.c_str());
    Arg arg = c.by_ref ? ByRef(given) : ByVal(given);
    std::string opened = c.named
                             ? db.Call(u"OpenDataBase", kMethod, {},
                                       {{u"lstr_DataBasePath", std::move(arg)}})
                             : db.Method(u"OpenDataBase", {std::move(arg)});
    EXPECT_EQ(opened, "ok True") << c.how;
    EXPECT_EQ(db.Get(u"DataBasePath"), "ok \"" + U8(path) + "\"") << c.how;
    Dispatch rs = Create(kResultsetClass.clsid);
    Variant table = rs.AsVariant();
    EXPECT_EQ(
        db.Method(u"Execute", {ByVal(S(u"SELECT a FROM t")), ByRef(table)}),
        "ok True")
        << c.how;
    EXPECT_EQ(rs.Method(u"MoveFirst"), "ok Empty") << c.how;
    EXPECT_EQ(rs.Method(u"Value", {ByVal(L(0))}), "ok Long 42") << c.how;
  }
}

// A table assigned to ArrayValues through Invoke, as a script's
// `rs.ArrayValues = table` does: positional (by value or, as VBScript
// passes a variable, by reference) or as the property-put value.
TEST_F(ComponentTest, ArrayValuesIsWrittenThroughInvoke) {
  VariantArray cells = VariantArray::Table(3, 2);
  cells.At2(0, 0) = S(u"id");
  cells.At2(0, 1) = S(u"Name");
  cells.At2(1, 0) = L(1);
  cells.At2(1, 1) = S(u"Ann");
  cells.At2(2, 0) = L(2);
  cells.At2(2, 1) = Variant::Null();
  const Variant kTable = Variant::Array(cells);

  enum class How { kByValue, kByRef, kPutValue };
  const struct {
    const char* name;
    How how;
  } cases[] = {
      {"by value", How::kByValue},
      {"by reference", How::kByRef},
      {"as the property-put value", How::kPutValue},
  };
  for (const auto& c : cases) {
    Dispatch rs = Create(kResultsetClass.clsid);
    Variant value = kTable;
    std::string put;
    switch (c.how) {
      case How::kByValue:
        put = rs.Put(u"ArrayValues", value);
        break;
      case How::kByRef:
        put = rs.Call(u"ArrayValues", kPut, {ByRef(value)});
        break;
      case How::kPutValue:
        put = rs.CallId(0x68030003, kPut, {}, {{u"", ByVal(value)}},
                        {automation::kPropertyPutPosition});
        break;
    }
    EXPECT_EQ(put, "ok Empty") << c.name;
    EXPECT_EQ(value, kTable) << c.name;  // the caller's table is not written
    EXPECT_EQ(rs.Get(u"Count"), "ok Long 2") << c.name;
    EXPECT_EQ(rs.Get(u"Columns"), "ok Long 2") << c.name;
    EXPECT_EQ(rs.Method(u"MoveLast"), "ok Empty") << c.name;
    EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"name"))}), "ok Null") << c.name;
    EXPECT_EQ(rs.Method(u"MoveTo", {ByVal(L(1))}), "ok Empty") << c.name;
    EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"NAME"))}), "ok \"Ann\"") << c.name;
  }

  // What is no table is refused as it comes; nothing changes.
  EXPECT_EQ(rs_.Put(u"ArrayValues", L(5)),
            "raised 13 | Quintera | Type mismatch |  | 0");
  EXPECT_EQ(rs_.Get(u"Count"), "ok Long 0");
}

// A by-value or by-reference argument without a value (a null value
// pointer) counts as left out: optional ones arrive empty, required ones are
// refused as missing.
TEST_F(ComponentTest, AnArgumentWithoutAValueCountsAsOmitted) {
  using Mode = automation::Argument::Mode;
  ASSERT_EQ(db_.Put(u"DataBasePath", S((dir_.Folder() + u"p.db").c_str())),
            "ok Empty");
  EXPECT_EQ(db_.Method(u"CreateDataBase",
                       {NoValue(Mode::kByValue), NoValue(Mode::kByRef)}),
            "ok True");  // the stored path
  EXPECT_EQ(db_.Get(u"DataBasePath"), "ok \"" + U8(dir_.Folder()) + "p.db\"");

  struct Case {
    Dispatch* target;
    const char16_t* name;
    std::vector<Arg> args;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({&db_,
                   u"Execute",
                   {ByVal(S(u"CREATE TABLE t(a)")), NoValue(Mode::kByValue),
                    NoValue(Mode::kByRef)},
                   "ok True"});
  cases.push_back(
      {&db_, u"Execute", {NoValue(Mode::kByValue)}, "0x8002000F at 0"});
  cases.push_back(
      {&db_, u"Execute", {NoValue(Mode::kByRef)}, "0x8002000F at 0"});
  cases.push_back(
      {&db_, u"addCommand", {NoValue(Mode::kByValue)}, "0x8002000F at 0"});
  cases.push_back(
      {&rs_, u"MoveTo", {NoValue(Mode::kByRef)}, "0x8002000F at 0"});
  cases.push_back(
      {&rs_, u"Value", {NoValue(Mode::kByValue)}, "0x8002000F at 0"});
  for (Case& c : cases) {
    EXPECT_EQ(c.target->Method(c.name, std::move(c.args)), c.expected)
        << U8(c.name);
  }
  EXPECT_EQ(db_.Call(u"Execute", kMethod, {ByVal(S(u"SELECT a FROM t"))},
                     {{u"llng_LinesAffected", NoValue(Mode::kByRef)}}),
            "ok True");
  EXPECT_EQ(rs_.Call(u"ArrayValues", kPut, {NoValue(Mode::kByValue)}),
            "0x8002000F at 0");
}

TEST_F(ComponentTest, NamedArgumentsInAnyOrderAndLetterCase) {
  EXPECT_EQ(db_.Call(u"createdatabase", kMethod, {},
                     {{u"LSTR_DATABASENAME", ByVal(S(u"named"))},
                      {u"lstr_path", ByVal(S(dir_.Folder().c_str()))}}),
            "ok True");
  EXPECT_EQ(db_.Get(u"DataBasePath"),
            "ok \"" + U8(dir_.Folder()) + "named.db\"");
  ASSERT_EQ(Exec(u"CREATE TABLE t(a)"), "ok True");

  Variant lines;
  EXPECT_EQ(
      db_.Call(u"Execute", kMethod, {ByVal(S(u"INSERT INTO t VALUES (1),(2)"))},
               {{u"llng_LinesAffected", ByRef(lines)}}),
      "ok True");
  EXPECT_EQ(Show(lines), "Long 2");

  // A name that is no parameter of the member, and a parameter given twice.
  EXPECT_EQ(db_.Call(u"Execute", kMethod, {ByVal(S(u"SELECT 1"))},
                     {{u"llng_ErrorLine", ByRef(lines)}}),
            "names 0x80020006");
  EXPECT_EQ(db_.Call(u"Execute", kMethod, {ByVal(S(u"SELECT 1"))},
                     {{u"lstr_Command", ByVal(S(u"SELECT 2"))}}),
            "0x80020004 at 0");
  // The unnamed value of a property write is reached positionally only.
  EXPECT_EQ(db_.Call(u"DataBasePath", kPut, {}, {{u"valor", ByVal(S(u"x"))}}),
            "names 0x80020006");
  // ...or as the property-put value, as COM callers pass it.
  EXPECT_EQ(db_.CallId(0x68030000, kPut, {}, {{u"", ByVal(S(u"via put id"))}},
                       {automation::kPropertyPutPosition}),
            "ok Empty");
  EXPECT_EQ(db_.Get(u"databasepath"), "ok \"via put id\"");
}

TEST_F(ComponentTest, NamesResolveInAnyLetterCase) {
  struct Case {
    Dispatch* target;
    const char16_t* name;
    automation::MemberId id;
  };
  const Case cases[] = {
      {&db_, u"EXECUTE", 0x60030006},        {&db_, u"executeall", 0x60030007},
      {&db_, u"AddCommand", 0x60030005},     {&db_, u"HANDLE", 0x68030001},
      {&db_, u"databasepath", 0x68030000},   {&rs_, u"eof", 0x60030004},
      {&rs_, u"HASNEXT", 0x60030005},        {&rs_, u"arrayvalues", 0x68030003},
      {&rs_, u"GetIndexByName", 0x6003000D},
  };
  for (const Case& c : cases) {
    const char16_t* names[] = {c.name};
    automation::MemberId id = 0;
    EXPECT_EQ(c.target->get()->GetIDsOfNames(names, 1, &id), component::kOk);
    EXPECT_EQ(id, c.id) << U8(c.name);
  }
  const char16_t* unknown[] = {u"Executer", u"lstr_Command"};
  automation::MemberId ids[2] = {0, 0};
  EXPECT_EQ(db_.get()->GetIDsOfNames(unknown, 2, ids), component::kUnknownName);
  EXPECT_EQ(ids[0], automation::kUnknownMemberId);
  EXPECT_EQ(ids[1], automation::kUnknownMemberId);
  // Calls by such names behave as by the exact ones.
  EXPECT_EQ(rs_.Method(u"MOVELAST"), "ok Empty");
  EXPECT_EQ(rs_.Call(u"rowNUMBER", kGet | kMethod), "ok Long 0");
}

// Every member of every class the library describes, by its name in three
// letter cases, gives the ID the description states; a name one letter off,
// one letter short or long, with a letter outside ASCII, or with any one
// unit changed is unknown.
TEST_F(ComponentTest, EveryMemberNameResolvesAndNearMissesDoNot) {
  auto resolve = [](Dispatch& target, const String& name) {
    const char16_t* names[] = {name.c_str()};
    automation::MemberId id = 0;
    component::HResult hr = target.get()->GetIDsOfNames(names, 1, &id);
    return hr == component::kOk ? id : automation::kUnknownMemberId;
  };
  auto fold = [](std::string_view ascii, bool upper) {
    String out;
    for (char c : ascii) {
      out += char16_t(upper ? std::toupper(static_cast<unsigned char>(c))
                            : std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  };
  int checked = 0;
  for (const automation::ClassDesc& c : automation::kLibrary.classes) {
    Dispatch target = Create(c.clsid);
    ASSERT_TRUE(target) << c.name;
    for (const automation::MemberDesc& m : c.default_interface->members) {
      const String exact = Utf8ToUtf16(m.name);
      for (const String& name :
           {exact, fold(m.name, true), fold(m.name, false)}) {
        EXPECT_EQ(resolve(target, name), m.id) << c.name << "." << m.name;
      }
      String off = exact;
      off.back() = off.back() == u'x' ? u'y' : u'x';
      String longer = exact + u"s";
      String shorter = exact.substr(0, exact.size() - 1);
      String accented = exact;
      accented[0] = u'\u00C9';
      std::vector<String> misses = {off, longer, shorter, accented};
      // Each unit in turn replaced by one that differs from it only above
      // its low byte, or only in bit 0x40: every unit of the name is
      // compared, whatever the name's length.
      for (size_t i = 0; i < exact.size(); ++i) {
        String high = exact;
        high[i] = char16_t(high[i] | 0x100);
        String near = exact;
        near[i] = char16_t(near[i] ^ 0x40);
        misses.push_back(high);
        misses.push_back(near);
      }
      for (const String& name : misses) {
        if (automation::FindMemberId(*c.default_interface, name)) continue;
        EXPECT_EQ(resolve(target, name), automation::kUnknownMemberId)
            << c.name << "." << Utf16ToUtf8(name);
      }
      ++checked;
    }
  }
  EXPECT_GE(checked, 22);  // the members of _database and _resultset at least
}

TEST_F(ComponentTest, UnknownMemberIdsAndWrongKindsAreNotFound) {
  struct Case {
    Dispatch* target;
    automation::MemberId id;
    uint16_t flags;
  };
  const Case cases[] = {
      {&rs_, 0x6003000C, kMethod | kGet},  // the private index builder
      {&db_, 0x60030000, kMethod | kGet},
      {&db_, 0x60030001, kMethod | kGet},
      {&db_, 0x68030001, kPut},     // Handle is read-only
      {&rs_, 0x68030001, kPut},     // Count is read-only
      {&rs_, 0x68030003, kGet},     // ArrayValues is write-only
      {&rs_, 0x68030002, kMethod},  // a property read is no method
      {&db_, 0x60030004, kGet},     // a method is no property
      {&db_, 0x60030006, kPut},
      {&db_, automation::kUnknownMemberId, kMethod | kGet},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.target->CallId(c.id, c.flags, {}), "0x80020003")
        << std::hex << c.id << " flags " << c.flags;
  }
  // Script-style calls asking for a method or a read find the member.
  EXPECT_EQ(rs_.CallId(0x60030004, kMethod | kGet, {}), "ok True");
  EXPECT_EQ(db_.CallId(0x68030001, kMethod | kGet, {}), "ok Long 0");
}

// The numbers late-bound clients compare by value: the ID of a name that is
// not known, and the error record of a call that finds no member (and of the
// other refused calls) as a portable client raises it.
TEST_F(ComponentTest, NumbersClientsCompare) {
  const char16_t* names[] = {u"Executer", u"lstr_Command"};
  automation::MemberId ids[2] = {0, 0};
  EXPECT_EQ(db_.get()->GetIDsOfNames(names, 2, ids), component::kUnknownName);
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(ids[1], -1);
  const char16_t* parameter[] = {u"Execute", u"lstr_Nothing"};
  EXPECT_EQ(db_.get()->GetIDsOfNames(parameter, 2, ids),
            component::kUnknownName);
  EXPECT_EQ(ids[0], 0x60030006);
  EXPECT_EQ(ids[1], -1);

  const std::string& kNoMember = testing::kMemberNotFound;
  struct Case {
    Dispatch* target;
    automation::MemberId id;
    uint16_t flags;
    std::vector<Arg> args;
    const char* status;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({&db_, -1, kMethod | kGet, {}, "0x80020003", kNoMember});
  cases.push_back({&rs_, -1, kMethod | kGet, {}, "0x80020003", kNoMember});
  cases.push_back({&rs_, 0x6003000C, kMethod, {}, "0x80020003", kNoMember});
  cases.push_back({&rs_,
                   0x68030001,
                   kPut,
                   {ByVal(L(1))},
                   "0x80020003",
                   kNoMember});  // Count is read-only
  cases.push_back({&db_,
                   0x60030004,
                   kMethod,
                   {ByVal(L(1))},
                   "0x8002000E",
                   testing::kWrongArgumentCount});
  cases.push_back({&db_,
                   0x60030006,
                   kMethod,
                   {},
                   "0x8002000F at 0",
                   testing::kArgumentNotOptional});
  for (Case& c : cases) {
    EXPECT_EQ(c.target->CallId(c.id, c.flags, std::move(c.args)), c.status)
        << std::hex << c.id;
    EXPECT_EQ(Describe(c.target->error), c.error) << std::hex << c.id;
  }
  EXPECT_EQ(db_.Call(u"Execute", kMethod, {ByVal(S(u"SELECT 1"))},
                     {{u"lstr_Command", ByVal(S(u"SELECT 2"))}}),
            "0x80020004 at 0");
  EXPECT_EQ(Describe(db_.error), testing::kNamedArgumentNotFound);
}

TEST_F(ComponentTest, ArgumentsAreCoercedToTheirParameterTypes) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(a)"), "ok True");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (10),(20),(30)"), "ok True");
  Variant table = rs_.AsVariant();
  ASSERT_EQ(
      db_.Method(u"Execute", {ByVal(S(u"SELECT a FROM t")), ByRef(table)}),
      "ok True");

  struct Case {
    Dispatch* target;
    const char16_t* name;
    Variant arg;
    const char* expected;
  };
  Case cases[] = {
      // Long parameter: numbers and numeric text convert.
      {&rs_, u"MoveTo", S(u"2"), "ok Empty"},
      // 64-bit integers and decimals as any number: within the Long range,
      // a decimal rounded half to even.
      {&rs_, u"MoveTo", Variant::LongLong(1), "ok Empty"},
      {&rs_, u"MoveTo", Variant::Decimal(Decimal{25, 0, 1, false}),
       "ok Empty"},  // 2.5 rounds to 2
      {&rs_, u"MoveTo", Variant::ULongLong(uint64_t{1} << 32),
       "raised 6 | Quintera | Overflow |  | 0"},
      {&rs_, u"MoveTo", Variant::LongLong(9007199254740993),
       "raised 6 | Quintera | Overflow |  | 0"},
      {&rs_, u"getIndexByName", Variant::LongLong(9007199254740993),
       "raised 5 | Quintera | Invalid procedure call or argument |  | 0"},
      {&rs_, u"MoveTo", Variant::Double(2.6), "ok Empty"},  // rounds to 3
      {&rs_, u"MoveTo", Variant::Boolean(true),
       "raised 9 | resultset | Subscript out of range |  | 0"},  // -1
      {&rs_, u"MoveTo", S(u"two"),
       "raised 13 | Quintera | Type mismatch |  | 0"},
      {&rs_, u"MoveTo", Variant::Null(),
       "raised 13 | Quintera | Type mismatch |  | 0"},
      {&rs_, u"MoveTo", Variant::Double(3e10),
       "raised 6 | Quintera | Overflow |  | 0"},
      // String parameter: numbers become their text; Null does not.
      {&rs_, u"getIndexByName", L(5),
       "raised 5 | Quintera | Invalid procedure call or argument |  | 0"},
      {&rs_, u"getIndexByName", Variant::Null(),
       "raised 13 | Quintera | Type mismatch |  | 0"},
      {&db_, u"addCommand", Variant::Double(1.5), "ok Long 0"},
      {&db_, u"addCommand", Variant::Decimal(Decimal{5, 0, 1, true}),
       "ok Long 1"},  // "-0.5"
      {&rs_, u"getIndexByName", Variant::Date(2.5),
       "raised 5 | Quintera | Invalid procedure call or argument |  | 0"},
      {&rs_, u"getIndexByName", Variant::Date(-1e300),
       "raised 6 | Quintera | Overflow |  | 0"},
      {&db_, u"addCommand", Variant::Date(3e6),
       "raised 6 | Quintera | Overflow |  | 0"},
      // resultset parameter: only objects that take a table, or none.
      {&db_, u"Execute", Variant(), "ok True"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.target->Method(c.name, {ByVal(c.arg)}), c.expected)
        << U8(c.name) << " " << Show(c.arg);
  }
  EXPECT_EQ(rs_.Get(u"RowNumber"), "ok Long 3");

  Variant not_a_table = db_.AsVariant();
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT 1")), ByVal(not_a_table)}),
            "raised 13 | Quintera | Type mismatch |  | 0");
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT 1")), ByVal(L(1))}),
            "raised 13 | Quintera | Type mismatch |  | 0");
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT 1")),
                                    ByVal(Variant::Object(Ref<Object>()))}),
            "ok True");  // Nothing: rows discarded
  EXPECT_EQ(rs_.Get(u"Count"), "ok Long 3");
  // The type mismatch is refused before the member runs.
  EXPECT_EQ(db_.Method(u"Execute", {ByVal(Variant::Null())}),
            "raised 13 | Quintera | Type mismatch |  | 0");
}

// The argument position a refused property write names, and the literal
// put position (-3) callers of the module pass.
TEST_F(ComponentTest, RefusedArgumentsNameTheirPosition) {
  static_assert(automation::kPropertyPutPosition == -3);
  struct Case {
    Dispatch* target;
    const char16_t* name;
    uint16_t flags;
    std::vector<Arg> args;
    std::vector<std::pair<std::u16string, Arg>> named;
    const char* expected;
  };
  Case cases[] = {
      // A property write whose one named argument is not its value.
      {&db_,
       u"DataBasePath",
       kPut,
       {},
       {{u"lstr_Command", ByVal(S(u"x"))}},
       "names 0x80020006"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.target->Call(c.name, c.flags, c.args, c.named), c.expected)
        << U8(c.name);
  }
  // By ID: the value named by another position, and a second named argument
  // beside the put value.
  const automation::MemberId path = automation::database_ids::kDataBasePath;
  EXPECT_EQ(db_.CallId(path, kPut, {}, {{u"", ByVal(S(u"x"))}}, {0}),
            "ok Empty");  // the value's own position
  EXPECT_EQ(db_.CallId(path, kPut, {}, {{u"", ByVal(S(u"x"))}}, {5}),
            "0x80020004 at 0");
  EXPECT_EQ(db_.CallId(path, kPut, {},
                       {{u"", ByVal(S(u"x"))}, {u"", ByVal(S(u"y"))}}, {-3, 0}),
            "0x8002000E");
  EXPECT_EQ(
      db_.CallId(path, kPut, {ByVal(S(u"a"))}, {{u"", ByVal(S(u"x"))}}, {-3}),
      "0x8002000E");
  EXPECT_EQ(db_.CallId(path, kPut, {}, {{u"", ByVal(S(u"literal"))}}, {-3}),
            "ok Empty");
  EXPECT_EQ(db_.Get(u"DataBasePath"), "ok \"literal\"");
}

// IDs outside every member's range are no member, on either road.
TEST_F(ComponentTest, IdsOutsideTheMembersRangeAreNotFound) {
  for (automation::MemberId id : {0, -1, -3, 0x12345, 0x60030010, 0x6803000F}) {
    EXPECT_EQ(rs_.CallId(id, kMethod | kGet, {}), "0x80020003")
        << std::hex << id;
    EXPECT_EQ(rs_.CallId(id, kMethod | kGet, {ByVal(L(0))}), "0x80020003")
        << std::hex << id;
  }
}

// A C++ caller of the module interface that leaves DispatchParams as made.
TEST_F(ComponentTest, DefaultArgumentsAreNoArguments) {
  component::DispatchParams none;
  Variant result;
  RaisedError error;
  uint32_t arg_error = 99;
  EXPECT_EQ(rs_.get()->Invoke(automation::resultset_ids::kCount, kGet, &none,
                              &result, &error, &arg_error),
            component::kOk);
  EXPECT_EQ(result, Variant::Long(0));
  EXPECT_EQ(rs_.get()->Invoke(automation::resultset_ids::kMoveFirst, kMethod,
                              &none, &result, &error, &arg_error),
            component::kException);
  EXPECT_EQ(error.Number, 9);
}

TEST_F(ComponentTest, ByReferenceArgumentsNotWrittenStayAsTheyWere) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(name)"), "ok True");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES ('x'),('y')"), "ok True");
  Variant table = rs_.AsVariant();
  Object* held = table.AsObject();
  Variant lines = Variant::Double(7.0);
  ASSERT_EQ(db_.Method(u"Execute", {ByVal(S(u"SELECT name FROM t")),
                                    ByRef(table), ByRef(lines)}),
            "ok True");
  EXPECT_EQ(table.AsObject(), held);
  EXPECT_EQ(Show(lines), "Long 2");  // the one output, written as a Long

  Variant field = S(u"NAME");
  Variant name = S(u"name");
  Variant index = S(u"2");
  EXPECT_EQ(rs_.Method(u"MoveTo", {ByRef(index)}), "ok Empty");
  EXPECT_EQ(rs_.Method(u"Value", {ByRef(field)}), "ok \"y\"");
  EXPECT_EQ(rs_.Method(u"getIndexByName", {ByRef(name)}), "ok Long 0");
  EXPECT_EQ(Show(index), "\"2\"");
  EXPECT_EQ(Show(field), "\"NAME\"");
  EXPECT_EQ(Show(name), "\"name\"");
}

// Value read positionally, by value or by reference, and by its
// parameter's name answers alike on every row and for every kind of key:
// the cell, or the same error with all five fields. An argument marked
// omitted is refused whatever value it points at, and a slot the caller
// passes for the result keeps its value when the read raises.
TEST_F(ComponentTest, ValueAnswersAlikeHoweverItsKeyIsPassed) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(id INTEGER, name TEXT)"), "ok True");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (7,'Ann')"), "ok True");
  Variant table = rs_.AsVariant();
  ASSERT_EQ(db_.Method(u"Execute",
                       {ByVal(S(u"SELECT id, name FROM t")), ByVal(table)}),
            "ok True");
  const Variant keys[] = {
      S(u"id"), S(u"NAME"), S(u"nope"),      L(1),
      L(5),     S(u"1"),    Variant::Null(), Variant::Double(0.0)};
  std::vector<std::string> row1;
  for (int row = 0; row < 3; ++row) {
    for (const Variant& key : keys) {
      const std::string by_value = rs_.Method(u"Value", {ByVal(key)});
      Variant variable = key;
      EXPECT_EQ(rs_.Method(u"Value", {ByRef(variable)}), by_value)
          << row << " " << Show(key);
      EXPECT_EQ(Show(variable), Show(key));
      EXPECT_EQ(rs_.Call(u"Value", kMethod, {}, {{u"lvar_Field", ByVal(key)}}),
                by_value)
          << row << " " << Show(key);
      if (row == 1) row1.push_back(by_value);
    }
    rs_.Method(u"hasNext");
  }
  ASSERT_EQ(row1.size(), std::size(keys));
  EXPECT_EQ(row1[0], "ok Long 7");
  EXPECT_EQ(row1[1], "ok \"Ann\"");
  EXPECT_EQ(row1[2].rfind("raised ", 0), 0u) << row1[2];

  const Variant id = S(u"id");
  const Variant nope = S(u"nope");
  const automation::Argument omitted{automation::Argument::Mode::kOmitted, &id};
  const automation::Argument missing = automation::Argument::ByValue(nope);
  const automation::Argument found = automation::Argument::ByValue(id);
  ASSERT_EQ(rs_.Method(u"MoveFirst"), "ok Empty");
  Variant slot = S(u"kept");
  uint32_t at = 99;
  component::DispatchParams params{&omitted, 1};
  EXPECT_EQ(rs_.get()->Invoke(automation::resultset_ids::kValue, kMethod,
                              &params, &slot, nullptr, &at),
            component::kParamNotOptional);
  EXPECT_EQ(at, 0u);
  RaisedError error;
  params.positional = &missing;
  EXPECT_EQ(rs_.get()->Invoke(automation::resultset_ids::kValue, kMethod,
                              &params, &slot, &error, nullptr),
            component::kException);
  EXPECT_NE(error.Number, 0);
  EXPECT_EQ(Show(slot), "\"kept\"");
  params.positional = &found;
  EXPECT_EQ(rs_.get()->Invoke(automation::resultset_ids::kValue, kMethod,
                              &params, &slot, &error, nullptr),
            component::kOk);
  EXPECT_EQ(Show(slot), "Long 7");
}

TEST_F(ComponentTest, AResultsetOutlivesItsDatabase) {
  OpenFresh();
  ASSERT_EQ(Exec(u"CREATE TABLE t(n)"), "ok True");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (1),(2)"), "ok True");
  Variant table = rs_.AsVariant();
  ASSERT_EQ(
      db_.Method(u"Execute", {ByVal(S(u"SELECT n FROM t")), ByRef(table)}),
      "ok True");
  table = Variant();
  ASSERT_EQ(db_.Method(u"CloseDataBase"), "ok True");
  db_.Reset();
  EXPECT_EQ(Module::Get().can_unload_now(), component::kFalse);  // rs_ lives
  EXPECT_EQ(Walk({u"n"}), "Long 1\nLong 2\n");
  rs_.Reset();
  EXPECT_EQ(Module::Get().can_unload_now(), component::kOk);
}

TEST(ComponentModuleTest, EveryReleasedObjectLetsTheModuleUnload) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  EXPECT_EQ(m.can_unload_now(), component::kOk);

  component::ClassObject* factory = ClassObjectOf(kDatabaseClass.clsid);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(m.can_unload_now(), component::kFalse);  // a held class object
  void* p = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, &automation::kIidDispatch, &p),
            component::kOk);
  Dispatch db(static_cast<component::DispatchObject*>(p));
  EXPECT_EQ(factory->LockServer(1), component::kOk);
  factory->Release();
  EXPECT_EQ(m.can_unload_now(), component::kFalse);  // locked, and db
  EXPECT_EQ(factory->LockServer(0), component::kOk);
  EXPECT_EQ(m.can_unload_now(), component::kFalse);  // db

  // Every interface of an instance is a reference of the one object; a
  // Variant holding the object keeps it too.
  void* as_default = nullptr;
  EXPECT_EQ(db.get()->QueryInterface(&automation::kDatabaseInterface.iid,
                                     &as_default),
            component::kOk);
  EXPECT_EQ(as_default, db.get());
  Variant held = db.AsVariant();
  db.Reset();
  static_cast<component::DispatchObject*>(as_default)->Release();
  EXPECT_EQ(m.can_unload_now(), component::kFalse);  // the Variant
  held = Variant();
  EXPECT_EQ(m.can_unload_now(), component::kOk);

  // Refusals take no reference.
  Dispatch rs = Create(kResultsetClass.clsid);
  void* none = &none;
  EXPECT_EQ(
      rs.get()->QueryInterface(&automation::kDatabaseInterface.iid, &none),
      component::kNoInterface);
  EXPECT_EQ(none, nullptr);
  rs.Reset();
  EXPECT_EQ(m.can_unload_now(), component::kOk);
}

// The caller's result slot keeps what it held when a call fails, and gives
// it up when a call writes its result there: an object it held is
// released, so nothing of the module stays alive.
TEST(ComponentModuleTest, AResultSlotIsReplacedOnlyByACallThatSucceeds) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  Dispatch db = Create(kDatabaseClass.clsid);
  ASSERT_TRUE(db);
  auto id_of = [&](const char16_t* name) {
    automation::MemberId id = automation::kUnknownMemberId;
    EXPECT_EQ(db.get()->GetIDsOfNames(&name, 1, &id), component::kOk);
    return id;
  };
  Variant slot;
  {
    Dispatch held = Create(kResultsetClass.clsid);
    slot = held.AsVariant();  // from here the slot's reference is the only one
  }
  const Variant sql = S(u"SELECT 1");  // no database is open: it raises
  const automation::Argument args[] = {automation::Argument::ByValue(sql)};
  const component::DispatchParams params{args, 1};
  RaisedError error;
  EXPECT_EQ(db.get()->Invoke(id_of(u"Execute"), kMethod, &params, &slot, &error,
                             nullptr),
            component::kException);
  EXPECT_EQ(slot.Type(), VarType::kObject);

  EXPECT_EQ(db.get()->Invoke(id_of(u"Handle"), kGet, nullptr, &slot, nullptr,
                             nullptr),
            component::kOk);
  EXPECT_EQ(Show(slot), "Long 0");
  db.Reset();
  EXPECT_EQ(m.can_unload_now(), component::kOk);  // the object went with it
}

// A reference a client adds keeps the instance alive after the one it was
// given is released, and keeps the module from unloading.
TEST(ComponentModuleTest, AddRefKeepsAnInstanceAndTheModule) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  const struct {
    const automation::ClassDesc* desc;
    const char16_t* member;
    const char* result;
  } cases[] = {
      {&kDatabaseClass, u"Handle", "ok Long 0"},
      {&kResultsetClass, u"Count", "ok Long 0"},
  };
  for (const auto& c : cases) {
    Dispatch given = Create(c.desc->clsid);
    ASSERT_TRUE(given);
    component::DispatchObject* raw = given.get();
    raw->AddRef();
    given.Reset();
    ASSERT_EQ(m.can_unload_now(), component::kFalse) << c.desc->name;
    Dispatch added(raw);  // takes over the added reference
    EXPECT_EQ(added.Call(c.member, kGet), c.result) << c.desc->name;
    added.Reset();
    EXPECT_EQ(m.can_unload_now(), component::kOk) << c.desc->name;
  }
}

TEST(ComponentModuleTest, ClassObjectsServeOnlyTheirClasses) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  void* out = &out;
  EXPECT_EQ(m.get_class_object(&automation::kLibrary.libid,
                               &automation::kIidClassFactory, &out),
            component::kClassNotAvailable);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.get_class_object(&kDatabaseClass.clsid, &automation::kIidDispatch,
                               &out),
            component::kNoInterface);
  EXPECT_EQ(m.get_class_object(&kDatabaseClass.clsid,
                               &automation::kIidClassFactory, nullptr),
            component::kPointer);

  component::ClassObject* factory = ClassObjectOf(kResultsetClass.clsid);
  ASSERT_NE(factory, nullptr);
  void* instance = &instance;
  auto* outer = reinterpret_cast<component::Unknown*>(factory);
  EXPECT_EQ(
      factory->CreateInstance(outer, &automation::kIidDispatch, &instance),
      component::kNoAggregation);
  EXPECT_EQ(factory->CreateInstance(nullptr, &automation::kIidClassFactory,
                                    &instance),
            component::kNoInterface);
  EXPECT_EQ(instance, nullptr);
  // The class object itself answers only to its own interfaces; any other
  // leaves the caller's pointer null.
  void* asked = &asked;
  EXPECT_EQ(factory->QueryInterface(&automation::kIidDispatch, &asked),
            component::kNoInterface);
  EXPECT_EQ(asked, nullptr);
  factory->Release();
  EXPECT_EQ(m.can_unload_now(), component::kOk);
}

// CreateObject of a ProgID nobody registered leaves no object behind,
// whatever the caller's pointer held.
TEST(ComponentModuleTest, AnUnregisteredProgIdCreatesNothing) {
  component::DispatchObject* out =
      reinterpret_cast<component::DispatchObject*>(&out);
  EXPECT_EQ(component::CreateObject("No.Such.ProgId", &out),
            platform::kClassNotRegistered);
  EXPECT_EQ(out, nullptr);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ComponentModuleTest, RegistrationLetsClientsCreateByProgId) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  TempDir dir;
  std::filesystem::path store = dir.path() / "nested" / "registry.ini";
  ASSERT_EQ(::setenv("QUINTERA_REGISTRY", store.c_str(), 1), 0);
  EXPECT_EQ(platform::RegistrationStorePath(), store.string());

  component::DispatchObject* p = nullptr;
  EXPECT_EQ(component::CreateObject("Quintera.database", &p),
            platform::kClassNotRegistered);

  ASSERT_EQ(m.register_server(), component::kOk);
  ASSERT_EQ(m.register_server(), component::kOk);  // again: same entries
  std::string module =
      std::filesystem::canonical(QUINTERA_MODULE_PATH).string();
  auto found = platform::FindRegisteredClass("quintera.DATABASE");
  ASSERT_TRUE(found.has_value()) << ReadAll(store);
  EXPECT_EQ(found->clsid, "{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}");
  EXPECT_EQ(found->module_path, module);
  EXPECT_EQ(found->threading_model, "Apartment");
  // Every value, defaults included, as published.
  for (const platform::RegistryValue& v : ExpectedStore("linux", module,
                                                        /*own_locale=*/false)) {
    EXPECT_EQ(platform::ReadRegistryValue(v.key, v.name), v.value)
        << v.key << " " << (v.name.empty() ? "@" : v.name);
  }

  for (const char* prog_id : {"Quintera.database", "Quintera.resultset"}) {
    ASSERT_EQ(component::CreateObject(prog_id, &p), component::kOk) << prog_id;
    Dispatch object(p);
    EXPECT_EQ(object.Call(u"Count", kGet | kMethod),
              std::string(prog_id) == "Quintera.resultset"
                  ? "ok Long 0"
                  : "names 0x80020006");
  }
  EXPECT_EQ(component::CreateObject("Quintera.sqlite", &p),
            platform::kClassNotRegistered);
  EXPECT_EQ(m.can_unload_now(), component::kOk);

  // A value the file could not give back is refused, and nothing changes.
  platform::RegistryValue broken{"Quintera.database\\CLSID", "", "{A}\n[x]"};
  EXPECT_FALSE(platform::WriteRegistryValues({&broken, 1}));
  EXPECT_EQ(platform::FindRegisteredClass("Quintera.database")->clsid,
            "{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}");

  // Other entries of the store survive the module's removal.
  platform::RegistryValue other{"Other.thing\\CLSID", "", "{X}"};
  ASSERT_TRUE(platform::WriteRegistryValues({&other, 1}));
  ASSERT_EQ(m.unregister_server(), component::kOk);
  EXPECT_FALSE(platform::FindRegisteredClass("Quintera.resultset"));
  EXPECT_EQ(component::CreateObject("Quintera.resultset", &p),
            platform::kClassNotRegistered);
  EXPECT_EQ(ReadAll(store).find("CLSID\\{"), std::string::npos);
  EXPECT_EQ(platform::ReadRegistryValue("other.THING\\clsid", ""), "{X}");
  ASSERT_EQ(m.unregister_server(), component::kOk);  // nothing left: fine
}

// Creation by ProgID loads a module by its recorded full path only. A store
// written by another program with a relative path for the module is
// refused, even while the current folder holds a module at that path; the
// same store with the full path creates the object.
TEST(ComponentModuleTest, CreationByProgIdRefusesARelativeModulePath) {
  ASSERT_TRUE(Module::Get().loaded()) << QUINTERA_MODULE_PATH;
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "lib");
  std::filesystem::create_symlink(
      std::filesystem::canonical(QUINTERA_MODULE_PATH),
      dir.path() / "lib" / "Quintera.so");
  const std::filesystem::path store = dir.path() / "registry.ini";
  ASSERT_EQ(::setenv("QUINTERA_REGISTRY", store.c_str(), 1), 0);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string full = (dir.path() / "lib" / "Quintera.so").string();
  const struct {
    std::string module;
    HResult expected;
  } cases[] = {
      {"lib/Quintera.so", platform::kClassNotRegistered},
      {"./lib/Quintera.so", platform::kClassNotRegistered},
      {"lib/../lib/Quintera.so", platform::kClassNotRegistered},
      {"Quintera.so", platform::kClassNotRegistered},
      {full, component::kOk},
  };
  for (const auto& c : cases) {
    std::ofstream(store) << "[Quintera.database\\CLSID]\n"
                            "@={0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\n"
                            "[CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}"
                            "\\InprocServer32]\n"
                         << "@=" << c.module << "\n";
    component::DispatchObject* p = nullptr;
    EXPECT_EQ(component::CreateObject("Quintera.database", &p), c.expected)
        << c.module;
    Dispatch object(p);
    EXPECT_EQ(bool(object), c.expected == component::kOk) << c.module;
  }
  std::filesystem::current_path(was);
  ASSERT_EQ(::unsetenv("QUINTERA_REGISTRY"), 0);
}

// A store that cannot be read or written fails both registering and
// unregistering; neither reports success.
TEST(ComponentModuleTest, RegistrationFailuresAreReported) {
  const Module& m = Module::Get();
  ASSERT_TRUE(m.loaded()) << QUINTERA_MODULE_PATH;
  TempDir dir;
  std::filesystem::path file = dir.path() / "file";
  std::ofstream(file) << "not a folder";
  // The store's folder is a regular file.
  std::filesystem::path store = file / "registry.ini";
  ASSERT_EQ(::setenv("QUINTERA_REGISTRY", store.c_str(), 1), 0);
  EXPECT_EQ(m.register_server(), component::kRegisterClassFailed);
  EXPECT_EQ(m.unregister_server(), component::kRegisterClassFailed);
  ASSERT_EQ(::unsetenv("QUINTERA_REGISTRY"), 0);
}

}  // namespace
}  // namespace quintera::testing
