// QuinteraBench.RawRows: the floor of command.ExecuteRows from a script, an
// object the script hands the same array to, in the same rounds, which
// inserts its rows straight through the SQLite C API of the engine's own
// build (variant_binding.h: each cell read in place and bound as it
// stands). Members, late-bound only:
//
//   Open(path)     opens (or creates) the database file `path`
//   Fresh()        drops and creates table r(id INTEGER PRIMARY KEY, name
//                  TEXT, price REAL, qty INTEGER) and prepares its INSERT
//   Insert(rows)   inserts every row of the two-dimensional array `rows`
//                  between BEGIN and COMMIT; answers the rows inserted
//   Close()        closes the database
//
// A failure answers DISP_E_EXCEPTION with SQLite's message. Lives as long
// as the process (no reference counting); one caller at a time.
#ifndef QUINTERA_BENCH_SCRIPTS_RAW_ROWS_H_
#define QUINTERA_BENCH_SCRIPTS_RAW_ROWS_H_

#include <sqlite3.h>
#include <windows.h>
// After windows.h, which they need.
#include <oaidl.h>
#include <oleauto.h>

#include <cwchar>

#include "static_dispatch.h"
#include "variant_binding.h"

class RawRows final : public StaticDispatch {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count,
                                          LCID, DISPID* ids) override {
    static const wchar_t* const kNames[] = {L"Open", L"Fresh", L"Insert",
                                            L"Close"};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (DISPID k = 0; k < 4; ++k) {
        if (_wcsicmp(names[i], kNames[k]) == 0) ids[i] = k + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT*) override {
    if (result) VariantInit(result);
    const UINT argc = params ? params->cArgs : 0;
    switch (id) {
      case 1: {  // Open(path)
        const VARIANT* path = argc == 1 ? Through(params->rgvarg[0]) : nullptr;
        if (!path || V_VT(path) != VT_BSTR) return DISP_E_TYPEMISMATCH;
        Finish();
        if (sqlite3_open16(V_BSTR(path), &db_) != SQLITE_OK)
          return Failed(excep);
        return S_OK;
      }
      case 2:  // Fresh()
        if (!db_) return E_UNEXPECTED;
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        if (sqlite3_exec(db_, "DROP TABLE IF EXISTS r", nullptr, nullptr,
                         nullptr) != SQLITE_OK ||
            sqlite3_exec(db_,
                         "CREATE TABLE r(id INTEGER PRIMARY KEY, name TEXT, "
                         "price REAL, qty INTEGER)",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT INTO r VALUES (?, ?, ?, ?)", -1,
                               &stmt_, nullptr) != SQLITE_OK) {
          return Failed(excep);
        }
        return S_OK;
      case 3: {  // Insert(rows)
        if (!stmt_) return E_UNEXPECTED;
        SAFEARRAY* sa = argc == 1 ? ArrayOf(params->rgvarg[0]) : nullptr;
        if (!sa) return DISP_E_TYPEMISMATCH;
        const int64_t done = InsertRows(db_, stmt_, sa);
        if (done < 0) return Failed(excep);
        if (result) {
          V_VT(result) = VT_I4;
          V_I4(result) = static_cast<LONG>(done);
        }
        return S_OK;
      }
      case 4:  // Close()
        Finish();
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // A variable passed by reference, read through.
  static const VARIANT* Through(const VARIANT& v) {
    return V_VT(&v) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&v) : &v;
  }
  // The array of VARIANT an argument holds, by value or by reference.
  static SAFEARRAY* ArrayOf(const VARIANT& arg) {
    const VARIANT* v = Through(arg);
    if (V_VT(v) == (VT_ARRAY | VT_VARIANT)) return V_ARRAY(v);
    if (V_VT(v) == (VT_BYREF | VT_ARRAY | VT_VARIANT)) return *V_ARRAYREF(v);
    return nullptr;
  }
  HRESULT Failed(EXCEPINFO* excep) {
    if (excep) {
      *excep = EXCEPINFO{};
      excep->bstrSource = SysAllocString(L"QuinteraBench.RawRows");
      excep->bstrDescription = SysAllocString(
          db_ ? static_cast<const wchar_t*>(sqlite3_errmsg16(db_))
              : L"no database");
      excep->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
  }
  void Finish() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

#endif  // QUINTERA_BENCH_SCRIPTS_RAW_ROWS_H_
