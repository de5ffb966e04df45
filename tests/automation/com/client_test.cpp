// Quintera.dll as an early-bound C++ client sees it: the registered classes
// created by identity and called through the vtables of their dual
// interfaces, errors as HRESULT + IErrorInfo, reference counts and
// DllCanUnloadNow, late binding with named arguments, a foreign _resultset
// as Execute's target, and calls from a second apartment through the type
// library marshaler. REQUIRES: Quintera.dll registered in the prefix.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "automation/com/com_support.h"
#include "automation/com/malloc_spy.h"
#include "quintera/common/text.h"
#include "quintera/platform/registration_store.h"
#include "support/expected_registration.h"

namespace quintera::comtest {
namespace {

// What a failing call left: its HRESULT and the thread's error info.
struct ErrorSeen {
  HRESULT hr = S_OK;
  // Tells a call that left no error object from one that left an object with empty texts; the
  // string fields below read the same in both cases.
  bool has_info = false;
  std::wstring source, description, help_file;
  DWORD help_context = 0;
  GUID guid = GUID_NULL;
};

// Takes the thread's error info (GetErrorInfo also clears it).
ErrorSeen TakeError(HRESULT hr) {
  ErrorSeen seen;
  seen.hr = hr;
  IErrorInfo* info = nullptr;
  // GetErrorInfo answers S_FALSE when the thread holds no error object, which is a normal outcome
  // here and leaves has_info false. On S_OK the reference passes to this function, which gives it
  // back with Release once the fields are read.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    seen.has_info = true;
    Bstr source, description, help_file;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetHelpFile(help_file.put());
    info->GetHelpContext(&seen.help_context);
    info->GetGUID(&seen.guid);
    info->Release();
    seen.source = source.str();
    seen.description = description.str();
    seen.help_file = help_file.str();
  }
  return seen;
}

std::string Show(const ErrorSeen& e) {
  return Hex(e.hr) + (e.has_info ? " info " : " no info ") + Ascii(e.source) +
         " / " + Ascii(e.description);
}

// A new instance of the registered class `clsid`, as its interface I.
template <class I>
Ref<I> NewInstance(const CLSID& clsid, const IID& iid) {
  // A failed creation is recorded with EXPECT because ASSERT returns no value and so can't be used
  // in a function that returns one. The caller then gets an empty Ref, so a test that wants to
  // stop cleanly has to test it before the first call through it.
  Ref<I> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                             object.put_void()),
            S_OK);
  return object;
}
Ref<_database> NewDatabase() {
  return NewInstance<_database>(kClsidDatabase, kIidDatabase);
}
Ref<_resultset> NewResultset() {
  return NewInstance<_resultset>(kClsidResultset, kIidResultset);
}

// Execute with a resultset slot (which must still refer to `target` after
// the call) and an optional Long for the row count.
HRESULT Exec(_database* db, std::wstring_view sql, _resultset* target = nullptr,
             LONG* lines = nullptr) {
  Bstr text(sql);
  // Execute takes the address of the caller's variable, so it could put another object there.
  // Passing a local copy lets the helper compare it with `target` afterwards. With no target, the
  // slot itself is null but its address is not, which is a different case from passing a null
  // address.
  _resultset* slot = target;
  VARIANT_BOOL ok = 0;
  HRESULT hr = db->Execute(text.get(), &slot, lines, &ok);
  EXPECT_EQ(slot, target) << "Execute replaced the caller's resultset";
  // The result is checked only on success, since a failing call leaves it as it was, here 0. The
  // HRESULT goes back unchecked, so tests can expect failures through the same helper.
  if (hr == S_OK) {
    EXPECT_EQ(ok, VARIANT_TRUE);
  }
  return hr;
}

// The cell of the current row in the column named `name`, as text (Null
// as "NULL"), through Value with a String argument.
std::wstring Cell(_resultset* rs, std::wstring_view name) {
  Var field, value;
  V_VT(&field) = VT_BSTR;
  // A string_view need not end in a null character, so the BSTR is made from pointer and length.
  V_BSTR(&field) = SysAllocStringLen(name.data(), UINT(name.size()));
  HRESULT hr = rs->Value(&field, &value);
  EXPECT_EQ(hr, S_OK) << Ascii(name);
  // Null has to be caught before the conversion: VariantChangeType refuses to turn VT_NULL into a
  // string, so a Null cell would otherwise come out as "?". The conversion itself may run in
  // place, with the same VARIANT as source and target.
  if (V_VT(&value) == VT_NULL) return L"NULL";
  if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return L"?";
  return std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value)));
}

LONG Count(_resultset* rs) {
  // Starts at a value no count can have, so a call that succeeds without writing its output
  // doesn't pass for an empty resultset.
  LONG n = -1;
  EXPECT_EQ(rs->get_Count(&n), S_OK);
  return n;
}

class ComClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK is demanded, not just success: S_FALSE would mean that this thread had already entered
    // an apartment, for example because an earlier test left one CoInitializeEx unbalanced. The
    // tests rely on a single-threaded apartment, above all the one that calls in from a second
    // thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    folder_ = ScratchFolder(
        Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  // Runs after the test body has ended, so the Refs that are locals of the body have already
  // released their objects. An interface pointer kept in the fixture would outlive the apartment
  // unless it were released here first.
  void TearDown() override { CoUninitialize(); }

  // Widens character by character, which is right for ASCII alone. That is enough for test names,
  // which are C++ identifiers.
  static std::wstring Widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
  }

  // A database open on a new file `name`.db in the scratch folder.
  Ref<_database> OpenNew(std::wstring_view name) {
    Ref<_database> db = NewDatabase();
    Bstr folder(folder_), file(name);
    VARIANT_BOOL ok = 0;
    // The component appends ".db" to the file name itself; callers pass the bare name. A failure
    // is recorded but the database is still returned, so later calls on it then fail with their
    // own errors.
    EXPECT_EQ(db->CreateDataBase(folder.get(), file.get(), &ok), S_OK);
    return db;
  }

  // Ends with a path separator, as the tests form full paths by plain concatenation, such as
  // folder_ + L"road.db".
  std::wstring folder_;
};

TEST_F(ComClient, RoadOfAQueryThroughTheVtable) {
  Ref<_database> db = NewDatabase();
  Ref<_resultset> rs = NewResultset();
  ASSERT_TRUE(db && rs);
  // The handle is followed through the whole life of the object: 0 before a database is open,
  // nonzero while one is, and 0 again after CloseDataBase.
  LONG handle = -1;
  ASSERT_EQ(db->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);

  Bstr folder(folder_), name(L"road");
  VARIANT_BOOL ok = 0;
  ASSERT_EQ(db->CreateDataBase(folder.get(), name.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  Bstr path;
  ASSERT_EQ(db->get_DataBasePath(path.put()), S_OK);
  EXPECT_EQ(path.str(), folder_ + L"road.db");
  EXPECT_NE(GetFileAttributesW((folder_ + L"road.db").c_str()),
            INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(db->get_Handle(&handle), S_OK);
  EXPECT_NE(handle, 0);

  LONG lines = -1;
  ASSERT_EQ(Exec(db.get(),
                 L"CREATE TABLE fruit(id INTEGER PRIMARY KEY, "
                 L"name TEXT, price REAL)"),
            S_OK);
  ASSERT_EQ(Exec(db.get(),
                 L"INSERT INTO fruit(name, price) VALUES ('apple', 1.5), "
                 L"('pear', 2.25), ('fig', NULL)",
                 nullptr, &lines),
            S_OK);
  EXPECT_EQ(lines, 3);
  // Reset because the INSERT has just left 3 here and the SELECT is expected to report 3 as well;
  // without the reset, a SELECT that wrote nothing would pass.
  lines = -1;
  ASSERT_EQ(Exec(db.get(), L"SELECT id, name, price FROM fruit ORDER BY id",
                 rs.get(), &lines),
            S_OK);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(Count(rs.get()), 3);
  LONG columns = -1, row = -1;
  ASSERT_EQ(rs->get_Columns(&columns), S_OK);
  EXPECT_EQ(columns, 3);
  // A freshly loaded resultset stands before its first row. Data rows are numbered from 1, so 0 is
  // the position of the column names, and reading a cell there gives the name as the query spelled
  // it: asking for "NAME" finds the column in another letter case and returns "name".
  ASSERT_EQ(rs->get_RowNumber(&row), S_OK);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(Cell(rs.get(), L"NAME"), L"name");

  std::wstring walk;
  VARIANT_BOOL more = 0;
  // hasNext both asks and advances, so the loop needs no MoveNext. From row 0 it steps to 1, 2 and
  // 3, giving true each time; the fourth call gives false and ends the walk. A MoveNext added in
  // the body would skip rows.
  while (rs->hasNext(&more) == S_OK && more == VARIANT_TRUE) {
    walk += Cell(rs.get(), L"id") + L"=" + Cell(rs.get(), L"name") + L";";
  }
  EXPECT_EQ(walk, L"1=apple;2=pear;3=fig;");
  EXPECT_EQ(more, VARIANT_FALSE);

  ASSERT_EQ(rs->MoveFirst(), S_OK);
  VARIANT_BOOL eof = -1;
  ASSERT_EQ(CallEof(rs.get(), &eof), S_OK);
  EXPECT_EQ(eof, VARIANT_FALSE);
  // Row 3 is the last one, 'fig', whose price was inserted as NULL. The index goes by address, so
  // the check after the call can tell whether the variable was written.
  LONG index = 3;
  ASSERT_EQ(rs->MoveTo(&index), S_OK);
  EXPECT_EQ(index, 3) << "MoveTo never writes its argument";
  EXPECT_EQ(Cell(rs.get(), L"price"), L"NULL");

  // Cells keep their kinds; Value by column number.
  index = 1;
  ASSERT_EQ(rs->MoveTo(&index), S_OK);
  Var field, value;
  // Column numbers count from 0, unlike row numbers, which count from 1. On row 1, column 0 is the
  // id and arrives as a Long 1, and column 2 is the price and arrives as a Double 1.5; neither is
  // turned into text on the way.
  V_VT(&field) = VT_I4;
  V_I4(&field) = 0;
  ASSERT_EQ(rs->Value(&field, &value), S_OK);
  EXPECT_EQ(V_VT(&value), VT_I4);
  EXPECT_EQ(V_I4(&value), 1);
  VariantClear(&value);
  V_I4(&field) = 2;
  ASSERT_EQ(rs->Value(&field, &value), S_OK);
  EXPECT_EQ(V_VT(&value), VT_R8);
  EXPECT_EQ(V_R8(&value), 1.5);
  EXPECT_EQ(V_VT(&field), VT_I4) << "Value never writes its argument";

  Bstr column(L"Price");
  // A separate variable holds the pointer, so a call that put a different BSTR in its place would
  // show when the two are compared. The name differs in case from the column `price`, which is
  // number 2 counting from 0.
  BSTR slot = column.get();
  LONG number = -1;
  ASSERT_EQ(rs->getIndexByName(&slot, &number), S_OK);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(slot, column.get()) << "getIndexByName never writes its argument";

  ASSERT_EQ(db->CloseDataBase(&ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_EQ(db->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);
}

TEST_F(ComClient, BatchRollsBackAndWritesErrorLine) {
  Ref<_database> db = OpenNew(L"batch");
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(x INTEGER)"), S_OK);
  // The blank command takes a number like the others, so the failing one is number 2 counting from
  // 0, and that is the value error_line must get. The valid INSERT before it gives the batch
  // something to roll back.
  const wchar_t* commands[] = {L"INSERT INTO t VALUES (1)", L"  ",
                               L"INSERT INTO missing VALUES (2)",
                               L"INSERT INTO t VALUES (3)"};
  for (LONG i = 0; i < 4; ++i) {
    Bstr command(commands[i]);
    BSTR before = command.get();
    BSTR slot = before;
    LONG at = -1;
    ASSERT_EQ(db->addCommand(&slot, &at), S_OK);
    EXPECT_EQ(at, i);
    EXPECT_EQ(slot, before) << "addCommand never writes its argument";
  }
  // The start values are chosen to be recognisable: 5 is neither VARIANT_TRUE nor VARIANT_FALSE,
  // and 77 is no count this batch could give. After the failure both must still be there, while
  // error_line is the one output that is written although the call fails.
  LONG error_line = -1, lines = 77;
  VARIANT_BOOL ok = 5;
  // Clears what an earlier call on this thread may have left, so the error info taken below can
  // only come from ExecuteAll.
  SetErrorInfo(0, nullptr);
  ErrorSeen e = TakeError(db->ExecuteAll(&error_line, &lines, &ok));
  EXPECT_EQ(e.hr, HRESULT(-9995)) << Show(e);
  EXPECT_EQ(e.source, L"database");
  EXPECT_EQ(e.description, L"no such table: missing");
  EXPECT_EQ(error_line, 2);
  EXPECT_EQ(lines, 77);
  EXPECT_EQ(ok, 5) << "a failing call leaves its result";

  // Reads the table through a separate query. The first INSERT had already succeeded when the
  // third command failed, so a count of 1 would mean its row had survived.
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(db.get(), L"SELECT count(*) AS n FROM t", rs.get()), S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_EQ(Cell(rs.get(), L"n"), L"0") << "the batch was not rolled back";
}

TEST_F(ComClient, NonLatinTextRoundTrip) {
  // U+4E2D, U+0416, U+00E9 and U+1F600 (a surrogate pair).
  const std::wstring text = L"\u4E2D\u0416\u00E9\U0001F600";
  // Counts UTF-16 units: three characters of one unit each and a surrogate pair make 5. This
  // guards the test's own literal before it is used as file name, column name and value.
  ASSERT_EQ(text.size(), 5u);
  Ref<_database> db = OpenNew(text);
  Bstr path;
  ASSERT_EQ(db->get_DataBasePath(path.put()), S_OK);
  EXPECT_EQ(path.str(), folder_ + text + L".db");
  EXPECT_NE(GetFileAttributesW((folder_ + text + L".db").c_str()),
            INVALID_FILE_ATTRIBUTES);
  Ref<_resultset> rs = NewResultset();
  // The text goes in as a value and as a column name, and hex() shows the bytes the engine really
  // received. A wrong conversion that is undone on the way back would pass a plain round trip, but
  // not this. The expected UTF-8 is E4B8AD, D096, C3A9 and F09F9880, so 3 + 2 + 2 + 4 bytes.
  ASSERT_EQ(Exec(db.get(),
                 L"SELECT '" + text + L"' AS \"" + text + L"\", hex('" + text +
                     L"') AS h",
                 rs.get()),
            S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_EQ(Ascii(Cell(rs.get(), text)), Ascii(text));
  EXPECT_EQ(Cell(rs.get(), L"h"), L"E4B8ADD096C3A9F09F9880");
}

// A call's HRESULT and error info, for each kind of error that leaves the
// component: the fixed errors and errors of the platform.
TEST_F(ComClient, ErrorsArriveAsHresultAndErrorInfo) {
  // The cases share these objects. `fresh` never gets a database opened, `open` has one, and `rs`
  // holds two rows and stays on row 0 through the refused calls. A new case that moves `rs` or
  // loads it successfully would upset the MoveTo cases and the row check after the loop.
  Ref<_database> fresh = NewDatabase();
  Ref<_database> open = OpenNew(L"errors");
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(open.get(), L"SELECT 1 AS a UNION ALL SELECT 2", rs.get()),
            S_OK);
  const std::wstring missing_folder = folder_ + L"no such folder\\";

  struct Case {
    const char* what;
    // Holds the call back until the loop runs it, so the thread's error info can be cleared
    // directly before and taken directly after. The lambdas capture by reference and are used only
    // while the locals they name exist.
    std::function<HRESULT()> call;
    // Two families of codes occur. The component's own numbers, such as -9999, are used as the
    // HRESULT unchanged, and being negative they count as failures. Run-time error numbers are
    // added to 0x800A0000: 457 is 0x1C9 and arrives as 0x800A01C9, 13 is 0xD and arrives as
    // 0x800A000D.
    HRESULT hr;
    const wchar_t* source;
    const wchar_t* description;
  };
  VARIANT_BOOL ok = 0;
  LONG index = 0;
  const Case cases[] = {
      {"-9999 from CreateDataBase with blank arguments",
       [&] { return fresh->CreateDataBase(nullptr, nullptr, &ok); },
       HRESULT(-9999), L"database",
       L"Impossible to Create Database...Analyze the Path"},
      {"-9998 from CreateDataBase in a missing folder",
       [&] {
         // Takes a database of its own, so this attempt can't affect the state of `fresh`, which a
         // later case uses.
         Ref<_database> db = NewDatabase();
         Bstr folder(missing_folder), name(L"x");
         return db->CreateDataBase(folder.get(), name.get(), &ok);
       },
       HRESULT(-9998), L"database", L"Can't to Create the DataBase file..."},
      {"-9997 from OpenDataBase with no path",
       [&] { return fresh->OpenDataBase(nullptr, &ok); }, HRESULT(-9997),
       L"database", L"Impossible to Open Database...Analyze the Path"},
      {"-9995 with the engine's text",
       [&] { return Exec(open.get(), L"SELEKT 1"); }, HRESULT(-9995),
       L"database", L"near \"SELEKT\": syntax error"},
      {"9 from MoveTo 0",
       [&] {
         index = 0;
         return rs->MoveTo(&index);
       },
       HRESULT(0x800A0009), L"resultset", L"Subscript out of range"},
      {"9 from MoveTo Count + 1",
       [&] {
         // One past the end: `rs` was loaded with the two rows of the UNION, so 2 is the last row
         // that exists.
         index = 3;
         return rs->MoveTo(&index);
       },
       HRESULT(0x800A0009), L"resultset", L"Subscript out of range"},
      {"457 from duplicate column names",
       [&] { return Exec(open.get(), L"SELECT 1 AS a, 2 AS A", rs.get()); },
       HRESULT(0x800A01C9), L"Quintera",
       L"This key is already associated with an element of this collection"},
      {"5 from an unknown column name",
       [&] {
         Var field, value;
         V_VT(&field) = VT_BSTR;
         V_BSTR(&field) = SysAllocString(L"nope");
         return rs->Value(&field, &value);
       },
       HRESULT(0x800A0005), L"Quintera", L"Invalid procedure call or argument"},
      {"13 from ArrayValues with a scalar",
       [&] {
         Var v;
         V_VT(&v) = VT_I4;
         V_I4(&v) = 5;
         return rs->put_ArrayValues(v);
       },
       HRESULT(0x800A000D), L"Quintera", L"Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetErrorInfo(0, nullptr);
    ErrorSeen e = TakeError(c.call());
    EXPECT_EQ(e.hr, c.hr) << Show(e);
    // Stops the whole test, since without an error object the text comparisons below would only
    // repeat the same failure.
    ASSERT_TRUE(e.has_info);
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.help_file, L"");
    EXPECT_EQ(e.help_context, 0u);
    // TakeError has already emptied the thread's slot, so a second request must find nothing.
    // S_FALSE with a null pointer means there is also nothing to release.
    IErrorInfo* again = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE) << "error info taken twice";
  }
  // The row is still 0, where Execute left it: MoveTo 0 and MoveTo 3 were both refused before the
  // cursor changed.
  LONG row = -1;
  ASSERT_EQ(rs->get_RowNumber(&row), S_OK);
  EXPECT_EQ(row, 0) << "a refused MoveTo moved the cursor";

  // A failing Execute leaves the caller's row count.
  LONG lines = 7;
  EXPECT_EQ(Exec(open.get(), L"SELECT * FROM nowhere", nullptr, &lines),
            HRESULT(-9995));
  EXPECT_EQ(lines, 7);
}

TEST_F(ComClient, SupportsErrorInfoOnItsInterfaces) {
  Ref<_database> db = NewDatabase();
  Ref<_resultset> rs = NewResultset();
  Ref<ISupportErrorInfo> db_support, rs_support;
  ASSERT_EQ(db->QueryInterface(IID_ISupportErrorInfo, db_support.put_void()),
            S_OK);
  ASSERT_EQ(rs->QueryInterface(IID_ISupportErrorInfo, rs_support.put_void()),
            S_OK);
  // Each object vouches for its own dual interface and no other tested here, the other class's
  // interface included. A client relies on this answer to decide whether the thread's error info
  // belongs to the call it has just made.
  EXPECT_EQ(db_support->InterfaceSupportsErrorInfo(kIidDatabase), S_OK);
  EXPECT_EQ(rs_support->InterfaceSupportsErrorInfo(kIidResultset), S_OK);
  EXPECT_EQ(db_support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
  EXPECT_EQ(db_support->InterfaceSupportsErrorInfo(kIidResultset), S_FALSE);
}

TEST_F(ComClient, NullPointersAreRefusedNotFollowed) {
  Ref<_database> db = NewDatabase();
  Ref<_resultset> rs = NewResultset();
  // The database has never been opened, yet the answer is E_POINTER: a null output is reported as
  // such whatever state the object is in.
  EXPECT_EQ(db->get_Handle(nullptr), E_POINTER);
  EXPECT_EQ(db->get_DataBasePath(nullptr), E_POINTER);
  EXPECT_EQ(rs->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(rs->MoveTo(nullptr), E_POINTER);
  EXPECT_EQ(rs->Value(nullptr, nullptr), E_POINTER);
  // The optional outputs of Execute may be left out as null pointers.
  Ref<_database> open = OpenNew(L"nulls");
  Bstr sql(L"SELECT 1");
  VARIANT_BOOL ok = 0;
  // Here the address of the resultset variable is itself null. The Exec helper can't produce this
  // case, since it passes the address of a slot that may hold null, so Execute is called directly.
  EXPECT_EQ(open->Execute(sql.get(), nullptr, nullptr, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

// Execute loads a _resultset that is not the component's own through its
// ArrayValues write, and passes on the error that write raises. It lives on
// the stack and counts references without ending.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ForeignResultset final : public _resultset {
 public:
  // While this is S_OK the object accepts tables; with another value, each ArrayValues write fails
  // with that code and the error info built below.
  HRESULT refuse_with = S_OK;
  Var table;
  // The test that owns the object counts as one reference, so a call that balances its AddRef and
  // Release brings the count back to 1. More means a reference was kept, less that one too many
  // was released.
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // The three interfaces form a single inheritance chain, so one pointer serves for them all.
    // The reference is added before the pointer is handed out, and a refused request sets the
    // output to null, as COM requires.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidResultset) {
      *out = static_cast<_resultset*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes, even at 0, because the object lives on the stack and ends with the test's
  // scope.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                          DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                   VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ArrayValues(VARIANT value) override {
    // The refusal has to look like that of any Automation object: the error object is filled,
    // placed on the thread, and only then is the code returned. ICreateErrorInfo and IErrorInfo
    // are two interfaces of the same object. SetErrorInfo takes its own reference, so both local
    // ones are released here.
    if (refuse_with != S_OK) {
      ICreateErrorInfo* create = nullptr;
      CreateErrorInfo(&create);
      create->SetSource(const_cast<LPOLESTR>(L"foreign"));
      create->SetDescription(const_cast<LPOLESTR>(L"table refused"));
      IErrorInfo* info = nullptr;
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
      SetErrorInfo(0, info);
      info->Release();
      create->Release();
      return refuse_with;
    }
    VariantClear(&table);
    // The VARIANT belongs to the caller, so the table is kept as a copy of its own. The test can
    // therefore examine it after Execute has returned.
    return VariantCopy(&table, &value);
  }
  // Execute has to manage with the ArrayValues write alone: should it come to depend on reading
  // the count, moving the cursor or late binding, it would get E_NOTIMPL from this target.
  HRESULT STDMETHODCALLTYPE get_RowNumber(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Columns(LONG*) override { return E_NOTIMPL; }
#pragma push_macro("EOF")
#undef EOF
  // EOF is also a macro of the C library, which would replace the method name with a number. The
  // definition is put aside for this one declaration and restored after it. The name can't be
  // changed, as it must match the interface's member to override it.
  HRESULT STDMETHODCALLTYPE EOF(VARIANT_BOOL*) override { return E_NOTIMPL; }
#pragma pop_macro("EOF")
  HRESULT STDMETHODCALLTYPE hasNext(VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Value(VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveFirst() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveBefore() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveNext() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveLast() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveTo(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getIndexByName(BSTR*, LONG*) override {
    return E_NOTIMPL;
  }
};
#pragma GCC diagnostic pop

TEST_F(ComClient, ExecuteLoadsAForeignResultset) {
  Ref<_database> db = OpenNew(L"foreign");
  ForeignResultset foreign;
  LONG lines = -1;
  ASSERT_EQ(Exec(db.get(), L"SELECT 1 AS a, 'x' AS b", &foreign, &lines), S_OK);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(foreign.refs, 1u) << "Execute kept or lost a reference";
  // The table is a two-dimensional array of Variants whose row 0 holds the column names. One data
  // row therefore gives row bounds 0 to 1, while the reported row count is 1. Element (0, 1) is
  // the name of the second column, "b".
  ASSERT_EQ(V_VT(&foreign.table), VT_ARRAY | VT_VARIANT);
  SAFEARRAY* a = V_ARRAY(&foreign.table);
  ASSERT_EQ(SafeArrayGetDim(a), 2u);
  LONG lo = -1, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  LONG at[2] = {0, 1};  // row 0, column 1
  Var cell;
  ASSERT_EQ(SafeArrayGetElement(a, at, &cell), S_OK);
  ASSERT_EQ(V_VT(&cell), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(&cell)), L"b");

  // The target's own error reaches the caller, unchanged, not -9995.
  foreign.refuse_with = HRESULT(0x800A0123);
  SetErrorInfo(0, nullptr);
  // The command is a syntax error too, which by itself gives -9995. Getting the target's code
  // instead shows that its refusal takes precedence over the engine's error.
  ErrorSeen e = TakeError(Exec(db.get(), L"SELEKT", &foreign));
  EXPECT_EQ(e.hr, HRESULT(0x800A0123)) << Show(e);
  EXPECT_EQ(e.source, L"foreign");
  EXPECT_EQ(e.description, L"table refused");
  EXPECT_EQ(foreign.refs, 1u);
}

TEST_F(ComClient, ReferenceCountsAndUnloading) {
  // This handle keeps the DLL loaded for the whole test, so the function pointers fetched from it
  // stay valid even while no COM object is alive. FreeLibrary comes last for the same reason.
  HMODULE module = LoadLibraryW(DllPath().c_str());
  ASSERT_NE(module, nullptr);
  auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  ASSERT_NE(can_unload, nullptr);
  {
    Ref<_database> db = NewDatabase();
    ASSERT_TRUE(db);
    EXPECT_EQ(GetModuleHandleW(L"Quintera.dll"), module)
        << "COM loaded another Quintera.dll than the one beside the test";
    // AddRef and Release return the new count, which makes leaks visible: a new object has the one
    // reference that `db` holds, so the pair must give 2 and then 1.
    EXPECT_EQ(db->AddRef(), 2u);
    EXPECT_EQ(db->Release(), 1u);

    Ref<IUnknown> unknown1, unknown2;
    Ref<IDispatch> dispatch;
    ASSERT_EQ(db->QueryInterface(IID_IUnknown, unknown1.put_void()), S_OK);
    ASSERT_EQ(db->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    // Asked through a different interface on purpose. COM's identity rule demands the same
    // IUnknown pointer whichever interface the request goes through, since clients compare these
    // pointers to tell objects apart.
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, unknown2.put_void()),
              S_OK);
    EXPECT_EQ(unknown1.get(), unknown2.get()) << "two IUnknown identities";
    // Starts at a value that is not null, so the check shows that the failing QueryInterface
    // cleared the output itself.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(db->QueryInterface(kIidResultset, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The references from the three QueryInterface calls have to go before the count is read
    // again; only then does AddRef giving 2 mean that none was leaked.
    unknown1.Reset();
    unknown2.Reset();
    dispatch.Reset();
    EXPECT_EQ(db->AddRef(), 2u) << "QueryInterface leaked a reference";
    db->Release();

    // A resultset handed to Execute is not kept by the database.
    Ref<_resultset> rs = NewResultset();
    Ref<_database> open = OpenNew(L"refs");
    ASSERT_EQ(Exec(open.get(), L"SELECT 1", rs.get()), S_OK);
    // 2 is the reference held by `rs` plus the one just added. The scope then ends and releases
    // all the objects made in it, which the S_OK from DllCanUnloadNow after it depends on.
    EXPECT_EQ(rs->AddRef(), 2u);
    rs->Release();
    EXPECT_EQ(can_unload(), S_FALSE) << "objects are alive";
  }
  EXPECT_EQ(can_unload(), S_OK) << "every object was released";

  Ref<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kClsidDatabase, CLSCTX_INPROC_SERVER, nullptr,
                             IID_IClassFactory, factory.put_void()),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE) << "the server is locked";
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  // Serves merely as a non-null outer object, to ask for aggregation. The class refuses it and
  // must also clear the output pointer.
  Ref<IUnknown> outer;
  ASSERT_EQ(CoCreateInstance(kClsidResultset, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IUnknown, outer.put_void()),
            S_OK);
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer.get(), kIidDatabase, &made),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(made, nullptr);
  // A factory for databases is asked for a resultset interface. The request fails, and the object
  // that may have been made for it must not survive: DllCanUnloadNow giving S_OK below would
  // otherwise turn into S_FALSE.
  EXPECT_EQ(factory->CreateInstance(nullptr, kIidResultset, &made),
            E_NOINTERFACE);
  outer.Reset();
  factory.Reset();
  EXPECT_EQ(can_unload(), S_OK);

  auto get_class =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
          reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_NE(get_class, nullptr);
  void* none = reinterpret_cast<void*>(1);
  // An interface identifier stands in the place of the class identifier, so the DLL is asked for a
  // class it doesn't serve.
  EXPECT_EQ(get_class(IID_IDispatch, IID_IClassFactory, &none),
            CLASS_E_CLASSNOTAVAILABLE);
  FreeLibrary(module);
}

// What regsvr32 left in the registry: every published value, defaults
// included, naming this folder's Quintera.dll.
TEST_F(ComClient, RegistrationHoldsEveryPublishedValue) {
  std::wstring dll = DllPath();
  std::string module = Utf16ToUtf8(
      StringView(reinterpret_cast<const char16_t*>(dll.data()), dll.size()));
  // Type libraries are registered under a key for their platform, so the expected store depends on
  // the bitness of this build.
  const char* os = sizeof(void*) == 8 ? "win64" : "win32";
  for (const platform::RegistryValue& v :
       testing::ExpectedStore(os, module, /*own_locale=*/true)) {
    // A value that is absent comes back as an empty optional, which is unequal to any string. A
    // missing entry therefore fails even where the expected text is empty.
    std::optional<std::string> found =
        platform::ReadRegistryValue(v.key, v.name);
    std::string expected = v.value;
    // Wine's RegisterTypeLib adds the "has a disk image" flag (8) to the
    // library's flags, which Windows leaves out.
    if (RunningUnderWine() && v.key.ends_with("\\FLAGS") && found == "8") {
      expected = "8";
    }
    EXPECT_EQ(found, expected)
        << v.key << " " << (v.name.empty() ? "@" : v.name);
  }
}

TEST_F(ComClient, LateBoundWithNamedArguments) {
  Ref<_database> db = OpenNew(L"late");
  Ref<IDispatch> dispatch;
  ASSERT_EQ(db->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
  UINT count = 0;
  ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
  Bstr type_name;
  // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, type_name.put(), nullptr,
                                   nullptr, nullptr),
            S_OK);
  EXPECT_EQ(type_name.str(), L"_database");

  // Names in any letter case; parameter names give their positions.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"eXeCuTe"),
                      const_cast<LPOLESTR>(L"LLNG_LINESAFFECTED"),
                      const_cast<LPOLESTR>(L"lstr_command")};
  // The first entry is the member's ID and the rest are IDs of its parameters, which are their
  // positions counted from 0: the row count is the third parameter, so 2, and the command is the
  // first, so 0. The order in which the names are given doesn't matter to the positions.
  DISPID ids[3] = {};
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60030006);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
  DISPID unknown_id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, &unknown_id),
            DISP_E_UNKNOWNNAME);

  // Execute("SELECT 1 UNION ALL SELECT 2", llng_LinesAffected:=lines), the
  // resultset left out: the named output is written through its reference.
  LONG lines = -1;
  VARIANT args[2];  // named ones first, then positional ones last first
  VariantInit(&args[0]);
  V_VT(&args[0]) = VT_BYREF | VT_I4;
  V_I4REF(&args[0]) = &lines;
  VariantInit(&args[1]);
  V_VT(&args[1]) = VT_BSTR;
  V_BSTR(&args[1]) = SysAllocString(L"SELECT 1 UNION ALL SELECT 2");
  DISPID named = 2;
  // Two arguments, one of them named: args[0] pairs with `named` and goes to position 2, and
  // args[1] is the positional one for position 0. Nothing is given for position 1.
  DISPPARAMS params{args, &named, 2, 1};
  Var result;
  EXCEPINFO excep{};
  UINT arg_error = 0;
  ASSERT_EQ(dispatch->Invoke(0x60030006, IID_NULL, 0, DISPATCH_METHOD, &params,
                             &result, &excep, &arg_error),
            S_OK);
  // Arguments stay the caller's property after Invoke, so the string is freed here. args[0] only
  // points at `lines` and owns nothing.
  VariantClear(&args[1]);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(V_VT(&result), VT_BOOL);
  EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);

  // A raised error arrives in the exception record.
  Ref<_database> fresh = NewDatabase();
  Ref<IDispatch> fresh_dispatch;
  ASSERT_EQ(fresh->QueryInterface(IID_IDispatch, fresh_dispatch.put_void()),
            S_OK);
  // With no arguments at all, the call gives the same error as the vtable call with null
  // arguments. Invoke itself returns DISP_E_EXCEPTION, and the member's own code is found in
  // `scode`.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(fresh_dispatch->Invoke(0x60030002, IID_NULL, 0, DISPATCH_METHOD,
                                   &none, &result, &excep, &arg_error),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, HRESULT(-9999));
  EXPECT_EQ(std::wstring(excep.bstrSource ? excep.bstrSource : L""),
            L"database");
  EXPECT_EQ(std::wstring(excep.bstrDescription ? excep.bstrDescription : L""),
            L"Impossible to Create Database...Analyze the Path");
  // The strings of a filled exception record belong to the caller. Freeing a null BSTR does
  // nothing, so fields left empty need no test.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);

  // Member IDs that belong to no member of _database.
  for (DISPID absent : {0x60030000, 0x60030001}) {
    EXPECT_EQ(fresh_dispatch->Invoke(absent, IID_NULL, 0, DISPATCH_METHOD,
                                     &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << absent;
  }
}

// One late-bound call with `args` (last argument first, as rgvarg holds
// them), its HRESULT and result as text.
std::string CallLate(IDispatch* object, DISPID id, WORD flags,
                     std::span<VARIANT> args, VARIANT* result = nullptr) {
  DISPID put = DISPID_PROPERTYPUT;
  // A property write has to pass its value as an argument named DISPID_PROPERTYPUT; other calls
  // from here have positional arguments only. No exception record is requested, so an error raised
  // by a member shows just as Invoke's own HRESULT.
  DISPPARAMS params{args.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                    UINT(args.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  HRESULT hr =
      object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  return Hex(hr);
}

// Arguments passed by reference are read where the caller keeps them, of
// every kind a script or a C++ client passes, and stay exactly as they were
// (kind, value, the very BSTR and SAFEARRAY) unless the member writes its
// Long output, which arrives in the caller's kind.
TEST_F(ComClient, ByReferenceArgumentsReadInPlace) {
  Ref<_database> db = OpenNew(L"byref");
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(a TEXT, b INTEGER)"), S_OK);
  ASSERT_EQ(Exec(db.get(), L"INSERT INTO t VALUES ('x', 7), ('y', 8)"), S_OK);
  ASSERT_EQ(Exec(db.get(), L"SELECT a, b FROM t", rs.get()), S_OK);
  Ref<IDispatch> late_rs, late_db;
  ASSERT_EQ(rs->QueryInterface(IID_IDispatch, late_rs.put_void()), S_OK);
  ASSERT_EQ(db->QueryInterface(IID_IDispatch, late_db.put_void()), S_OK);
  // Member IDs have a meaning only within one interface: Value of the resultset and Execute of the
  // database share the number 0x60030006.
  constexpr DISPID kMoveTo = 0x6003000B, kValue = 0x60030006,
                   kRowNumber = 0x68030002, kArrayValues = 0x68030003,
                   kCount = 0x68030001, kExecute = 0x60030006;

  // MoveTo(index) with the index in a variable of each kind.
  SHORT i2 = 2;
  double r8 = 1;
  BYTE ui1 = 2;
  CY cy;
  // Currency is an integer scaled by 10,000, so this is the value 1.
  cy.int64 = 1 * 10000;
  Bstr text(L"2");
  BSTR text_before = text.get();
  VARIANT inner;
  V_VT(&inner) = VT_I4, V_I4(&inner) = 1;
  struct Case {
    const char* what;
    VARTYPE vt;
    void* ref;
    LONG row;
  };
  // The rows alternate 2, 1, 2, 1, 2, 1, so each call has to move the cursor. Had they been equal,
  // a call that did nothing would have passed on the position its predecessor left. The last case
  // leaves the cursor on row 1, which the Value calls below rely on.
  const Case cases[] = {
      {"Integer", VT_I2, &i2, 2},
      {"Double", VT_R8, &r8, 1},
      {"Byte", VT_UI1, &ui1, 2},
      {"Currency", VT_CY, &cy, 1},
      {"String", VT_BSTR, text.put_ref(), 2},
      {"Variant", VT_VARIANT, &inner, 1},
  };
  for (const Case& c : cases) {
    VARIANT arg;
    V_VT(&arg) = VT_BYREF | c.vt;
    V_BYREF(&arg) = c.ref;
    EXPECT_EQ(CallLate(late_rs.get(), kMoveTo, DISPATCH_METHOD, {&arg, 1}),
              "0x00000000")
        << c.what;
    EXPECT_EQ(V_VT(&arg), VT_BYREF | c.vt) << c.what;
    Var row;
    CallLate(late_rs.get(), kRowNumber, DISPATCH_PROPERTYGET, {}, &row);
    EXPECT_EQ(V_I4(&row), c.row) << c.what;
  }
  EXPECT_EQ(i2, 2);
  EXPECT_EQ(r8, 1.0);
  EXPECT_EQ(ui1, 2);
  EXPECT_EQ(cy.int64, 10000);
  EXPECT_EQ(text.get(), text_before);
  EXPECT_EQ(text.str(), L"2");
  EXPECT_EQ(V_VT(&inner), VT_I4);
  EXPECT_EQ(V_I4(&inner), 1);

  // Value(key) with the key by reference: a String, and a Variant holding
  // one (how VBScript passes a variable), on row 1.
  Bstr key(L"B");
  VARIANT held;
  // Borrows the BSTR that `key` owns. This VARIANT must not be cleared, or the string would be
  // freed twice. The key differs in case from column b, whose value on row 1 is 7.
  V_VT(&held) = VT_BSTR, V_BSTR(&held) = key.get();
  VARIANT by_string, by_held;
  V_VT(&by_string) = VT_BYREF | VT_BSTR, V_BSTRREF(&by_string) = key.put_ref();
  V_VT(&by_held) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&by_held) = &held;
  for (VARIANT* arg : {&by_string, &by_held}) {
    Var cell;
    EXPECT_EQ(CallLate(late_rs.get(), kValue, DISPATCH_METHOD, {arg, 1}, &cell),
              "0x00000000");
    EXPECT_EQ(V_VT(&cell), VT_I4);
    EXPECT_EQ(V_I4(&cell), 7);
  }
  EXPECT_EQ(key.str(), L"B");
  EXPECT_EQ(V_BSTR(&held), key.get());

  // ArrayValues = arr with the array by reference, plain and in a Variant:
  // the table is taken, the caller's array is the same one, untouched.
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {1, 0}};  // rows, then columns
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // Row 0 gets the header "h" and rows 1 and 2 the value "v", so three array rows make a Count of
  // 2. SafeArrayPutElement stores a copy, and the cell keeps its own string.
  for (LONG r = 0; r < 3; ++r) {
    LONG at[2] = {r, 0};
    Var cell;
    V_VT(&cell) = VT_BSTR, V_BSTR(&cell) = SysAllocString(r ? L"v" : L"h");
    SafeArrayPutElement(sa, at, &cell);
  }
  VARIANT in_variant;
  // Holds the same array as `sa` without owning it, so this VARIANT isn't cleared and the array is
  // destroyed just once, after the last check.
  V_VT(&in_variant) = VT_ARRAY | VT_VARIANT, V_ARRAY(&in_variant) = sa;
  VARIANT by_array, by_variant;
  V_VT(&by_array) = VT_BYREF | VT_ARRAY | VT_VARIANT,
  V_ARRAYREF(&by_array) = &sa;
  V_VT(&by_variant) = VT_BYREF | VT_VARIANT,
  V_VARIANTREF(&by_variant) = &in_variant;
  for (VARIANT* arg : {&by_array, &by_variant}) {
    EXPECT_EQ(
        CallLate(late_rs.get(), kArrayValues, DISPATCH_PROPERTYPUT, {arg, 1}),
        "0x00000000");
    Var count;
    CallLate(late_rs.get(), kCount, DISPATCH_PROPERTYGET, {}, &count);
    EXPECT_EQ(V_I4(&count), 2);
  }
  EXPECT_EQ(V_ARRAY(&in_variant), sa);
  EXPECT_EQ(V_VT(&in_variant), VT_ARRAY | VT_VARIANT);
  LONG first[2] = {1, 0};
  Var cell;
  ASSERT_EQ(SafeArrayGetElement(sa, first, &cell), S_OK);
  EXPECT_EQ(std::wstring(V_BSTR(&cell)), L"v");
  SafeArrayDestroy(sa);

  // Execute(lstr_Command, , llng_LinesAffected) with both by reference: the
  // count arrives in the caller's kind (Integer, or Long in an Empty
  // Variant); the command's BSTR is the same one.
  Bstr command(L"SELECT a FROM t");
  BSTR command_before = command.get();
  SHORT lines_i2 = -1;
  VARIANT lines_variant;
  // Makes the variable Empty, the state of a script variable not yet assigned. The output then has
  // no kind to follow and arrives as a Long, whereas the SHORT of the first round keeps its kind.
  VariantInit(&lines_variant);
  for (int round = 0; round < 2; ++round) {
    VARIANT args[3];  // last first
    if (round == 0) {
      V_VT(&args[0]) = VT_BYREF | VT_I2, V_I2REF(&args[0]) = &lines_i2;
    } else {
      V_VT(&args[0]) = VT_BYREF | VT_VARIANT,
      V_VARIANTREF(&args[0]) = &lines_variant;
    }
    // An error value of DISP_E_PARAMNOTFOUND is how Automation marks a positional argument that
    // was left out, here the resultset between the command and the count.
    V_VT(&args[1]) = VT_ERROR, V_ERROR(&args[1]) = DISP_E_PARAMNOTFOUND;
    V_VT(&args[2]) = VT_BYREF | VT_BSTR,
    V_BSTRREF(&args[2]) = command.put_ref();
    Var ok;
    EXPECT_EQ(CallLate(late_db.get(), kExecute, DISPATCH_METHOD, args, &ok),
              "0x00000000");
  }
  EXPECT_EQ(lines_i2, 2);
  EXPECT_EQ(V_VT(&lines_variant), VT_I4);
  EXPECT_EQ(V_I4(&lines_variant), 2);
  EXPECT_EQ(command.get(), command_before);
  EXPECT_EQ(command.str(), L"SELECT a FROM t");
}

// A script passes its fixed-size array variable as a Variant by reference
// that itself refers to the array (VT_BYREF|VT_VARIANT holding
// VT_BYREF|VT_ARRAY). ExecuteRows reads it where the script keeps it: the
// rows arrive, and neither the array nor one of its texts is copied on the
// way (the task allocator hands out fewer blocks than the array has texts),
// nor changed.
TEST_F(ComClient, ExecuteRowsReadsAScriptsArrayInPlace) {
  Ref<_database> db = OpenNew(L"rows_in_place");
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(n INTEGER, s TEXT)"), S_OK);
  Ref<IDispatch> cmd;
  ASSERT_EQ(
      CoCreateInstance(ToGuid(automation::kCommandClass.clsid), nullptr,
                       CLSCTX_INPROC_SERVER, IID_IDispatch, cmd.put_void()),
      S_OK);
  {
    VARIANT args[2];  // last first
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = SysAllocString(L"INSERT INTO t VALUES (?, ?)");
    V_VT(&args[1]) = VT_DISPATCH;
    // QueryInterface writes straight into the VARIANT, which thereby owns the reference;
    // VariantClear releases it after the call. The database stands in the last element and so is
    // the first argument, ahead of the SQL.
    ASSERT_EQ(db->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(
                                                    &V_DISPATCH(&args[1]))),
              S_OK);
    EXPECT_EQ(CallLate(cmd.get(), automation::command_ids::kPrepare,
                       DISPATCH_METHOD, args),
              "0x00000000");
    VariantClear(&args[0]);
    VariantClear(&args[1]);
  }

  constexpr LONG kRows = 200;
  SAFEARRAYBOUND bounds[2] = {{kRows, 0}, {2, 0}};  // rows, then columns
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  ASSERT_NE(sa, nullptr);
  std::vector<BSTR> texts;
  for (LONG r = 0; r < kRows; ++r) {
    Var n, s;
    V_VT(&n) = VT_I4, V_I4(&n) = r * 3;
    V_VT(&s) = VT_BSTR;
    V_BSTR(&s) = SysAllocString((L"row " + std::to_wstring(r)).c_str());
    LONG at_n[2] = {r, 0}, at_s[2] = {r, 1};
    ASSERT_EQ(SafeArrayPutElement(sa, at_n, &n), S_OK);
    ASSERT_EQ(SafeArrayPutElement(sa, at_s, &s), S_OK);
    VARIANT* cell = nullptr;
    // Yields the address of the cell inside the array. The pointers collected are thus the array's
    // own BSTRs and not those of `s`, which was copied when it was stored, and the comparison at
    // the end can tell whether one was replaced.
    ASSERT_EQ(SafeArrayPtrOfIndex(sa, at_s, reinterpret_cast<void**>(&cell)),
              S_OK);
    texts.push_back(V_BSTR(cell));
  }
  VARIANT held;  // the script's variable
  V_VT(&held) = VT_BYREF | VT_ARRAY | VT_VARIANT;
  V_ARRAYREF(&held) = &sa;
  VARIANT arg;
  V_VT(&arg) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&arg) = &held;

  // Static because COM can hold on to a spy after it is revoked, as long as blocks allocated under
  // it are still alive. A local one could be gone by then.
  static ::quintera::com::MallocSpy spy;
  HRESULT registered = CoRegisterMallocSpy(&spy);
  ASSERT_TRUE(registered == S_OK || registered == CO_E_OBJISREG) << registered;
  // Counting covers the one call and nothing else: the array is built before it, and the results
  // are examined after Stop. Copying the texts would take at least one block for each of the 200.
  spy.Start();
  Var ok;
  const std::string hr =
      CallLate(cmd.get(), automation::command_ids::kExecuteRows,
               DISPATCH_METHOD, {&arg, 1}, &ok);
  const long blocks = spy.Stop();
  CoRevokeMallocSpy();
  EXPECT_EQ(hr, "0x00000000");
  EXPECT_LT(blocks, kRows) << "the array or its texts were copied";

  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(db.get(),
                 L"SELECT count(*) AS c, sum(n) AS total, "
                 L"min(s) AS first, max(s) AS last FROM t",
                 rs.get()),
            S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_EQ(Cell(rs.get(), L"c"), std::to_wstring(kRows));
  // The numbers are 0, 3, 6 up to 597, so the sum is 3 * 200 * 199 / 2 = 59700. A row that was
  // lost, repeated or misread would change it.
  EXPECT_EQ(Cell(rs.get(), L"total"),
            std::to_wstring(3 * kRows * (kRows - 1) / 2));
  EXPECT_EQ(Cell(rs.get(), L"first"), L"row 0");
  // min and max compare the texts as text, not by their number: "row 99" sorts after "row 199"
  // because 9 is greater than 1 at the first difference.
  EXPECT_EQ(Cell(rs.get(), L"last"), L"row 99");

  EXPECT_EQ(V_VT(&arg), VT_BYREF | VT_VARIANT);
  EXPECT_EQ(V_VARIANTREF(&arg), &held);
  EXPECT_EQ(V_VT(&held), VT_BYREF | VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(V_ARRAYREF(&held), &sa);
  for (LONG r = 0; r < kRows; ++r) {
    LONG at_n[2] = {r, 0}, at_s[2] = {r, 1};
    VARIANT *n = nullptr, *s = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(sa, at_n, reinterpret_cast<void**>(&n)),
              S_OK);
    ASSERT_EQ(SafeArrayPtrOfIndex(sa, at_s, reinterpret_cast<void**>(&s)),
              S_OK);
    EXPECT_EQ(V_VT(n), VT_I4);
    EXPECT_EQ(V_I4(n), r * 3);
    // Has to hold before the string is read through V_BSTR, so it ends the test if it fails.
    ASSERT_EQ(V_VT(s), VT_BSTR);
    EXPECT_EQ(V_BSTR(s), texts[size_t(r)]) << r;
    EXPECT_EQ(std::wstring(V_BSTR(s)), L"row " + std::to_wstring(r));
  }
  SafeArrayDestroy(sa);
}

// A DECIMAL of `magnitude` (at most 64 bits here) / 10^scale.
DECIMAL Dec(ULONGLONG magnitude, BYTE scale, bool negative = false,
            ULONG high = 0) {
  DECIMAL d{};
  d.Lo64 = magnitude;
  d.Hi32 = high;
  d.scale = scale;
  d.sign = negative ? DECIMAL_NEG : 0;
  return d;
}

// Whether `a` and `b` are the same kind and value (a DECIMAL part by part).
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (V_VT(&a) != V_VT(&b)) return false;
  switch (V_VT(&a)) {
    case VT_I4:
      return V_I4(&a) == V_I4(&b);
    case VT_I8:
      return V_I8(&a) == V_I8(&b);
    case VT_UI8:
      return V_UI8(&a) == V_UI8(&b);
    case VT_DECIMAL: {
      const DECIMAL &x = V_DECIMAL(&a), &y = V_DECIMAL(&b);
      return x.Lo64 == y.Lo64 && x.Hi32 == y.Hi32 && x.scale == y.scale &&
             x.sign == y.sign;
    }
    default:
      return false;
  }
}

// 64-bit integers (VT_I8: a VBA LongLong; VT_UI8) and decimals (VT_DECIMAL:
// CDec) reach the file exactly from a C++ client through the command's
// vtable, by Parameter and by ExecuteRows (an array of Variants, and typed
// arrays of each kind), and Parameter gives each back as it was written
// (one that fits a Long as a Long). Decimals in an array kept by a
// resultset come back whole too.
// An optional VARIANT argument left out, as a vtable caller passes it.
VARIANT Omitted() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ERROR, V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
  return v;
}

TEST_F(ComClient, SixtyFourBitAndDecimalParametersArriveExactly) {
  Ref<_database> db = OpenNew(L"exact64");
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(k TEXT, v)"), S_OK);
  constexpr ULONGLONG kTwo53 = ULONGLONG{1} << 53;
  constexpr ULONGLONG kTwo63 = ULONGLONG{1} << 63;
  struct Case {
    const char* what;
    VARTYPE vt;
    LONGLONG i8;
    ULONGLONG ui8;
    DECIMAL dec;
    const char* storage;     // typeof() in the file
    const wchar_t* literal;  // the stored value, as SQL writes it
  };
  const Case cases[] = {
      {"I8 2^53+1",
       VT_I8,
       LONGLONG(kTwo53 + 1),
       0,
       {},
       "integer",
       L"9007199254740993"},
      {"I8 -(2^53+1)",
       VT_I8,
       -LONGLONG(kTwo53 + 1),
       0,
       {},
       "integer",
       L"-9007199254740993"},
      {"I8 max", VT_I8, LLONG_MAX, 0, {}, "integer", L"9223372036854775807"},
      {"I8 in a Long", VT_I8, -42, 0, {}, "integer", L"-42"},
      {"DECIMAL 2^53+1", VT_DECIMAL, 0, 0, Dec(kTwo53 + 1, 0), "integer",
       L"9007199254740993"},
      {"DECIMAL -(2^53+1)", VT_DECIMAL, 0, 0, Dec(kTwo53 + 1, 0, true),
       "integer", L"-9007199254740993"},
      {"DECIMAL 12.000", VT_DECIMAL, 0, 0, Dec(12000, 3), "integer", L"12"},
      {"DECIMAL -12.5", VT_DECIMAL, 0, 0, Dec(125, 1, true), "real", L"-12.5"},
      {"DECIMAL 123.45", VT_DECIMAL, 0, 0, Dec(12345, 2), "text", L"'123.45'"},
      {"DECIMAL 2^63+1", VT_DECIMAL, 0, 0, Dec(kTwo63 + 1, 0), "text",
       L"'9223372036854775809'"},
      {"DECIMAL largest", VT_DECIMAL, 0, 0, Dec(~ULONGLONG{0}, 0, false, ~0ul),
       "text", L"'79228162514264337593543950335'"},
      {"UI8 2^53+1", VT_UI8, 0, kTwo53 + 1, {}, "integer", L"9007199254740993"},
      {"UI8 2^63", VT_UI8, 0, kTwo63, {}, "real", L"9223372036854775808.0"},
      {"UI8 max",
       VT_UI8,
       0,
       ~ULONGLONG{0},
       {},
       "text",
       L"'18446744073709551615'"},
  };
  auto make = [](const Case& c, VARIANT* v) {
    VariantInit(v);
    if (c.vt == VT_DECIMAL) {
      V_DECIMAL(v) = c.dec;  // overlays the kind: set first
    } else if (c.vt == VT_I8) {
      V_I8(v) = c.i8;
    } else {
      V_UI8(v) = c.ui8;
    }
    V_VT(v) = c.vt;
  };

  Ref<_command> cmd =
      NewInstance<_command>(ToGuid(automation::kCommandClass.clsid),
                            ToGuid(automation::kCommandInterface.iid));
  ASSERT_TRUE(cmd);
  Bstr insert(L"INSERT INTO t VALUES (?, ?)");
  ASSERT_EQ(cmd->Prepare(db.get(), insert.get()), S_OK);
  VARIANT key, two;
  VariantInit(&key);
  VariantInit(&two);
  V_VT(&two) = VT_I4, V_I4(&two) = 2;
  V_VT(&key) = VT_I4, V_I4(&key) = 1;
  Var one_name;
  V_VT(&one_name) = VT_BSTR, V_BSTR(&one_name) = SysAllocString(L"one");
  ASSERT_EQ(cmd->put_Parameter(key, one_name), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var value;
    make(c, &value);
    ASSERT_EQ(cmd->put_Parameter(two, value), S_OK);
    Var back;
    ASSERT_EQ(cmd->get_Parameter(two, &back), S_OK);
    if (c.vt == VT_I8 && c.i8 == -42) {
      EXPECT_EQ(V_VT(&back), VT_I4);
      EXPECT_EQ(V_I4(&back), -42);
    } else {
      EXPECT_TRUE(SameValue(back, value)) << "came back as " << V_VT(&back);
    }
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(cmd->Execute(nullptr, nullptr, &ok), S_OK);
  }
  // The same by reference, as a script's variable arrives.
  {
    Var value;
    make(cases[4], &value);
    VARIANT ref;
    V_VT(&ref) = VT_BYREF | VT_DECIMAL;
    V_DECIMALREF(&ref) = &V_DECIMAL(&value);
    ASSERT_EQ(cmd->put_Parameter(two, ref), S_OK);
    Var back;
    ASSERT_EQ(cmd->get_Parameter(two, &back), S_OK);
    EXPECT_TRUE(SameValue(back, value));
  }

  // ExecuteRows with an array of Variants, rows (k, v).
  const LONG n = LONG(std::size(cases));
  {
    SAFEARRAYBOUND bounds[2] = {{ULONG(n), 0}, {2, 0}};
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(sa, nullptr);
    for (LONG r = 0; r < n; ++r) {
      Var k, v;
      V_VT(&k) = VT_BSTR, V_BSTR(&k) = SysAllocString(L"many");
      make(cases[r], &v);
      LONG at_k[2] = {r, 0}, at_v[2] = {r, 1};
      ASSERT_EQ(SafeArrayPutElement(sa, at_k, &k), S_OK);
      ASSERT_EQ(SafeArrayPutElement(sa, at_v, &v), S_OK);
    }
    Var rows;
    V_VT(&rows) = VT_ARRAY | VT_VARIANT, V_ARRAY(&rows) = sa;
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(
        cmd->ExecuteRows(rows, nullptr, nullptr, Omitted(), Omitted(), &ok),
        S_OK);
  }
  // Typed arrays, one column: every value of one kind.
  Ref<_command> typed =
      NewInstance<_command>(ToGuid(automation::kCommandClass.clsid),
                            ToGuid(automation::kCommandInterface.iid));
  Bstr insert_typed(L"INSERT INTO t VALUES ('typed', ?)");
  ASSERT_EQ(typed->Prepare(db.get(), insert_typed.get()), S_OK);
  std::vector<const Case*> typed_order;
  for (VARTYPE vt : {VT_I8, VT_DECIMAL, VT_UI8}) {
    std::vector<const Case*> of_kind;
    for (const Case& c : cases) {
      if (c.vt == vt) of_kind.push_back(&c);
    }
    SAFEARRAYBOUND bounds[2] = {{ULONG(of_kind.size()), 1}, {1, 1}};
    SAFEARRAY* sa = SafeArrayCreate(vt, 2, bounds);
    ASSERT_NE(sa, nullptr);
    for (size_t r = 0; r < of_kind.size(); ++r) {
      LONG at[2] = {LONG(r) + 1, 1};
      const Case& c = *of_kind[r];
      const void* element = vt == VT_I8    ? static_cast<const void*>(&c.i8)
                            : vt == VT_UI8 ? static_cast<const void*>(&c.ui8)
                                           : static_cast<const void*>(&c.dec);
      ASSERT_EQ(SafeArrayPutElement(sa, at, const_cast<void*>(element)), S_OK);
      typed_order.push_back(&c);
    }
    Var rows;
    V_VT(&rows) = VT_ARRAY | vt, V_ARRAY(&rows) = sa;
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(
        typed->ExecuteRows(rows, nullptr, nullptr, Omitted(), Omitted(), &ok),
        S_OK)
        << vt;
  }

  // Row by row, the kind stored and the value compared as SQL compares it.
  Ref<_resultset> rs = NewResultset();
  auto check = [&](const wchar_t* k, const std::vector<const Case*>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(std::string(order[i]->what) + " " + Ascii(k));
      const std::wstring sql =
          std::wstring(L"SELECT typeof(v) AS kind, v = ") + order[i]->literal +
          L" AS exact FROM t WHERE k = '" + k +
          L"' ORDER BY rowid LIMIT 1 OFFSET " + std::to_wstring(i);
      ASSERT_EQ(Exec(db.get(), sql, rs.get()), S_OK);
      ASSERT_EQ(rs->MoveFirst(), S_OK);
      EXPECT_EQ(Ascii(Cell(rs.get(), L"kind")), order[i]->storage);
      EXPECT_EQ(Cell(rs.get(), L"exact"), L"1");
    }
  };
  std::vector<const Case*> in_order;
  for (const Case& c : cases) in_order.push_back(&c);
  check(L"one", in_order);
  check(L"many", in_order);
  check(L"typed", typed_order);

  // A typed array of decimals kept in a table, read back whole.
  {
    SAFEARRAYBOUND bound = {2, 0};
    SAFEARRAY* decimals = SafeArrayCreate(VT_DECIMAL, 1, &bound);
    ASSERT_NE(decimals, nullptr);
    DECIMAL values[2] = {cases[4].dec, cases[10].dec};
    for (LONG i = 0; i < 2; ++i) {
      ASSERT_EQ(SafeArrayPutElement(decimals, &i, &values[i]), S_OK);
    }
    SAFEARRAYBOUND table_bounds[2] = {{2, 0}, {1, 0}};
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, table_bounds);
    Var header, cell;
    V_VT(&header) = VT_BSTR, V_BSTR(&header) = SysAllocString(L"d");
    V_VT(&cell) = VT_ARRAY | VT_DECIMAL, V_ARRAY(&cell) = decimals;
    LONG at0[2] = {0, 0}, at1[2] = {1, 0};
    ASSERT_EQ(SafeArrayPutElement(sa, at0, &header), S_OK);
    ASSERT_EQ(SafeArrayPutElement(sa, at1, &cell), S_OK);
    Var table;
    V_VT(&table) = VT_ARRAY | VT_VARIANT, V_ARRAY(&table) = sa;
    Ref<_resultset> kept = NewResultset();
    ASSERT_EQ(kept->put_ArrayValues(table), S_OK);
    ASSERT_EQ(kept->MoveFirst(), S_OK);
    Var field, value;
    V_VT(&field) = VT_BSTR, V_BSTR(&field) = SysAllocString(L"d");
    ASSERT_EQ(kept->Value(&field, &value), S_OK);
    ASSERT_EQ(V_VT(&value), VT_ARRAY | VT_DECIMAL);
    for (LONG i = 0; i < 2; ++i) {
      DECIMAL got{};
      ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&value), &i, &got), S_OK);
      Var a, b;
      V_DECIMAL(&a) = got, V_VT(&a) = VT_DECIMAL;
      V_DECIMAL(&b) = values[i], V_VT(&b) = VT_DECIMAL;
      EXPECT_TRUE(SameValue(a, b)) << i;
    }
  }
}

// Keys of the same length, more of them than an object remembers, and a
// long one, read again and again in turns: every call reads its own column.
// The members for rows and results through the vtable: ExecuteValues of a
// SAFEARRAY, ExecuteRows with RowCount and the GetRows layout, ExecuteArray
// as a SAFEARRAY with lower bounds 0, and the reader.
TEST_F(ComClient, RowsAndResultsThroughTheVtable) {
  Ref<_database> db = OpenNew(L"rows");
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(k TEXT, v)"), S_OK);
  Ref<_command> cmd =
      NewInstance<_command>(ToGuid(automation::kCommandClass.clsid),
                            ToGuid(automation::kCommandInterface.iid));
  ASSERT_TRUE(cmd);
  Bstr insert(L"INSERT INTO t VALUES (?, ?)");
  ASSERT_EQ(cmd->Prepare(db.get(), insert.get()), S_OK);

  SAFEARRAYBOUND one[1] = {{2, 5}};  // elements 5 and 6
  SAFEARRAY* values = SafeArrayCreate(VT_VARIANT, 1, one);
  ASSERT_NE(values, nullptr);
  Var k, v;
  V_VT(&k) = VT_BSTR, V_BSTR(&k) = SysAllocString(L"first");
  V_VT(&v) = VT_I4, V_I4(&v) = 10;
  LONG at = 5;
  ASSERT_EQ(SafeArrayPutElement(values, &at, &k), S_OK);
  at = 6;
  ASSERT_EQ(SafeArrayPutElement(values, &at, &v), S_OK);
  Var row;
  V_VT(&row) = VT_ARRAY | VT_VARIANT, V_ARRAY(&row) = values;
  LONG lines = -1;
  VARIANT_BOOL ok = 0;
  ASSERT_EQ(cmd->ExecuteValues(row, nullptr, &lines, &ok), S_OK);
  EXPECT_EQ(lines, 1);

  // GetRows' layout, parameters x rows: three rows, the first two run.
  SAFEARRAYBOUND two[2] = {{2, 0}, {3, 0}};
  SAFEARRAY* by_columns = SafeArrayCreate(VT_VARIANT, 2, two);
  ASSERT_NE(by_columns, nullptr);
  for (LONG r = 0; r < 3; ++r) {
    Var name, number;
    V_VT(&name) = VT_BSTR, V_BSTR(&name) = SysAllocString(L"row");
    V_VT(&number) = VT_I4, V_I4(&number) = 20 + r;
    LONG at_k[2] = {0, r}, at_v[2] = {1, r};
    ASSERT_EQ(SafeArrayPutElement(by_columns, at_k, &name), S_OK);
    ASSERT_EQ(SafeArrayPutElement(by_columns, at_v, &number), S_OK);
  }
  Var rows;
  V_VT(&rows) = VT_ARRAY | VT_VARIANT, V_ARRAY(&rows) = by_columns;
  VARIANT count, layout;
  VariantInit(&count);
  VariantInit(&layout);
  V_VT(&count) = VT_I4, V_I4(&count) = 2;
  V_VT(&layout) = VT_I2, V_I2(&layout) = 1;
  lines = -1;
  ASSERT_EQ(cmd->ExecuteRows(rows, nullptr, &lines, count, layout, &ok), S_OK);
  EXPECT_EQ(lines, 2);

  Ref<_command> q =
      NewInstance<_command>(ToGuid(automation::kCommandClass.clsid),
                            ToGuid(automation::kCommandInterface.iid));
  Bstr select(L"SELECT k, v FROM t ORDER BY v");
  ASSERT_EQ(q->Prepare(db.get(), select.get()), S_OK);
  Var table;
  ASSERT_EQ(q->ExecuteArray(Omitted(), &table), S_OK);
  ASSERT_EQ(V_VT(&table), VT_ARRAY | VT_VARIANT);
  SAFEARRAY* sa = V_ARRAY(&table);
  LONG lower = -1, upper = -1;
  ASSERT_EQ(SafeArrayGetLBound(sa, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(sa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 3);  // the header and three rows
  Var cell;
  LONG at2[2] = {3, 1};
  ASSERT_EQ(SafeArrayGetElement(sa, at2, &cell), S_OK);
  EXPECT_EQ(V_VT(&cell), VT_I4);
  EXPECT_EQ(V_I4(&cell), 21);

  LONG columns = 0;
  ASSERT_EQ(q->get_ColumnCount(&columns), S_OK);
  EXPECT_EQ(columns, 2);
  LONG seen = 0;
  VARIANT second;
  VariantInit(&second);
  V_VT(&second) = VT_BSTR, V_BSTR(&second) = SysAllocString(L"V");
  while (q->Step(&ok) == S_OK && ok != VARIANT_FALSE) {
    Var got;
    ASSERT_EQ(q->get_Column(second, &got), S_OK);
    ASSERT_EQ(V_VT(&got), VT_I4);
    seen += V_I4(&got);
  }
  VariantClear(&second);
  EXPECT_EQ(seen, 10 + 20 + 21);
  EXPECT_NE(q->Step(&ok), S_OK);  // after False, -9992
  EXPECT_EQ(q->Reset(), S_OK);
  ASSERT_EQ(q->Step(&ok), S_OK);
  EXPECT_NE(ok, VARIANT_FALSE);
}

// Texts of every length around the one a variant holds in place, with a
// NUL and a surrogate pair inside, go from a BSTR into the component and
// back unchanged: a parameter as Parameter gives it back, as the engine
// stored it, and as the key of a column of that name.
TEST_F(ComClient, TextsOfEveryShortLengthRoundTripAsBstrs) {
  Ref<_database> db = OpenNew(L"short_texts");
  const std::wstring units(L"ab\0\u00e9\U0001F600xyz", 9);
  VARIANT first;
  VariantInit(&first);
  V_VT(&first) = VT_I4, V_I4(&first) = 1;
  for (size_t n = 0; n <= units.size(); ++n) {
    SCOPED_TRACE(n);
    const std::wstring text = units.substr(0, n);
    Ref<_command> cmd =
        NewInstance<_command>(ToGuid(automation::kCommandClass.clsid),
                              ToGuid(automation::kCommandInterface.iid));
    ASSERT_TRUE(cmd);
    Bstr select(L"SELECT ?1 AS v");
    ASSERT_EQ(cmd->Prepare(db.get(), select.get()), S_OK);
    {
      Var value;
      V_VT(&value) = VT_BSTR;
      V_BSTR(&value) = SysAllocStringLen(text.data(), UINT(text.size()));
      ASSERT_EQ(cmd->put_Parameter(first, value), S_OK);
    }  // the caller's BSTR is gone before the statement runs
    Var back;
    ASSERT_EQ(cmd->get_Parameter(first, &back), S_OK);
    ASSERT_EQ(V_VT(&back), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&back), SysStringLen(V_BSTR(&back))), text);
    Var table;
    ASSERT_EQ(cmd->ExecuteArray(Omitted(), &table), S_OK);
    ASSERT_EQ(V_VT(&table), VT_ARRAY | VT_VARIANT);
    Var cell;
    LONG at[2] = {1, 0};
    ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&table), at, &cell), S_OK);
    ASSERT_EQ(V_VT(&cell), VT_BSTR);
    // A text cut between the two halves of the pair is stored (as UTF-8)
    // with U+FFFD for the lone half.
    std::wstring stored = text;
    if (n == 5) stored.back() = L'\uFFFD';
    EXPECT_EQ(std::wstring(V_BSTR(&cell), SysStringLen(V_BSTR(&cell))), stored);
  }
  // Column names of each length, read by a BSTR key made for every read.
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(
      Exec(db.get(),
           L"SELECT 4 AS abcd, 5 AS abcde, 6 AS abcdef, 7 AS \u00e9t\u00e9",
           rs.get()),
      S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(Cell(rs.get(), L"abcd"), L"4");
    EXPECT_EQ(Cell(rs.get(), L"ABCDE"), L"5");
    EXPECT_EQ(Cell(rs.get(), L"abcdef"), L"6");
    EXPECT_EQ(Cell(rs.get(), L"\u00e9t\u00e9"), L"7");
  }
}

// Keys of the same length, more of them than an object remembers, and a
// long one, read again and again in turns: every call reads its own column.
TEST_F(ComClient, KeysReadInTurnsFindTheirOwnColumns) {
  Ref<_database> db = OpenNew(L"keys");
  Ref<_resultset> rs = NewResultset();
  const std::wstring long_name(70, L'k');
  ASSERT_EQ(Exec(db.get(),
                 L"SELECT 1 AS ab, 2 AS ba, 3 AS aa, 4 AS bb, 5 AS abc, "
                 L"6 AS cab, 7 AS " +
                     long_name,
                 rs.get()),
            S_OK);
  Ref<IDispatch> late;
  ASSERT_EQ(rs->QueryInterface(IID_IDispatch, late.put_void()), S_OK);
  // Moves to row 1, since on row 0 the cells hold the column names. On that row each column holds
  // its own number counted from 1, so the value read tells which column was found.
  VARIANT row;
  V_VT(&row) = VT_I4, V_I4(&row) = 1;
  ASSERT_EQ(CallLate(late.get(), 0x6003000B, DISPATCH_METHOD, {&row, 1}),
            "0x00000000");
  const std::wstring keys[] = {L"ab",  L"ba",  L"AA",    L"bb",
                               L"abc", L"cab", long_name};
  for (int turn = 0; turn < 3; ++turn) {
    for (size_t k = 0; k < std::size(keys); ++k) {
      VARIANT key;
      V_VT(&key) = VT_BSTR;
      // Makes a new string for each call and frees it afterwards. The allocator may give the same
      // address to the next key, so a lookup that went by the pointer instead of the text could
      // return the previous column. "AA" also has to find `aa`, number 3.
      V_BSTR(&key) = SysAllocString(keys[k].c_str());
      Var cell;
      EXPECT_EQ(
          CallLate(late.get(), 0x60030006, DISPATCH_METHOD, {&key, 1}, &cell),
          "0x00000000");
      VariantClear(&key);
      EXPECT_EQ(V_I4(&cell), LONG(k + 1)) << Ascii(keys[k]) << " turn " << turn;
    }
  }
}

// A read as a script makes it goes straight to the member; the same read
// with its argument named goes the dispatcher's full road. Both must answer
// alike: status, result and exception record, for keys that find a cell
// and keys that raise, by value and by reference, with and without a
// record.
TEST_F(ComClient, ShortAndFullRoadsOfAReadAnswerAlike) {
  Ref<_database> db = OpenNew(L"roads");
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(db.get(),
                 L"SELECT 7 AS id, 'name-1' AS name, 2.5 AS price, NULL AS n, "
                 L"x'0102' AS b",
                 rs.get()),
            S_OK);
  Ref<IDispatch> late;
  ASSERT_EQ(rs->QueryInterface(IID_IDispatch, late.put_void()), S_OK);
  VARIANT row;
  V_VT(&row) = VT_I4, V_I4(&row) = 1;
  ASSERT_EQ(CallLate(late.get(), 0x6003000B, DISPATCH_METHOD, {&row, 1}),
            "0x00000000");
  // The answer of Value(key) as text: status, result kind and value, and
  // the exception record's fields.
  auto answer = [&](VARIANT key, bool named, bool record) {
    DISPID position = 0;
    DISPPARAMS params{&key, named ? &position : nullptr, 1, named ? 1u : 0u};
    Var result;
    EXCEPINFO excep{};
    UINT arg_error = 0;
    const HRESULT hr = late->Invoke(
        0x60030006, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
        &params, &result, record ? &excep : nullptr, &arg_error);
    std::string out = Hex(hr) + " vt " + std::to_string(V_VT(&result));
    Var text;
    if (V_VT(&result) != VT_EMPTY &&
        SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR))) {
      out += " '" + Ascii(V_BSTR(&text) ? V_BSTR(&text) : L"") + "'";
    }
    if (record) {
      out += " scode " + Hex(excep.scode) + " source '" +
             Ascii(excep.bstrSource ? excep.bstrSource : L"") + "' '" +
             Ascii(excep.bstrDescription ? excep.bstrDescription : L"") + "'";
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
    }
    return out;
  };
  BSTR name_text = SysAllocString(L"NAME");
  LONG number = 2;
  const struct {
    VARTYPE vt;
    const wchar_t* text;
    LONG number;
  } kKeys[] = {
      {VT_BSTR, L"id", 0},
      {VT_BSTR, L"Name", 0},
      {VT_BSTR, L"b", 0},
      {VT_BSTR, L"n", 0},
      {VT_I4, nullptr, 2},
      {VT_I4, nullptr, 99},
      {VT_BSTR, L"missing", 0},
      {VT_NULL, nullptr, 0},
      {VT_BSTR, L"", 0},
      {VT_BYREF | VT_BSTR, nullptr, 0},
      {VT_BYREF | VT_I4, nullptr, 0},
  };
  for (const auto& k : kKeys) {
    VARIANT key;
    VariantInit(&key);
    V_VT(&key) = k.vt;
    if (k.vt == VT_BSTR) V_BSTR(&key) = SysAllocString(k.text);
    if (k.vt == VT_I4) V_I4(&key) = k.number;
    if (k.vt == (VT_BYREF | VT_BSTR)) V_BSTRREF(&key) = &name_text;
    if (k.vt == (VT_BYREF | VT_I4)) V_I4REF(&key) = &number;
    for (bool record : {true, false}) {
      const std::string short_road = answer(key, false, record);
      EXPECT_EQ(short_road, answer(key, true, record))
          << "key kind " << k.vt << " " << Ascii(k.text ? k.text : L"");
    }
    VariantClear(&key);
  }
  SysFreeString(name_text);
  // The short road reads the cells, not a stand-in: a found key gives its
  // cell.
  VARIANT id;
  V_VT(&id) = VT_BSTR, V_BSTR(&id) = SysAllocString(L"id");
  EXPECT_EQ(answer(id, false, true),
            "0x00000000 vt 3 '7' scode 0x00000000 source '' ''");
  VariantClear(&id);
}

// Every cell read by Value arrives the same on each road (the short road
// of a positional late-bound call, the full road of a named one, the
// vtable): kind and value, and for a text every unit and the BSTR's length.
// The texts are ASCII or not, empty, long, and malformed (a blob cast to
// text), each converted as the engine's text conversion converts it.
TEST_F(ComClient, CellsArriveAlikeOnEveryRoad) {
  Ref<_database> db = OpenNew(L"texts");
  Ref<_resultset> rs = NewResultset();
  ASSERT_EQ(Exec(db.get(),
                 L"SELECT 'name-1' AS a, '' AS b, "
                 L"'caf\u00e9 \u6570\U0001F600' AS c, "
                 L"CAST(x'41ff42' AS TEXT) AS d, CAST(x'e695' AS TEXT) AS e, "
                 L"replace(hex(zeroblob(150)), '0', 'x') AS f, "
                 L"'tail \u00e9' AS g, 7 AS h, 2.5 AS i, NULL AS j, "
                 L"x'00ff' AS k",
                 rs.get()),
            S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  Ref<IDispatch> late;
  ASSERT_EQ(rs->QueryInterface(IID_IDispatch, late.put_void()), S_OK);
  // The kind of the answer and, for a text, its units in hex (length
  // included); any other kind as text.
  auto render = [](HRESULT hr, const VARIANT& v) {
    std::string out = Hex(hr) + " vt " + std::to_string(V_VT(&v));
    if (V_VT(&v) == VT_BSTR) {
      out += " len " + std::to_string(SysStringLen(V_BSTR(&v))) + ":";
      for (UINT i = 0; i < SysStringLen(V_BSTR(&v)); ++i) {
        char unit[8];
        std::snprintf(unit, sizeof unit, " %04X", unsigned(V_BSTR(&v)[i]));
        out += unit;
      }
    } else if (V_VT(&v) == VT_I4) {
      out += " " + std::to_string(V_I4(&v));
    } else if (V_VT(&v) == VT_R8) {
      out += " " + std::to_string(V_R8(&v));
    } else if (V_VT(&v) == (VT_ARRAY | VT_UI1)) {
      out += " bytes";
    }
    return out;
  };
  auto late_read = [&](const wchar_t* name, bool named) {
    Var key, result;
    V_VT(&key) = VT_BSTR;
    V_BSTR(&key) = SysAllocString(name);
    DISPID position = 0;
    DISPPARAMS params{&key, named ? &position : nullptr, 1, named ? 1u : 0u};
    EXCEPINFO excep{};
    const HRESULT hr = late->Invoke(0x60030006, IID_NULL, 0, DISPATCH_METHOD,
                                    &params, &result, &excep, nullptr);
    return render(hr, result);
  };
  auto vtable_read = [&](const wchar_t* name) {
    Var key, result;
    V_VT(&key) = VT_BSTR;
    V_BSTR(&key) = SysAllocString(name);
    return render(rs->Value(&key, &result), result);
  };
  auto units = [](std::wstring_view text) {
    std::string out =
        "0x00000000 vt 8 len " + std::to_string(text.size()) + ":";
    for (wchar_t c : text) {
      char unit[8];
      std::snprintf(unit, sizeof unit, " %04X", unsigned(c));
      out += unit;
    }
    return out;
  };
  const struct {
    const wchar_t* name;
    std::string expected;
  } kCells[] = {
      {L"a", units(L"name-1")},
      {L"b", units(L"")},
      {L"c", units(L"caf\u00e9 \u6570\U0001F600")},
      {L"d", units(L"A\uFFFDB")},
      {L"e", units(L"\uFFFD")},
      {L"f", units(std::wstring(300, L'x'))},
      {L"g", units(L"tail \u00e9")},
      {L"h", "0x00000000 vt 3 7"},
      {L"i", "0x00000000 vt 5 2.500000"},
      {L"j", "0x00000000 vt 1"},
      {L"k", "0x00000000 vt 8209 bytes"},
  };
  for (const auto& c : kCells) {
    EXPECT_EQ(late_read(c.name, false), c.expected) << Ascii(c.name);
    EXPECT_EQ(late_read(c.name, true), c.expected) << Ascii(c.name);
    EXPECT_EQ(vtable_read(c.name), c.expected) << Ascii(c.name);
  }
}

// Pumps the apartment's messages until `done` is signalled, so calls that
// other apartments make into this one's objects are served.
void PumpUntil(HANDLE done) {
  for (;;) {
    // Waits for the event or for any message, whichever comes first: WAIT_OBJECT_0 is the event,
    // one more is a message. The limit of 60 seconds applies to each wait anew and turns a hang
    // into a reported failure.
    DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, 60000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return;
    if (r != WAIT_OBJECT_0 + 1) {
      ADD_FAILURE() << "the second apartment did not finish";
      return;
    }
    MSG msg;
    // The queue is emptied before waiting again, because the wait wakes for new input and not for
    // messages that were already seen and left there.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TEST_F(ComClient, CallsFromASecondApartment) {
  Ref<_database> db = OpenNew(L"apartments");
  ASSERT_EQ(Exec(db.get(), L"CREATE TABLE t(x)"), S_OK);
  ASSERT_EQ(Exec(db.get(), L"INSERT INTO t VALUES (1), (2)"), S_OK);
  IStream* stream = nullptr;
  // Prepares the interface for transfer to another apartment. The raw pointer mustn't be called
  // from the second thread, which takes its own from this stream.
  ASSERT_EQ(
      CoMarshalInterThreadInterfaceInStream(kIidDatabase, db.get(), &stream),
      S_OK);

  // Results gathered on the second thread, checked here.
  struct Seen {
    // The defaults are failures and impossible counts, so a step the second thread never reached
    // can't look like a success.
    HRESULT init = E_FAIL, unmarshal = E_FAIL, query = E_FAIL;
    bool proxy = false;
    LONG lines = -1, count = -1, unchanged = -1;
    ErrorSeen error;
  } seen;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread second([&] {
    seen.init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      // The inner block ends before CoUninitialize, so the proxy and the resultset are released
      // while their apartment still exists.
      Ref<_database> remote;
      // Also releases the stream, so neither thread does so again.
      seen.unmarshal = CoGetInterfaceAndReleaseStream(stream, kIidDatabase,
                                                      remote.put_void());
      if (remote) {
        seen.proxy = remote.get() != db.get();
        // The resultset lives in this apartment: Execute, running in the
        // first one, loads it through a proxy back to here.
        Ref<_resultset> rs = NewResultset();
        // While this thread waits for the outgoing call, COM lets calls into its apartment
        // through. That is what allows Execute to reach the resultset here without a deadlock.
        seen.query = Exec(remote.get(), L"SELECT x FROM t ORDER BY x", rs.get(),
                          &seen.lines);
        if (rs) seen.count = Count(rs.get());
        SetErrorInfo(0, nullptr);
        // In/out pointers cannot be null across apartments.
        LONG unchanged = 7;
        seen.error = TakeError(
            Exec(remote.get(), L"SELECT * FROM nowhere", nullptr, &unchanged));
        seen.unchanged = unchanged;
      }
    }
    CoUninitialize();
    // Signalled after CoUninitialize, so the first thread is still pumping while the proxy lets go
    // of the database in its apartment.
    SetEvent(done);
  });
  // Has to come before join: the database's calls are served by this thread's message loop, and
  // join alone would block it while the second thread waits for an answer.
  PumpUntil(done);
  second.join();
  CloseHandle(done);

  ASSERT_EQ(seen.init, S_OK);
  ASSERT_EQ(seen.unmarshal, S_OK);
  EXPECT_TRUE(seen.proxy) << "the second apartment got the object itself";
  EXPECT_EQ(seen.query, S_OK);
  EXPECT_EQ(seen.lines, 2);
  EXPECT_EQ(seen.count, 2);
  EXPECT_EQ(seen.error.hr, HRESULT(-9995)) << Show(seen.error);
  // Windows carries the error info back with the failing call; Wine's
  // channel (8.0) does not, so there it may be missing, never wrong.
  if (seen.error.has_info || !RunningUnderWine()) {
    EXPECT_TRUE(seen.error.has_info);
    EXPECT_EQ(seen.error.source, L"database");
    EXPECT_EQ(seen.error.description, L"no such table: nowhere");
  }
  EXPECT_EQ(seen.unchanged, 7);
}

}  // namespace
}  // namespace quintera::comtest
