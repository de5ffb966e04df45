// Quintera.dll's entry points: the class objects, the unload test and
// registration (the type library, both classes and their ProgIDs).
#include <initguid.h>  // defines the identities Quintera_h.h declares
#include <oaidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "quintera/automation/com/com_ptr.h"
#include "quintera/automation/com/interfaces.h"
#include "quintera/automation/com/objects.h"
#include "quintera/automation/registration.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/object.h"
#include "quintera/common/text.h"
#include "quintera/platform/registration_store.h"

namespace quintera::com {

namespace {

HMODULE g_module = nullptr;

// Class-object references and LockServer locks; with live objects they keep
// the module loaded.
std::atomic<long> g_locks{0};

using CreateFn = HRESULT (*)(REFIID, void**) noexcept;

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(const automation::ClassDesc& desc, CreateFn create)
      : desc_(desc), create_(create) {}

  const automation::ClassDesc& desc() const { return desc_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The class objects live as long as the module; their references only
  // keep it loaded.
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(++g_locks);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    return static_cast<ULONG>(--g_locks);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }

 private:
  const automation::ClassDesc& desc_;
  CreateFn create_;
};

// The class objects, one per class of the description in its order; a new
// class is one more line here (the assertion below holds the two together).
ClassFactory g_factories[] = {
    {automation::kResultsetClass, &CreateResultset},
    {automation::kDatabaseClass, &CreateDatabase},
};
static_assert(std::size(g_factories) == automation::kLibrary.classes.size(),
              "a class of the description has no class object");

// This file's full path (UTF-8), as the platform loaded it; "" when the
// system cannot say.
std::string ModulePath() {
  return platform::ModuleFileOf(reinterpret_cast<const void*>(&ModulePath));
}

std::wstring Wide(const std::string& utf8) {
  String text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

SYSKIND OwnSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

automation::RegistrationEntries Entries(const std::string& module) {
  return automation::RegistrationEntriesFor(
      OwnSysKind() == SYS_WIN64 ? automation::RegistrationTarget::kWin64
                                : automation::RegistrationTarget::kWin32,
      module);
}

}  // namespace

HMODULE ThisModule() noexcept { return g_module; }

HRESULT TypeInfoOf(const IID& iid, ITypeInfo** out) noexcept {
  // Loaded once and kept: type library objects may be used from any
  // apartment.
  static ITypeLib* library = nullptr;
  static std::once_flag once;
  try {
    std::call_once(once, [] {
      std::string path = ModulePath();
      if (path.empty() ||
          FAILED(::LoadTypeLibEx(Wide(path).c_str(), REGKIND_NONE, &library))) {
        library = nullptr;
      }
    });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (!library) return TYPE_E_CANTLOADLIBRARY;
  return library->GetTypeInfoOfGuid(iid, out);
}

}  // namespace quintera::com

namespace c = quintera::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    c::g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

// The class object for `clsid`; CLASS_E_CLASSNOTAVAILABLE for a class this
// module does not serve.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (c::ClassFactory& factory : c::g_factories) {
    if (clsid == c::AsGuid(factory.desc().clsid)) {
      return factory.QueryInterface(iid, out);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK when no object of the module is alive and no class object is held
// or locked; S_FALSE otherwise.
STDAPI DllCanUnloadNow() {
  return quintera::Object::LiveCount() == 0 && c::g_locks.load() == 0 ? S_OK
                                                                      : S_FALSE;
}

// Registers the type library (with its interfaces and their marshaler) and
// both classes with this file's full path and the apartment model.
STDAPI DllRegisterServer() {
  try {
    const std::string module = c::ModulePath();
    if (module.empty()) return SELFREG_E_CLASS;
    std::wstring path = c::Wide(module);
    c::ComPtr<ITypeLib> library;
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()))) {
      return SELFREG_E_TYPELIB;
    }
    wchar_t no_help_dir[] = L"";
    if (FAILED(::RegisterTypeLib(library.get(), path.data(), no_help_dir))) {
      return SELFREG_E_TYPELIB;
    }
    // RegisterTypeLib wrote the type library's entries; the rest are ours.
    if (!quintera::platform::WriteRegistryValues(c::Entries(module).module)) {
      return SELFREG_E_CLASS;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Removes what DllRegisterServer wrote; parts already gone are no fault.
// Every part is tried; the result is the first failure.
STDAPI DllUnregisterServer() {
  try {
    const auto& lib = quintera::automation::kLibrary;
    const GUID libid = c::AsGuid(lib.libid);
    const std::vector<std::string> keys = c::Entries("").module_keys;
    HRESULT result = S_OK;
    auto note = [&result](HRESULT hr) {
      if (SUCCEEDED(result) && FAILED(hr)) result = hr;
    };
    // The neutral-locale key comes first in the module's keys, so that
    // removing the library's own entry leaves its version key empty and the
    // runtime deletes it.
    const std::span<const std::string> neutral(keys.data(), 1);
    if (!quintera::platform::RemoveRegistryKeys(neutral)) {
      note(SELFREG_E_TYPELIB);
    }
    // Only a registered library can be removed (Wine answers E_INVALIDARG
    // for one that is not).
    c::Bstr registered;
    if (SUCCEEDED(::QueryPathOfRegTypeLib(libid, lib.major_version,
                                          lib.minor_version, lib.lcid,
                                          registered.put()))) {
      if (FAILED(::UnRegisterTypeLib(libid, lib.major_version,
                                     lib.minor_version, lib.lcid,
                                     c::OwnSysKind()))) {
        note(SELFREG_E_TYPELIB);
      }
    }
    if (!quintera::platform::RemoveRegistryKeys(
            std::span<const std::string>(keys).subspan(1))) {
      note(SELFREG_E_CLASS);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"
