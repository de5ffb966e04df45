// What the script-path benchmarks share as IDispatch clients: a clock, an
// object created by ProgID, a member's ID, a call, and a resultset loaded
// by a database's Execute; each fails the program with
// a message when the platform refuses.
#ifndef QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_
#define QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_

#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Seconds on the performance counter.
inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(frequency.QuadPart);
}

inline IDispatch* Create(const wchar_t* prog_id) {
  CLSID clsid;
  IDispatch* object = nullptr;
  if (FAILED(CLSIDFromProgID(prog_id, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IDispatch,
                              reinterpret_cast<void**>(&object)))) {
    std::fprintf(stderr, "cannot create %ls\n", prog_id);
    std::exit(2);
  }
  return object;
}

inline DISPID IdOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT,
                                   &id))) {
    std::fprintf(stderr, "unknown name %ls\n", name);
    std::exit(2);
  }
  return id;
}

// Calls member `name` with `count` arguments (`args` last first; a
// property write when `flags` says so), the result dropped.
inline void Call(IDispatch* object, const wchar_t* name, WORD flags,
                 VARIANT* args, UINT count) {
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, flags == DISPATCH_PROPERTYPUT ? &put : nullptr, count,
                    flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  if (FAILED(object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT,
                            flags, &params,
                            flags == DISPATCH_PROPERTYPUT ? nullptr : &result,
                            nullptr, nullptr))) {
    std::fprintf(stderr, "%ls failed\n", name);
    std::exit(2);
  }
  VariantClear(&result);
}

inline VARIANT Text(const wchar_t* text) {
  VARIANT v;
  V_VT(&v) = VT_BSTR, V_BSTR(&v) = SysAllocString(text);
  return v;
}

// A resultset loaded by database.Execute of a query with the same one row,
// on row 1, from a new database in `folder` (the database is returned in
// *db).
inline IDispatch* ExecutedResultset(const wchar_t* folder, IDispatch** db) {
  *db = Create(L"Quintera.database");
  VARIANT create[2] = {Text(L"script_floor"), Text(folder)};  // last first
  Call(*db, L"CreateDataBase", DISPATCH_METHOD, create, 2);
  VariantClear(&create[0]);
  VariantClear(&create[1]);
  IDispatch* rs = Create(L"Quintera.resultset");
  VARIANT target;
  V_VT(&target) = VT_DISPATCH, V_DISPATCH(&target) = rs;
  VARIANT execute[2] = {target, Text(L"SELECT 'name-0000001' AS name")};
  Call(*db, L"Execute", DISPATCH_METHOD, execute, 2);
  VariantClear(&execute[1]);
  VARIANT row;
  V_VT(&row) = VT_I4, V_I4(&row) = 1;
  Call(rs, L"MoveTo", DISPATCH_METHOD, &row, 1);
  return rs;
}

#endif  // QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_
