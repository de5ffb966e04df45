// Quickstart for C++ through COM, early bound: the registered classes
// through the vtables of _database and _resultset, declared by the header
// that widl (or MIDL) makes from Quintera.idl. It does what the script
// quickstarts do and prints the same lines.
//
//   quickstart_com [folder\]
//
// The database quickstart.db is made in the folder given (ending in "\"),
// else in the temporary folder. Needs Quintera.dll registered.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// <initguid.h> first, so the header defines CLSID_database, IID__database
// and the others instead of only declaring them (once per program).
#include <initguid.h>
// One member is called EOF, the name of a macro of <cstdio>: hide the
// macro while the header is read, and call the member only from code
// written where it is hidden.
// (-Wnon-virtual-dtor is off for the header: COM interfaces are never
// deleted through a pointer, so they have no virtual destructor.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma push_macro("EOF")
#undef EOF
#include "quintera_client.h"
static HRESULT ResultsetEof(_resultset* rs, VARIANT_BOOL* answer) {
  return rs->EOF(answer);
}
#pragma pop_macro("EOF")
#pragma GCC diagnostic pop

namespace {

// An owned BSTR.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : s_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR get() const { return s_; }
  BSTR* put() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }

 private:
  BSTR s_ = nullptr;
};

std::string Utf8(const wchar_t* text, int length) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr,
                              nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string Utf8(BSTR s) { return s ? Utf8(s, int(SysStringLen(s))) : ""; }

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// A failed call's error as scripts see it: Number, Source, Description.
// The HRESULT is 0x800A0000 | n for a positive number n, the number itself
// for a negative one; the texts come from the error info.
struct Error {
  long number = 0;
  std::string source, description;
};

Error ErrorOf(HRESULT hr) {
  Error e;
  e.number = (unsigned(hr) & 0xFFFF0000u) == 0x800A0000u ? long(hr & 0xFFFF)
                                                         : long(hr);
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    e.source = Utf8(source.get());
    e.description = Utf8(description.get());
    info->Release();
  }
  return e;
}

// Every call of this program but the two that are meant to fail must
// succeed: print the error and end otherwise.
void Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return;
  Error e = ErrorOf(hr);
  std::printf("%s failed: %ld %s: %s\n", what, e.number, e.source.c_str(),
              e.description.c_str());
  std::exit(1);
}

// database.Execute(sql, rs, lines). The resultset travels in a slot of its
// own (the parameter is in/out); Execute never replaces it.
HRESULT Execute(_database* db, const std::wstring& sql,
                _resultset* rs = nullptr, LONG* lines = nullptr) {
  Bstr text(sql);
  _resultset* slot = rs;
  VARIANT_BOOL ok = VARIANT_FALSE;
  return db->Execute(text.get(), &slot, lines, &ok);
}

void AddCommand(_database* db, const std::wstring& sql) {
  Bstr text(sql);
  BSTR slot = text.get();  // in/out, never written
  LONG index = 0;
  Check(db->addCommand(&slot, &index), "addCommand");
}

// The cell of the current row in the column `name`, as text (Null as
// "NULL"), and its type name as VBScript's TypeName gives it.
std::string Cell(_resultset* rs, const wchar_t* name,
                 std::string* type = nullptr) {
  VARIANT field, value;
  VariantInit(&field);
  VariantInit(&value);
  V_VT(&field) = VT_BSTR;
  V_BSTR(&field) = SysAllocString(name);
  Check(rs->Value(&field, &value), "Value");
  VariantClear(&field);
  if (type) *type = V_VT(&value) == VT_R8 ? "Double" : "other";
  std::string text = "NULL";
  if (V_VT(&value) != VT_NULL &&
      SUCCEEDED(
          VariantChangeTypeEx(&value, &value, LOCALE_INVARIANT, 0, VT_BSTR))) {
    text = Utf8(V_BSTR(&value));
  }
  VariantClear(&value);
  return text;
}

template <class T>
T* Create(const CLSID& clsid, const IID& iid) {
  T* object = nullptr;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                         reinterpret_cast<void**>(&object)),
        "CoCreateInstance");
  return object;
}

std::wstring Folder(int argc, wchar_t** argv) {
  if (argc > 1) return argv[1];
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);  // ends in "\"
  return std::wstring(temp, n);
}

int Run(const std::wstring& folder) {
  DeleteFileW((folder + L"quickstart.db").c_str());
  _database* db = Create<_database>(CLSID_database, IID__database);
  _resultset* rs = Create<_resultset>(CLSID_resultset, IID__resultset);

  // The folder ends in its separator; ".db" is appended to the name.
  Bstr path(folder), name(L"quickstart");
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(db->CreateDataBase(path.get(), name.get(), &ok), "CreateDataBase");
  LONG handle = 0;
  Check(db->get_Handle(&handle), "Handle");
  std::printf("open: %s\n", TrueFalse(handle != 0));

  Check(Execute(db,
                L"CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, "
                L"price REAL)"),
        "CREATE TABLE");
  // Three inserts as one transaction: all of them or none. A quote inside
  // a text literal is doubled.
  AddCommand(db, L"INSERT INTO fruit(name, price) VALUES ('apple', 1.5)");
  AddCommand(db, L"INSERT INTO fruit(name, price) VALUES ('pear', 2.25)");
  AddCommand(db,
             L"INSERT INTO fruit(name, price) VALUES ('O''Brien''s fig', "
             L"NULL)");
  LONG error_line = -1;
  Check(db->ExecuteAll(&error_line, nullptr, &ok), "ExecuteAll");
  std::printf("batch committed\n");

  LONG rows = 0, columns = 0;
  Check(
      Execute(db, L"SELECT id, name, price FROM fruit ORDER BY id", rs, &rows),
      "SELECT");
  Check(rs->get_Columns(&columns), "Columns");
  std::printf("%ld rows, %ld columns\n", long(rows), long(columns));
  // The cursor stands on the header row 0 after Execute: the first EOF
  // steps onto row 1.
  VARIANT_BOOL eof = VARIANT_TRUE;
  while (Check(ResultsetEof(rs, &eof), "EOF"), eof == VARIANT_FALSE) {
    std::printf("%s | %s | %s\n", Cell(rs, L"id").c_str(),
                Cell(rs, L"name").c_str(), Cell(rs, L"price").c_str());
    Check(rs->MoveNext(), "MoveNext");
  }

  // One value: move onto the first data row before reading it.
  Check(
      Execute(db, L"SELECT count(*) AS n, sum(price) AS total FROM fruit", rs),
      "SELECT count");
  Check(rs->MoveFirst(), "MoveFirst");
  std::string type;
  std::string total = Cell(rs, L"total", &type);
  std::printf("count %s, total %s (%s)\n", Cell(rs, L"n").c_str(),
              total.c_str(), type.c_str());

  // Errors: a failure HRESULT, the fields in the error info.
  HRESULT hr = Execute(db, L"SELECT * FROM nowhere", rs);
  Error e = ErrorOf(hr);
  std::printf("error %ld from %s: %s\n", e.number, e.source.c_str(),
              e.description.c_str());

  // A failing batch is rolled back; error_line tells which command failed.
  // A new object: the queue of db still holds the three inserts.
  _database* batch = Create<_database>(CLSID_database, IID__database);
  Bstr file(folder + L"quickstart.db");
  Check(batch->OpenDataBase(file.get(), &ok), "OpenDataBase");
  AddCommand(batch, L"INSERT INTO fruit(name) VALUES ('kiwi')");
  AddCommand(batch, L"INSERT INTO fruits(name) VALUES ('lime')");
  hr = batch->ExecuteAll(&error_line, nullptr, &ok);
  e = ErrorOf(hr);
  std::printf("batch failed at command %ld: %s\n", long(error_line),
              e.description.c_str());
  Check(batch->CloseDataBase(&ok), "CloseDataBase");
  batch->Release();
  Check(Execute(db, L"SELECT count(*) AS n FROM fruit", rs), "SELECT count");
  Check(rs->MoveFirst(), "MoveFirst");
  std::printf("still %s rows\n", Cell(rs, L"n").c_str());

  Check(db->CloseDataBase(&ok), "CloseDataBase");
  Check(db->get_Handle(&handle), "Handle");
  std::printf("closed: %s\n", TrueFalse(handle == 0));
  rs->Release();
  db->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = Run(Folder(argc, argv));
  CoUninitialize();
  return status;
}
