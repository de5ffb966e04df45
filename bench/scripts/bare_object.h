// An IDispatch that does nothing: the floor the script benchmarks compare
// the component with (script_floor.exe hosts it as a named item,
// bench_objects.dll serves it to CreateObject).
#ifndef QUINTERA_BENCH_SCRIPTS_BARE_OBJECT_H_
#define QUINTERA_BENCH_SCRIPTS_BARE_OBJECT_H_

#include <windows.h>
// After windows.h, which they need.
#include <oaidl.h>
#include <oleauto.h>

#include <cwchar>

#include "static_dispatch.h"

// An object of one member, Value (also answering to Item), that returns
// Empty or, when `text` is set, a new BSTR of that text. Lives as long as
// the process (no reference counting).
class Bare final : public StaticDispatch {
 public:
  explicit Bare(const wchar_t* text) : text_(text) {}

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count,
                                          LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      const bool known =
          _wcsicmp(names[i], L"Value") == 0 || _wcsicmp(names[i], L"Item") == 0;
      ids[i] = known ? 1 : DISPID_UNKNOWN;
      if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*,
                                   VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantInit(result);
      if (text_) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocString(text_);
      }
    }
    return S_OK;
  }

 private:
  const wchar_t* text_;
};

#endif  // QUINTERA_BENCH_SCRIPTS_BARE_OBJECT_H_
