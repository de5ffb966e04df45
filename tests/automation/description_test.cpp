// The type description against the published outside form: identities,
// flags, every member in slot order with its ID, kind, parameters and
// result; the lookups late-bound callers use; and the committed IDL, which
// must be exactly what the description prints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quintera/automation/idl_writer.h"
#include "quintera/automation/type_description.h"

namespace quintera::automation {
namespace {

// One member as the published tables give it. Parameters are written
// "name:Type:passing[:optional]" and joined with "; ".
struct Expected {
  const char* name;
  MemberKind kind;
  MemberId id;
  const char* parameters;
  const char* result;
};

constexpr MemberKind M = MemberKind::kMethod;
constexpr MemberKind G = MemberKind::kPropertyGet;
constexpr MemberKind P = MemberKind::kPropertyPut;

const Expected kDatabaseTable[] = {
    {"Handle", G, 0x68030001, "", "Long"},
    {"DataBasePath", G, 0x68030000, "", "String"},
    {"DataBasePath", P, 0x68030000, ":String:in", "-"},
    {"CreateDataBase", M, 0x60030002,
     "lstr_Path:String:in:optional; lstr_DataBaseName:String:in:optional",
     "Boolean"},
    {"OpenDataBase", M, 0x60030003, "lstr_DataBasePath:String:in:optional",
     "Boolean"},
    {"CloseDataBase", M, 0x60030004, "", "Boolean"},
    {"addCommand", M, 0x60030005, "lstr_Command:String:in/out", "Long"},
    {"Execute", M, 0x60030006,
     "lstr_Command:String:in; lrs_Table:resultset:in/out:optional; "
     "llng_LinesAffected:Long:in/out:optional",
     "Boolean"},
    {"ExecuteAll", M, 0x60030007,
     "llng_ErrorLine:Long:in/out:optional; "
     "llng_LinesAffected:Long:in/out:optional",
     "Boolean"},
};

const Expected kResultsetTable[] = {
    {"ArrayValues", P, 0x68030003, ":Variant:in", "-"},
    {"RowNumber", G, 0x68030002, "", "Long"},
    {"Count", G, 0x68030001, "", "Long"},
    {"Columns", G, 0x68030000, "", "Long"},
    {"EOF", M, 0x60030004, "", "Boolean"},
    {"hasNext", M, 0x60030005, "", "Boolean"},
    {"Value", M, 0x60030006, "lvar_Field:Variant:in/out", "Variant"},
    {"MoveFirst", M, 0x60030007, "", "-"},
    {"MoveBefore", M, 0x60030008, "", "-"},
    {"MoveNext", M, 0x60030009, "", "-"},
    {"MoveLast", M, 0x6003000A, "", "-"},
    {"MoveTo", M, 0x6003000B, "Index:Long:in/out", "-"},
    {"getIndexByName", M, 0x6003000D, "lstr_Name:String:in/out", "Long"},
};

// The addition beside the two specified classes: its members follow the
// same ID scheme; Parameter is a property with an index.
const Expected kCommandTable[] = {
    {"Parameter", G, 0x68030009, "Index:Variant:in", "Variant"},
    {"Parameter", P, 0x68030009, "Index:Variant:in; :Variant:in", "-"},
    {"ParameterCount", G, 0x68030008, "", "Long"},
    {"ParameterName", G, 0x68030007, "Position:Long:in", "String"},
    {"CommandText", G, 0x68030006, "", "String"},
    {"Changes", G, 0x68030005, "", "Long"},
    {"LastInsertRowId", G, 0x68030004, "", "Variant"},
    {"Column", G, 0x68030003, "Index:Variant:in", "Variant"},
    {"ColumnCount", G, 0x68030002, "", "Long"},
    {"ColumnName", G, 0x68030001, "Position:Long:in", "String"},
    {"ColumnType", G, 0x68030000, "Position:Long:in", "String"},
    {"Prepare", M, 0x6003000A,
     "lobj_Database:database:in; lstr_Command:String:in", "-"},
    {"Execute", M, 0x6003000B,
     "lrs_Table:resultset:in/out:optional; "
     "llng_LinesAffected:Long:in/out:optional",
     "Boolean"},
    {"ExecuteRows", M, 0x6003000C,
     "lvar_Rows:Variant:in; llng_ErrorLine:Long:in/out:optional; "
     "llng_LinesAffected:Long:in/out:optional; RowCount:Variant:in:optional; "
     "Layout:Variant:in:optional",
     "Boolean"},
    {"ClearParameters", M, 0x6003000D, "", "-"},
    {"ExecuteValues", M, 0x6003000E,
     "Values:Variant:in; lrs_Table:resultset:in/out:optional; "
     "llng_LinesAffected:Long:in/out:optional",
     "Boolean"},
    {"ExecuteArray", M, 0x6003000F, "WithHeader:Variant:in:optional",
     "Variant"},
    {"Step", M, 0x60030010, "", "Boolean"},
    {"Reset", M, 0x60030011, "", "-"},
};

std::string TypeName(ValueType t) {
  switch (t) {
    case ValueType::kNone:
      return "-";
    case ValueType::kString:
      return "String";
    case ValueType::kLong:
      return "Long";
    case ValueType::kBoolean:
      return "Boolean";
    case ValueType::kResultset:
      return "resultset";
    case ValueType::kVariant:
      return "Variant";
    case ValueType::kDatabase:
      return "database";
  }
  return "?";
}

std::string Parameters(const MemberDesc& m) {
  std::string out;
  for (const ParameterDesc& p : m.parameters) {
    if (!out.empty()) out += "; ";
    out += std::string(p.name) + ":" + TypeName(p.type) + ":" +
           (p.passing == Passing::kIn ? "in" : "in/out") +
           (p.optional ? ":optional" : "");
  }
  return out;
}

void CheckMembers(const InterfaceDesc& iface, std::span<const Expected> table) {
  ASSERT_EQ(iface.members.size(), table.size()) << iface.name;
  for (size_t i = 0; i < table.size(); ++i) {
    const MemberDesc& m = iface.members[i];
    const Expected& e = table[i];
    SCOPED_TRACE(std::string(iface.name) + " slot " + std::to_string(i) + " " +
                 e.name);
    EXPECT_EQ(m.name, e.name);
    EXPECT_EQ(m.kind, e.kind);
    EXPECT_EQ(m.id, e.id);
    EXPECT_EQ(Parameters(m), e.parameters);
    EXPECT_EQ(TypeName(m.result), e.result);
    EXPECT_EQ(SlotOf(iface, m), kFirstMemberSlot + int(i));
    // Every member is found again by its ID and kind, and by its name in
    // any letter case.
    EXPECT_EQ(FindMember(iface, e.id, uint16_t(e.kind)), &m);
    String upper, lower;
    for (char c : std::string_view(e.name)) {
      upper += char16_t(std::toupper(static_cast<unsigned char>(c)));
      lower += char16_t(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(FindMemberId(iface, upper), e.id);
    EXPECT_EQ(FindMemberId(iface, lower), e.id);
  }
}

TEST(DescriptionTest, MembersFollowThePublishedTablesInSlotOrder) {
  CheckMembers(kDatabaseInterface, kDatabaseTable);
  CheckMembers(kResultsetInterface, kResultsetTable);
  CheckMembers(kCommandInterface, kCommandTable);
}

TEST(DescriptionTest, LibraryClassesAndInterfacesCarryTheirIdentities) {
  EXPECT_EQ(kLibrary.name, "Quintera");
  EXPECT_EQ(kLibrary.help_string, "Quintera");
  EXPECT_EQ(GuidText(kLibrary.libid), "{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}");
  EXPECT_EQ(kLibrary.major_version, 5);
  EXPECT_EQ(kLibrary.minor_version, 0);
  EXPECT_EQ(kLibrary.lcid, 0x0409u);
  EXPECT_EQ(kLibrary.imported_library, "stdole2.tlb");
  EXPECT_EQ(kLibrary.threading_model, "Apartment");

  ASSERT_EQ(kLibrary.classes.size(), 3u);
  // Registration order: resultset first; the added command last.
  EXPECT_EQ(kLibrary.classes[0].name, "resultset");
  EXPECT_EQ(kLibrary.classes[1].name, "database");
  EXPECT_EQ(kLibrary.classes[2].name, "command");

  struct Row {
    const ClassDesc& c;
    const char* clsid;
    const char* iface;
    const char* iid;
    const char* prog_id;
  };
  const Row rows[] = {
      {kDatabaseClass, "{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}", "_database",
       "{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}", "Quintera.database"},
      {kResultsetClass, "{27426F1F-9E5E-4552-8B39-F64C6156E999}", "_resultset",
       "{409F456E-9237-42A9-860B-710475E25361}", "Quintera.resultset"},
      {kCommandClass, "{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}", "_command",
       "{61A3660E-2534-48F5-96D6-55B3F6341E49}", "Quintera.command"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c.name);
    EXPECT_EQ(GuidText(r.c.clsid), r.clsid);
    EXPECT_EQ(r.c.type_flags, 0x2u);
    EXPECT_EQ(r.c.default_interface->name, r.iface);
    EXPECT_EQ(GuidText(r.c.default_interface->iid), r.iid);
    EXPECT_EQ(r.c.default_interface->type_flags, 0x11D0u);
    EXPECT_EQ(r.c.default_interface->major_version, 1);
    EXPECT_EQ(r.c.default_interface->minor_version, 0);
    EXPECT_EQ(r.c.prog_id, r.prog_id);
    EXPECT_EQ(FindClass(r.c.clsid), &r.c);
    EXPECT_EQ(FindClassByProgId(r.prog_id), &r.c);
    auto parsed = GuidFromText(r.clsid);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, r.c.clsid);
  }
  EXPECT_EQ(FindClassByProgId("quintera.DATABASE"), &kDatabaseClass);
  EXPECT_EQ(FindClassByProgId("Quintera.sqlite"), nullptr);
  EXPECT_EQ(FindClass(kLibrary.libid), nullptr);
}

// The property IDs count down to 0 in declaration order; the method IDs
// count positions with each property once, and position 12 of resultset
// (its private index builder) leaves a gap.
TEST(DescriptionTest, PropertyIdsCountDownAndMethodIdsKeepTheGap) {
  struct Case {
    const InterfaceDesc& iface;
    std::vector<MemberId> property_ids;  // distinct, in slot order
    std::vector<MemberId> unknown;
  };
  const Case cases[] = {
      {kDatabaseInterface, {0x68030001, 0x68030000}, {0x60030000, 0x60030001}},
      {kResultsetInterface,
       {0x68030003, 0x68030002, 0x68030001, 0x68030000},
       {0x6003000C, 0x60030000, 0x60030003, 0x6003000E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iface.name);
    std::vector<MemberId> props;
    for (const MemberDesc& m : c.iface.members) {
      if (m.kind != MemberKind::kMethod &&
          (props.empty() || props.back() != m.id)) {
        props.push_back(m.id);
      }
    }
    EXPECT_EQ(props, c.property_ids);
    for (MemberId id : c.unknown) {
      EXPECT_TRUE(MembersWithId(c.iface, id).empty()) << std::hex << id;
      EXPECT_EQ(FindMember(c.iface, id, 7), nullptr) << std::hex << id;
    }
  }
  // Read-only properties have no write, the write-only one no read.
  for (MemberId id : {0x68030002, 0x68030001, 0x68030000}) {
    EXPECT_EQ(FindMember(kResultsetInterface, id, uint16_t(P)), nullptr);
  }
  EXPECT_EQ(FindMember(kDatabaseInterface, 0x68030001, uint16_t(P)), nullptr);
  EXPECT_EQ(FindMember(kResultsetInterface, 0x68030003, uint16_t(G)), nullptr);
  EXPECT_EQ(MembersWithId(kDatabaseInterface, 0x68030000).size(), 2u);
}

TEST(DescriptionTest, ParameterNamesResolveToPositionsInAnyCase) {
  struct Case {
    const InterfaceDesc& iface;
    MemberId id;
    const char16_t* name;
    std::optional<int> position;
  };
  const Case cases[] = {
      {kDatabaseInterface, 0x60030006, u"lstr_Command", 0},
      {kDatabaseInterface, 0x60030006, u"LRS_TABLE", 1},
      {kDatabaseInterface, 0x60030006, u"llng_linesaffected", 2},
      {kDatabaseInterface, 0x60030007, u"llng_ErrorLine", 0},
      {kDatabaseInterface, 0x60030002, u"lstr_DataBaseName", 1},
      {kDatabaseInterface, 0x60030006, u"llng_ErrorLine", std::nullopt},
      // The write of DataBasePath has an unnamed value: nothing to find.
      {kDatabaseInterface, 0x68030000, u"", std::nullopt},
      {kDatabaseInterface, 0x68030000, u"valor", std::nullopt},
      {kResultsetInterface, 0x6003000B, u"index", 0},
      {kResultsetInterface, 0x60030006, u"LVAR_FIELD", 0},
      {kResultsetInterface, 0x6003000C, u"lstr_Name", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindParameterPosition(c.iface, c.id, c.name), c.position)
        << std::hex << c.id;
  }
  // Names that differ beyond letter case are not the same name.
  EXPECT_FALSE(FindMemberId(kDatabaseInterface, u"Execute ").has_value());
  EXPECT_FALSE(FindMemberId(kDatabaseInterface, u"Exécute").has_value());
  EXPECT_FALSE(FindMemberId(kResultsetInterface, u"Eof_").has_value());
  EXPECT_FALSE(FindMemberId(kResultsetInterface, u"").has_value());
  // The private members of the classes are not reachable.
  EXPECT_FALSE(FindMemberId(kResultsetInterface, u"buildColumnIndex"));
  EXPECT_FALSE(FindMemberId(kDatabaseInterface, u"isBlank"));
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed IDL is what the Windows build compiles into the type
// library: it must be the description's text exactly. Regenerate with
// `ninja quintera_regenerate_idl` after changing the description.
TEST(DescriptionTest, CommittedIdlIsTheDescriptionsOwnText) {
  std::string committed = ReadFile(QUINTERA_COMMITTED_IDL);
  ASSERT_FALSE(committed.empty()) << QUINTERA_COMMITTED_IDL;
  EXPECT_EQ(committed, WriteIdl(kLibrary))
      << "src/quintera/automation/com/Quintera.idl is stale: run "
         "`ninja quintera_regenerate_idl`";
}

// Every class, interface and member carries a help string for object
// browsers; a property's read and write carry the same one (a type library
// reader finds a property's text by its one member ID).
TEST(DescriptionTest, HelpStringsEverywhere) {
  for (const ClassDesc& c : kLibrary.classes) {
    EXPECT_FALSE(c.help_string.empty()) << c.name;
    const InterfaceDesc& iface = *c.default_interface;
    EXPECT_FALSE(iface.help_string.empty()) << iface.name;
    for (const MemberDesc& m : iface.members) {
      EXPECT_FALSE(m.help_string.empty()) << m.name;
      for (const MemberDesc& twin : MembersWithId(iface, m.id)) {
        EXPECT_EQ(twin.help_string, m.help_string) << m.name;
      }
    }
  }
}

// What the IDL says of each member, spot-checked where a slip would change
// the type library: by-reference passing, optional flags, retval, the
// unnamed write value, the forward declaration before _database uses it.
TEST(DescriptionTest, IdlStatesPassingOptionalAndResults) {
  std::string idl = WriteIdl(kLibrary);
  for (const char* expected : {
           "importlib(\"stdole2.tlb\");",
           "uuid(AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC)",
           "version(5.0)",
           "lcid(0x0409)",
           "interface _resultset;",
           "[id(0x68030000), propput,\n         helpstring(",
           "\")]\n        HRESULT DataBasePath([in] BSTR);",
           "HRESULT Execute([in] BSTR lstr_Command,\n"
           "                        [in, out, optional] _resultset** "
           "lrs_Table,\n"
           "                        [in, out, optional] long* "
           "llng_LinesAffected,\n"
           "                        [out, retval] VARIANT_BOOL*);",
           "HRESULT Value([in, out] VARIANT* lvar_Field,",
           "[id(0x6003000D),\n         helpstring(\"The column number",
           "\")]\n        HRESULT getIndexByName(",
           "HRESULT MoveFirst();",
           "[default] interface _database;",
       }) {
    EXPECT_NE(idl.find(expected), std::string::npos) << expected;
  }
  // The resultset's private index builder (position 12) has no entry.
  const size_t resultset_at = idl.find("interface _resultset : IDispatch");
  const size_t resultset_end = idl.find("};", resultset_at);
  ASSERT_NE(resultset_end, std::string::npos);
  EXPECT_EQ(
      idl.substr(resultset_at, resultset_end - resultset_at).find("0x6003000C"),
      std::string::npos);
  EXPECT_LT(idl.find("interface _resultset;"),
            idl.find("interface _database : IDispatch"));
}

}  // namespace
}  // namespace quintera::automation
