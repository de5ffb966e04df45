// The outside form of the component, stated once: the library record, the
// three creatable classes, their dual interfaces and every member in vtable
// slot order with its member ID, kind, parameters and result.
//
// Everything that shows the component to a client works from this data: the
// portable dispatcher (name and ID lookup, argument checks and coercion),
// the class objects and registration entries, and the Windows IDL, which
// idl_writer.h prints from it (a test regenerates the committed IDL and
// compares, so the two cannot drift).
#ifndef QUINTERA_AUTOMATION_TYPE_DESCRIPTION_H_
#define QUINTERA_AUTOMATION_TYPE_DESCRIPTION_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quintera/common/guid.h"
#include "quintera/common/types.h"

namespace quintera::automation {

// Identities are quintera::Guid (common/guid.h), parsed and formatted there.
using ::quintera::Guid;
using ::quintera::GuidFromText;
using ::quintera::GuidText;

// A member ID (DISPID).
using MemberId = int32_t;

// How a member is reached. The values are the platform's invoke-kind bits
// (DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT), so a call's
// flags can be tested against a member's kind with a bitwise and.
enum class MemberKind : uint16_t {
  kMethod = 1,
  kPropertyGet = 2,
  kPropertyPut = 4,
};

// The automation types that parameters and results use. kNone is "no
// result" (a method without a result, a property write).
enum class ValueType : uint8_t {
  kNone,
  kString,     // automation string (UTF-16)
  kLong,       // 32-bit signed
  kBoolean,    // 16-bit automation Boolean
  kResultset,  // a reference to a _resultset interface
  kVariant,    // the automation variant
  kDatabase,   // a reference to a _database interface
};

// in: passed by value. in/out: passed by reference; the member may write
// through it (which ones do is the dispatcher's business, see dispatcher.h).
enum class Passing : uint8_t { kIn, kInOut };

struct ParameterDesc {
  std::string_view name;  // empty: unnamed (the DataBasePath write's value)
  ValueType type;
  Passing passing;
  bool optional;
};

struct MemberDesc {
  std::string_view name;
  MemberKind kind;
  MemberId id;
  std::span<const ParameterDesc> parameters;
  ValueType result;
  // What an object browser shows for the member (the type library's help
  // string). A property's read and write carry the same text.
  std::string_view help_string;
};

// Type flags as the type library records them.
inline constexpr uint32_t kClassTypeFlags = 0x2;         // creatable
inline constexpr uint32_t kInterfaceTypeFlags = 0x11D0;  // hidden, dual,
// non-extensible, OLE-automation-compatible, dispatchable

// The first vtable slot after IDispatch's seven (IUnknown's three, then
// GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke).
inline constexpr int kFirstMemberSlot = 7;

struct InterfaceDesc {
  std::string_view name;
  std::string_view help_string;
  Guid iid;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t type_flags;
  // In vtable order: members[i] occupies slot kFirstMemberSlot + i.
  std::span<const MemberDesc> members;
};

struct ClassDesc {
  std::string_view name;
  std::string_view help_string;
  Guid clsid;
  uint32_t type_flags;
  const InterfaceDesc* default_interface;  // the one implemented interface
  std::string_view prog_id;                // library name "." class name
};

struct LibraryDesc {
  std::string_view name;
  std::string_view help_string;
  Guid libid;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t lcid;
  std::string_view imported_library;  // for IDispatch
  std::string_view threading_model;   // the apartment model the classes use
  // In registration order: resultset, database, command.
  std::span<const ClassDesc> classes;
};

// ---------------------------------------------------------------------------
// The member IDs, named once. The member tables below, the dispatcher's
// entries and the Windows adapter use these names; dispatcher.cpp checks at
// compile time that its entries and the tables name the same members.
//
// Property IDs are 0x6803nnnn and count down to 0 in declaration order;
// method IDs are 0x6003nnnn with nnnn the member's position in its class,
// each property counting once (type_description.cpp checks both rules).
// A property may take index parameters: its read takes them, its write
// takes them followed by the value.

// The high halves of the two ranges.
inline constexpr MemberId kPropertyIdBase = 0x68030000;
inline constexpr MemberId kMethodIdBase = 0x60030000;

namespace database_ids {
inline constexpr MemberId kHandle = 0x68030001;
inline constexpr MemberId kDataBasePath = 0x68030000;  // read and write
inline constexpr MemberId kCreateDataBase = 0x60030002;
inline constexpr MemberId kOpenDataBase = 0x60030003;
inline constexpr MemberId kCloseDataBase = 0x60030004;
inline constexpr MemberId kAddCommand = 0x60030005;
inline constexpr MemberId kExecute = 0x60030006;
inline constexpr MemberId kExecuteAll = 0x60030007;
}  // namespace database_ids

namespace resultset_ids {
inline constexpr MemberId kArrayValues = 0x68030003;
inline constexpr MemberId kRowNumber = 0x68030002;
inline constexpr MemberId kCount = 0x68030001;
inline constexpr MemberId kColumns = 0x68030000;
inline constexpr MemberId kEof = 0x60030004;
inline constexpr MemberId kHasNext = 0x60030005;
inline constexpr MemberId kValue = 0x60030006;
inline constexpr MemberId kMoveFirst = 0x60030007;
inline constexpr MemberId kMoveBefore = 0x60030008;
inline constexpr MemberId kMoveNext = 0x60030009;
inline constexpr MemberId kMoveLast = 0x6003000A;
inline constexpr MemberId kMoveTo = 0x6003000B;
// Position 12 (0x6003000C) is the class's private index builder, which is
// no member of the interface.
inline constexpr MemberId kGetIndexByName = 0x6003000D;
}  // namespace resultset_ids

namespace command_ids {
inline constexpr MemberId kParameter = 0x68030009;  // read and write
inline constexpr MemberId kParameterCount = 0x68030008;
inline constexpr MemberId kParameterName = 0x68030007;
inline constexpr MemberId kCommandText = 0x68030006;
inline constexpr MemberId kChanges = 0x68030005;
inline constexpr MemberId kLastInsertRowId = 0x68030004;
inline constexpr MemberId kColumn = 0x68030003;
inline constexpr MemberId kColumnCount = 0x68030002;
inline constexpr MemberId kColumnName = 0x68030001;
inline constexpr MemberId kColumnType = 0x68030000;
inline constexpr MemberId kPrepare = 0x6003000A;
inline constexpr MemberId kExecute = 0x6003000B;
inline constexpr MemberId kExecuteRows = 0x6003000C;
inline constexpr MemberId kClearParameters = 0x6003000D;
inline constexpr MemberId kExecuteValues = 0x6003000E;
inline constexpr MemberId kExecuteArray = 0x6003000F;
inline constexpr MemberId kStep = 0x60030010;
inline constexpr MemberId kReset = 0x60030011;
}  // namespace command_ids

// ---------------------------------------------------------------------------
// The data.

namespace detail {

using enum MemberKind;
using enum ValueType;
using enum Passing;

inline constexpr ParameterDesc kDataBasePathValue[] = {
    {"", kString, kIn, false}};
inline constexpr ParameterDesc kCreateDataBaseParams[] = {
    {"lstr_Path", kString, kIn, true},
    {"lstr_DataBaseName", kString, kIn, true}};
inline constexpr ParameterDesc kOpenDataBaseParams[] = {
    {"lstr_DataBasePath", kString, kIn, true}};
inline constexpr ParameterDesc kAddCommandParams[] = {
    {"lstr_Command", kString, kInOut, false}};
inline constexpr ParameterDesc kExecuteParams[] = {
    {"lstr_Command", kString, kIn, false},
    {"lrs_Table", kResultset, kInOut, true},
    {"llng_LinesAffected", kLong, kInOut, true}};
inline constexpr ParameterDesc kExecuteAllParams[] = {
    {"llng_ErrorLine", kLong, kInOut, true},
    {"llng_LinesAffected", kLong, kInOut, true}};

inline constexpr MemberDesc kDatabaseMembers[] = {
    {"Handle",
     kPropertyGet,
     database_ids::kHandle,
     {},
     kLong,
     "The engine's connection handle; 0 while no database is open."},
    {"DataBasePath",
     kPropertyGet,
     database_ids::kDataBasePath,
     {},
     kString,
     "The database file: the folder followed by the file name with .db; "
     "CreateDataBase and OpenDataBase without arguments use it."},
    {"DataBasePath", kPropertyPut, database_ids::kDataBasePath,
     kDataBasePathValue, kNone,
     "The database file: the folder followed by the file name with .db; "
     "CreateDataBase and OpenDataBase without arguments use it."},
    {"CreateDataBase", kMethod, database_ids::kCreateDataBase,
     kCreateDataBaseParams, kBoolean,
     "Opens the database lstr_DataBaseName (.db appended) in the folder "
     "lstr_Path, creating the file when it does not exist; answers True."},
    {"OpenDataBase", kMethod, database_ids::kOpenDataBase, kOpenDataBaseParams,
     kBoolean,
     "Opens the database file lstr_DataBasePath, creating it when it does not "
     "exist; answers True."},
    {"CloseDataBase",
     kMethod,
     database_ids::kCloseDataBase,
     {},
     kBoolean,
     "Closes the open database and sets Handle to 0; answers True."},
    {"addCommand", kMethod, database_ids::kAddCommand, kAddCommandParams, kLong,
     "Queues one SQL statement for ExecuteAll and answers its position in the "
     "queue (0 for the first)."},
    {"Execute", kMethod, database_ids::kExecute, kExecuteParams, kBoolean,
     "Runs one SQL statement: its rows go into lrs_Table, the engine's row "
     "count into llng_LinesAffected; answers True. An engine failure raises "
     "-9995 with the engine's message."},
    {"ExecuteAll", kMethod, database_ids::kExecuteAll, kExecuteAllParams,
     kBoolean,
     "Runs the queued statements in one transaction, committed when all "
     "succeed; at the first failure it rolls back, writes the failing position "
     "into llng_ErrorLine and raises the error. Answers True."},
};

inline constexpr ParameterDesc kArrayValuesValue[] = {
    {"", kVariant, kIn, false}};
inline constexpr ParameterDesc kValueParams[] = {
    {"lvar_Field", kVariant, kInOut, false}};
inline constexpr ParameterDesc kMoveToParams[] = {
    {"Index", kLong, kInOut, false}};
inline constexpr ParameterDesc kGetIndexByNameParams[] = {
    {"lstr_Name", kString, kInOut, false}};

inline constexpr MemberDesc kResultsetMembers[] = {
    {"ArrayValues", kPropertyPut, resultset_ids::kArrayValues,
     kArrayValuesValue, kNone,
     "Loads a copy of a table whose row 0 holds the column names; the cursor "
     "goes to row 0 and Count to the last row."},
    {"RowNumber",
     kPropertyGet,
     resultset_ids::kRowNumber,
     {},
     kLong,
     "The row the cursor is on; row 0 holds the column names."},
    {"Count",
     kPropertyGet,
     resultset_ids::kCount,
     {},
     kLong,
     "The number of data rows: the last row index."},
    {"Columns",
     kPropertyGet,
     resultset_ids::kColumns,
     {},
     kLong,
     "The number of columns."},
    {"EOF",
     kMethod,
     resultset_ids::kEof,
     {},
     kBoolean,
     "True when the cursor is past the last row."},
    {"hasNext",
     kMethod,
     resultset_ids::kHasNext,
     {},
     kBoolean,
     "Moves the cursor to the next row and answers True when that row holds "
     "data."},
    {"Value", kMethod, resultset_ids::kValue, kValueParams, kVariant,
     "The cell of the cursor's row in the column lvar_Field: a column name "
     "(any letter case) or a column number."},
    {"MoveFirst",
     kMethod,
     resultset_ids::kMoveFirst,
     {},
     kNone,
     "Moves the cursor to row 1."},
    {"MoveBefore",
     kMethod,
     resultset_ids::kMoveBefore,
     {},
     kNone,
     "Moves the cursor one row back."},
    {"MoveNext",
     kMethod,
     resultset_ids::kMoveNext,
     {},
     kNone,
     "Moves the cursor one row forward."},
    {"MoveLast",
     kMethod,
     resultset_ids::kMoveLast,
     {},
     kNone,
     "Moves the cursor to the last row (Count)."},
    {"MoveTo", kMethod, resultset_ids::kMoveTo, kMoveToParams, kNone,
     "Moves the cursor to row Index, 1 to Count; any other row raises error "
     "9."},
    {"getIndexByName", kMethod, resultset_ids::kGetIndexByName,
     kGetIndexByNameParams, kLong,
     "The column number of the column named lstr_Name (any letter case)."},
};

inline constexpr ParameterDesc kParameterReadParams[] = {
    {"Index", kVariant, kIn, false}};
inline constexpr ParameterDesc kParameterWriteParams[] = {
    {"Index", kVariant, kIn, false}, {"", kVariant, kIn, false}};
inline constexpr ParameterDesc kParameterNameParams[] = {
    {"Position", kLong, kIn, false}};
inline constexpr ParameterDesc kPrepareParams[] = {
    {"lobj_Database", kDatabase, kIn, false},
    {"lstr_Command", kString, kIn, false}};
inline constexpr ParameterDesc kCommandExecuteParams[] = {
    {"lrs_Table", kResultset, kInOut, true},
    {"llng_LinesAffected", kLong, kInOut, true}};
inline constexpr ParameterDesc kExecuteRowsParams[] = {
    {"lvar_Rows", kVariant, kIn, false},
    {"llng_ErrorLine", kLong, kInOut, true},
    {"llng_LinesAffected", kLong, kInOut, true},
    {"RowCount", kVariant, kIn, true},
    {"Layout", kVariant, kIn, true}};
inline constexpr ParameterDesc kColumnParams[] = {
    {"Index", kVariant, kIn, false}};
inline constexpr ParameterDesc kColumnPositionParams[] = {
    {"Position", kLong, kIn, false}};
inline constexpr ParameterDesc kExecuteValuesParams[] = {
    {"Values", kVariant, kIn, false},
    {"lrs_Table", kResultset, kInOut, true},
    {"llng_LinesAffected", kLong, kInOut, true}};
inline constexpr ParameterDesc kExecuteArrayParams[] = {
    {"WithHeader", kVariant, kIn, true}};

inline constexpr MemberDesc kCommandMembers[] = {
    {"Parameter", kPropertyGet, command_ids::kParameter, kParameterReadParams,
     kVariant,
     "The value bound to parameter Index: a position from 1, or a name with "
     "or without its prefix."},
    {"Parameter", kPropertyPut, command_ids::kParameter, kParameterWriteParams,
     kNone,
     "The value bound to parameter Index: a position from 1, or a name with "
     "or without its prefix."},
    {"ParameterCount",
     kPropertyGet,
     command_ids::kParameterCount,
     {},
     kLong,
     "The number of parameters of the statement."},
    {"ParameterName", kPropertyGet, command_ids::kParameterName,
     kParameterNameParams, kString,
     "The name of parameter Position with its prefix; empty for a bare ?."},
    {"CommandText",
     kPropertyGet,
     command_ids::kCommandText,
     {},
     kString,
     "The SQL text last given to Prepare."},
    {"Changes",
     kPropertyGet,
     command_ids::kChanges,
     {},
     kLong,
     "The rows changed by the last Execute or ExecuteRows."},
    {"LastInsertRowId",
     kPropertyGet,
     command_ids::kLastInsertRowId,
     {},
     kVariant,
     "The connection's last inserted rowid after the last run."},
    {"Column", kPropertyGet, command_ids::kColumn, kColumnParams, kVariant,
     "The current row's cell in column Index (a position from 1, or a column "
     "name in any letter case) after Step answered True."},
    {"ColumnCount",
     kPropertyGet,
     command_ids::kColumnCount,
     {},
     kLong,
     "The number of columns of the statement's rows."},
    {"ColumnName", kPropertyGet, command_ids::kColumnName,
     kColumnPositionParams, kString, "The name of column Position (from 1)."},
    {"ColumnType", kPropertyGet, command_ids::kColumnType,
     kColumnPositionParams, kString,
     "The type column Position (from 1) is declared with in its table; empty "
     "for an expression."},
    {"Prepare", kMethod, command_ids::kPrepare, kPrepareParams, kNone,
     "Compiles exactly one SQL statement on the open connection of "
     "lobj_Database."},
    {"Execute", kMethod, command_ids::kExecute, kCommandExecuteParams, kBoolean,
     "Runs the statement with the bound values; a given resultset receives "
     "its rows."},
    {"ExecuteRows", kMethod, command_ids::kExecuteRows, kExecuteRowsParams,
     kBoolean,
     "Runs the statement once per row of a two-dimensional array (rows x "
     "parameters, or parameters x rows with Layout 1; the first RowCount "
     "rows when given), all rows in one transaction."},
    {"ClearParameters",
     kMethod,
     command_ids::kClearParameters,
     {},
     kNone,
     "Binds NULL to every parameter."},
    {"ExecuteValues", kMethod, command_ids::kExecuteValues,
     kExecuteValuesParams, kBoolean,
     "Binds the one-dimensional array Values to the parameters in order, "
     "then runs the statement as Execute does."},
    {"ExecuteArray", kMethod, command_ids::kExecuteArray, kExecuteArrayParams,
     kVariant,
     "Runs the statement and answers its whole result as one two-dimensional "
     "array, rows x columns from 0; row 0 the column names unless WithHeader "
     "is False."},
    {"Step",
     kMethod,
     command_ids::kStep,
     {},
     kBoolean,
     "Runs the statement on the first call and moves to its next row; True "
     "while a row is current, False after the last."},
    {"Reset",
     kMethod,
     command_ids::kReset,
     {},
     kNone,
     "Ends the read under way, so the next Step starts from the first row."},
};

}  // namespace detail

inline constexpr InterfaceDesc kDatabaseInterface = {
    "_database",
    "The members of a database object.",
    GuidLiteral("3BB59B00-4DE4-45FD-9CA7-B7AC3910B608"),
    1,
    0,
    kInterfaceTypeFlags,
    detail::kDatabaseMembers};

inline constexpr InterfaceDesc kResultsetInterface = {
    "_resultset",
    "The members of a resultset object.",
    GuidLiteral("409F456E-9237-42A9-860B-710475E25361"),
    1,
    0,
    kInterfaceTypeFlags,
    detail::kResultsetMembers};

inline constexpr InterfaceDesc kCommandInterface = {
    "_command",
    "The members of a command object.",
    GuidLiteral("61A3660E-2534-48F5-96D6-55B3F6341E49"),
    1,
    0,
    kInterfaceTypeFlags,
    detail::kCommandMembers};

namespace detail {
inline constexpr ClassDesc kClasses[] = {
    {"resultset",
     "The rows of a query: a table of values whose row 0 holds the column "
     "names, with a row cursor and lookup by column name or number.",
     GuidLiteral("27426F1F-9E5E-4552-8B39-F64C6156E999"), kClassTypeFlags,
     &kResultsetInterface, "Quintera.resultset"},
    {"database",
     "A connection to one SQLite 3 database file: creates, opens and closes "
     "it and runs SQL one statement at a time or as a batch in one "
     "transaction.",
     GuidLiteral("0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB"), kClassTypeFlags,
     &kDatabaseInterface, "Quintera.database"},
    {"command",
     "One prepared SQL statement on a database's connection, with "
     "parameters: run with bound values, or once per row of an array in one "
     "transaction.",
     GuidLiteral("BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6"), kClassTypeFlags,
     &kCommandInterface, "Quintera.command"},
};
}  // namespace detail

inline constexpr const ClassDesc& kResultsetClass = detail::kClasses[0];
inline constexpr const ClassDesc& kDatabaseClass = detail::kClasses[1];
inline constexpr const ClassDesc& kCommandClass = detail::kClasses[2];

inline constexpr LibraryDesc kLibrary = {
    "Quintera",
    "Quintera",
    GuidLiteral("AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC"),
    5,
    0,
    0x0409,
    "stdole2.tlb",
    "Apartment",
    detail::kClasses};

// The identities of IUnknown and IDispatch, which every instance answers to
// besides its default interface.
inline constexpr Guid kIidUnknown =
    GuidLiteral("00000000-0000-0000-C000-000000000046");
inline constexpr Guid kIidDispatch =
    GuidLiteral("00020400-0000-0000-C000-000000000046");
// The identity of a class object's interface (IClassFactory).
inline constexpr Guid kIidClassFactory =
    GuidLiteral("00000001-0000-0000-C000-000000000046");
// The identity under which our instances hand out their core Object (with a
// reference) to callers in their own apartment, on every platform, so an
// object passed as an argument is recognised as one of ours.
inline constexpr Guid kIidCoreObject =
    GuidLiteral("5E1C7A2B-3D84-4F6A-9B07-C2E4A1D96F30");

// ---------------------------------------------------------------------------
// Lookups. Names compare case-insensitively (ASCII letters fold; member and
// parameter names are ASCII), as a late-bound caller expects.

// True when `a` and `b` are the same name, ASCII letter case ignored.
bool SameName(std::string_view a, StringView b);
bool SameName(std::string_view a, std::string_view b);

// The class whose identity is `clsid`, or null.
const ClassDesc* FindClass(const Guid& clsid);

// The class whose programmatic identifier is `prog_id` (letter case
// ignored), or null.
const ClassDesc* FindClassByProgId(std::string_view prog_id);

// The member ID of the member called `name` on `iface`, or nothing. The
// two members of a property with both kinds share one ID.
std::optional<MemberId> FindMemberId(const InterfaceDesc& iface,
                                     StringView name);

// The member of `iface` with `id` whose kind is one of the bits in
// `kinds` (a combination of MemberKind values), or null. When several
// match (a property read and write share an ID) the first in slot order
// wins, so callers that pass several bits get the read before the write.
const MemberDesc* FindMember(const InterfaceDesc& iface, MemberId id,
                             uint16_t kinds);

// The members of `iface` with `id` (one, or two for a property with read
// and write); empty for an unknown ID.
std::span<const MemberDesc> MembersWithId(const InterfaceDesc& iface,
                                          MemberId id);

// The position (0 for the first) of the parameter called `name` in any
// member of `iface` with `id`, or nothing. Unnamed parameters are never
// found.
std::optional<int> FindParameterPosition(const InterfaceDesc& iface,
                                         MemberId id, StringView name);

// The vtable slot of `member`, which must belong to `iface`.
int SlotOf(const InterfaceDesc& iface, const MemberDesc& member);

}  // namespace quintera::automation

#endif  // QUINTERA_AUTOMATION_TYPE_DESCRIPTION_H_
