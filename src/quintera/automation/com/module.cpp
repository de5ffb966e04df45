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
    {automation::kCommandClass, &CreateCommand},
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

automation::RegistrationTarget OtherTarget() {
  return OwnSysKind() == SYS_WIN64 ? automation::RegistrationTarget::kWin32
                                   : automation::RegistrationTarget::kWin64;
}

// True when the other bitness of this component is registered: one of its
// type library platform entries (...\409\win64 for the x64 build), which
// lie in the key both bitnesses share, names a file. Only 64-bit Windows
// can hold both.
bool OtherBitnessRegistered() {
  const automation::RegistrationEntries other =
      automation::RegistrationEntriesFor(OtherTarget(), "");
  for (const platform::RegistryValue& v : other.All()) {
    if (v.key.starts_with("TypeLib\\") &&
        !automation::SharedByBothBitnesses(v.key) &&
        platform::ReadRegistryValue(v.key, "").has_value()) {
      return true;
    }
  }
  return false;
}

// Deletes `key` under HKEY_CLASSES_ROOT when it has no subkeys (its values
// go with it), then its parent when that is left with neither subkeys nor
// values. False when a key that should go stays; an absent key is no fault.
bool DeleteLeafKey(const std::string& key) {
  for (std::string k = key;;) {
    const std::wstring w(k.begin(), k.end());  // keys are ASCII
    HKEY h = nullptr;
    LONG status =
        ::RegOpenKeyExW(HKEY_CLASSES_ROOT, w.c_str(), 0, KEY_READ, &h);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    status = ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                nullptr, &values, nullptr, nullptr, nullptr,
                                nullptr);
    ::RegCloseKey(h);
    if (status != ERROR_SUCCESS) return false;
    // The key itself goes with its values; a parent only when empty.
    if (subkeys != 0 || (k != key && values != 0)) return k != key;
    status = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, w.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
    const size_t cut = k.rfind('\\');
    if (cut == std::string::npos) return true;
    k.resize(cut);
  }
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
// Every part is tried; the result is the first failure. While the other
// bitness of the component stays registered (64-bit Windows), the keys
// both share (ProgIDs, the type library's version key) stay, and only this
// bitness's own keys go: its classes, its view of the interfaces and its
// type library platform entries.
STDAPI DllUnregisterServer() {
  try {
    namespace a = quintera::automation;
    const auto& lib = a::kLibrary;
    const GUID libid = c::AsGuid(lib.libid);
    const a::RegistrationEntries entries = c::Entries("");
    const bool other = c::OtherBitnessRegistered();
    HRESULT result = S_OK;
    auto note = [&result](HRESULT hr) {
      if (SUCCEEDED(result) && FAILED(hr)) result = hr;
    };
    // This bitness's type library platform entries: the neutral locale's
    // is the module's own; the library's own locale's is UnRegisterTypeLib's
    // unless the other bitness keeps the library (UnRegisterTypeLib would
    // remove the interfaces for both bitnesses).
    for (const quintera::platform::RegistryValue& v : entries.All()) {
      if (!v.key.starts_with("TypeLib\\") || a::SharedByBothBitnesses(v.key)) {
        continue;
      }
      const bool neutral = v.key.starts_with(entries.module_keys.front());
      if ((neutral || other) && !c::DeleteLeafKey(v.key)) {
        note(SELFREG_E_TYPELIB);
      }
    }
    if (other) {
      // This bitness's view of the interfaces.
      std::vector<std::string> interfaces;
      for (const quintera::platform::RegistryValue& v : entries.type_library) {
        if (v.key.starts_with("Interface\\") &&
            v.key.find('\\', sizeof("Interface\\") - 1) == std::string::npos) {
          interfaces.push_back(v.key);
        }
      }
      if (!quintera::platform::RemoveRegistryKeys(interfaces)) {
        note(SELFREG_E_TYPELIB);
      }
    } else {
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
    }
    // The classes (this bitness's view), and the ProgIDs when no other
    // bitness needs them. The neutral-locale key, first, is done above.
    std::vector<std::string> keys;
    for (size_t i = 1; i < entries.module_keys.size(); ++i) {
      const std::string& k = entries.module_keys[i];
      if (!other || !a::SharedByBothBitnesses(k)) keys.push_back(k);
    }
    if (!quintera::platform::RemoveRegistryKeys(keys)) {
      note(SELFREG_E_CLASS);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"
