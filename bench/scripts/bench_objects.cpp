// The bench's own in-proc server: objects a script creates with
// CreateObject, as it creates the component's. Two whose Value (or Item)
// does nothing:
//
//   QuinteraBench.Text     returns a new BSTR of a 12-character text, as
//                          the component's Value on a TEXT cell must
//   QuinteraBench.Empty    returns Empty
//
// against which the script benchmarks (value_bench.vbs, value_bench.js)
// tell the component's own cost per call from the script engine's; and
//
//   QuinteraBench.RawRows  the floor of command.ExecuteRows: the same
//                          array's rows inserted straight through SQLite
//                          (raw_rows.h), timed by w2.vbs
//
// Built against the static SQLite of the engine's build. Registered in
// the bench's Wine prefix by scripts/bench-scripts.sh (regsvr32); never
// installed.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <olectl.h>

#include <cwchar>
#include <string>

#include "bare_object.h"
#include "raw_rows.h"

namespace {

HMODULE g_module = nullptr;

// {6C1F3B52-8E0D-4B47-9A3E-2F61B9D0C401} and ...402.
const CLSID kTextClass = {0x6c1f3b52,
                          0x8e0d,
                          0x4b47,
                          {0x9a, 0x3e, 0x2f, 0x61, 0xb9, 0xd0, 0xc4, 0x01}};
const CLSID kEmptyClass = {0x6c1f3b52,
                           0x8e0d,
                           0x4b47,
                           {0x9a, 0x3e, 0x2f, 0x61, 0xb9, 0xd0, 0xc4, 0x02}};
const CLSID kRawRowsClass = {0x6c1f3b52,
                             0x8e0d,
                             0x4b47,
                             {0x9a, 0x3e, 0x2f, 0x61, 0xb9, 0xd0, 0xc4, 0x03}};

Bare g_text(L"name-0000001");
Bare g_empty(nullptr);
RawRows g_raw_rows;

// Hands out one of the objects, which live as long as the module.
class Factory final : public IClassFactory {
 public:
  explicit Factory(IDispatch* object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** out) override {
    if (outer) {
      *out = nullptr;
      return CLASS_E_NOAGGREGATION;
    }
    return object_->QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  IDispatch* object_;
};

Factory g_text_factory(&g_text);
Factory g_empty_factory(&g_empty);
Factory g_raw_rows_factory(&g_raw_rows);

std::wstring Text(const CLSID& clsid) {
  wchar_t text[64];
  StringFromGUID2(clsid, text, 64);
  return text;
}

bool SetKey(const std::wstring& path, const wchar_t* name,
            const std::wstring& value) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = RegSetValueExW(key, name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 DWORD((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool Register(const std::wstring& prog_id, const CLSID& clsid,
              const std::wstring& path) {
  const std::wstring id = Text(clsid);
  return SetKey(prog_id + L"\\CLSID", nullptr, id) &&
         SetKey(L"CLSID\\" + id, nullptr, prog_id) &&
         SetKey(L"CLSID\\" + id + L"\\InprocServer32", nullptr, path) &&
         SetKey(L"CLSID\\" + id + L"\\InprocServer32", L"ThreadingModel",
                L"Both");
}

void Unregister(const std::wstring& prog_id, const CLSID& clsid) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, prog_id.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + Text(clsid)).c_str());
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (clsid == kTextClass) return g_text_factory.QueryInterface(riid, out);
  if (clsid == kEmptyClass) return g_empty_factory.QueryInterface(riid, out);
  if (clsid == kRawRowsClass) {
    return g_raw_rows_factory.QueryInterface(riid, out);
  }
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The objects never go, so neither does the module.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  return Register(L"QuinteraBench.Text", kTextClass, path) &&
                 Register(L"QuinteraBench.Empty", kEmptyClass, path) &&
                 Register(L"QuinteraBench.RawRows", kRawRowsClass, path)
             ? S_OK
             : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  Unregister(L"QuinteraBench.Text", kTextClass);
  Unregister(L"QuinteraBench.Empty", kEmptyClass);
  Unregister(L"QuinteraBench.RawRows", kRawRowsClass);
  return S_OK;
}
