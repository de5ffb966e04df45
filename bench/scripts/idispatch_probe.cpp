// GetIDsOfNames and Invoke of a Value("name") call through the component's
// IDispatch, beside Scripting.Dictionary's Item("name"), timed in one
// Windows process (what a script engine does for each call, without the
// engine). Two lines show what of the call is the component's: Invoke of
// RowNumber (no argument, a Long back: the adapter's and the dispatcher's
// cost per call) and of an object whose Invoke only returns a new BSTR of
// the cell's text (the floor of any call that answers a String). Value is
// timed on a table written through ArrayValues (its cells Variants) and,
// with FOLDER, on one that database.Execute loaded (its cells as the engine
// returned them), as scripts' tables are. Built and run under Wine by
// scripts/bench-scripts.sh.
//
//   idispatch_probe.exe [CALLS] [FOLDER]
#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dispatch_client.h"
#include "static_dispatch.h"

namespace {

// An IDispatch whose every Invoke answers a new BSTR of one text.
class TextOnly final : public StaticDispatch {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID,
                                          DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                   VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (result) {
      V_VT(result) = VT_BSTR;
      V_BSTR(result) = SysAllocString(L"name-0000001");
    }
    return S_OK;
  }
};

// ns per GetIDsOfNames of `name`.
double TimeNames(IDispatch* object, const wchar_t* name, long calls) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id;
  double t = Now();
  for (long i = 0; i < calls; ++i) {
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  }
  return (Now() - t) * 1e9 / double(calls);
}

// ns per call of member `id` with the one argument `arg` (none when null),
// as a script's `x = object.Member(arg)` (method or property read), result
// cleared.
double TimeCall(IDispatch* object, DISPID id, VARIANT* arg, long calls) {
  DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
  VARIANT result;
  VariantInit(&result);
  double t = Now();
  for (long i = 0; i < calls; ++i) {
    HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                &result, nullptr, nullptr);
    if (FAILED(hr)) {
      std::fprintf(stderr, "call failed: %08lx\n", static_cast<long>(hr));
      std::exit(2);
    }
    VariantClear(&result);
  }
  return (Now() - t) * 1e9 / double(calls);
}

void Put(IDispatch* object, DISPID id, VARIANT* value) {
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{value, &put, 1, 1};
  if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                            DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                            nullptr))) {
    std::fprintf(stderr, "property write failed\n");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
  CoInitialize(nullptr);
  IDispatch* rs = Create(L"Quintera.resultset");
  IDispatch* dict = Create(L"Scripting.Dictionary");

  // A table of one column "name" and one row; the cursor on that row.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};  // rows, then columns
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  LONG at[2];
  VARIANT cell;
  at[0] = 0, at[1] = 0;
  V_VT(&cell) = VT_BSTR, V_BSTR(&cell) = SysAllocString(L"name");
  SafeArrayPutElement(sa, at, &cell);
  VariantClear(&cell);
  at[0] = 1, at[1] = 0;  // row 1, column 0
  V_VT(&cell) = VT_BSTR, V_BSTR(&cell) = SysAllocString(L"name-0000001");
  SafeArrayPutElement(sa, at, &cell);
  VariantClear(&cell);
  VARIANT table;
  V_VT(&table) = VT_ARRAY | VT_VARIANT, V_ARRAY(&table) = sa;
  Put(rs, IdOf(rs, L"ArrayValues"), &table);
  VARIANT row;
  V_VT(&row) = VT_I4, V_I4(&row) = 1;
  TimeCall(rs, IdOf(rs, L"MoveTo"), &row, 1);

  DISPID add = IdOf(dict, L"Add");
  VARIANT kv[2];  // rgvarg: last argument first
  V_VT(&kv[0]) = VT_BSTR, V_BSTR(&kv[0]) = SysAllocString(L"name-0000001");
  V_VT(&kv[1]) = VT_BSTR, V_BSTR(&kv[1]) = SysAllocString(L"name");
  DISPPARAMS add_params{kv, nullptr, 2, 0};
  dict->Invoke(add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &add_params,
               nullptr, nullptr, nullptr);

  // The key as a script passes it: a literal by value, a variable by
  // reference (VT_BYREF | VT_VARIANT).
  VARIANT key;
  V_VT(&key) = VT_BSTR, V_BSTR(&key) = SysAllocString(L"name");
  VARIANT key_ref;
  V_VT(&key_ref) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&key_ref) = &key;

  const DISPID value = IdOf(rs, L"Value");
  const DISPID item = IdOf(dict, L"Item");
  const DISPID row_number = IdOf(rs, L"RowNumber");
  TextOnly text_only;
  IDispatch* db = nullptr;
  IDispatch* executed = nullptr;
  if (argc > 2) {
    const std::wstring folder(argv[2], argv[2] + std::strlen(argv[2]));
    executed = ExecutedResultset(folder.c_str(), &db);
  }
  for (int round = 1; round <= 3; ++round) {
    double names_rs = TimeNames(rs, L"Value", calls);
    double names_dict = TimeNames(dict, L"Item", calls);
    double value_byval = TimeCall(rs, value, &key, calls);
    double item_byval = TimeCall(dict, item, &key, calls);
    double value_byref = TimeCall(rs, value, &key_ref, calls);
    double item_byref = TimeCall(dict, item, &key_ref, calls);
    double row = TimeCall(rs, row_number, nullptr, calls);
    double text = TimeCall(&text_only, 1, &key, calls);
    std::printf(
        "round %d: GetIDsOfNames Value %.1f ns (Item %.1f ns, goal < 50); "
        "Invoke Value(\"name\") %.1f ns by value, %.1f ns by reference "
        "(Item %.1f / %.1f ns); Invoke RowNumber %.1f ns; an Invoke that "
        "only answers a new BSTR %.1f ns\n",
        round, names_rs, names_dict, value_byval, value_byref, item_byval,
        item_byref, row, text);
    if (executed) {
      const double cells_byval = TimeCall(executed, value, &key, calls);
      const double cells_byref = TimeCall(executed, value, &key_ref, calls);
      std::printf(
          "round %d: Invoke Value(\"name\") on a table Execute loaded %.1f "
          "ns by value, %.1f ns by reference\n",
          round, cells_byval, cells_byref);
    }
  }
  if (executed) {
    executed->Release();
    db->Release();
  }
  rs->Release();
  dict->Release();
  CoUninitialize();
  return 0;
}
