// The registration entries of the component, produced from the type
// description for every platform by one function, so that the Linux
// component module, Quintera.dll and installers write the same values.
//
// The entries on each platform (keys as in the registry under
// Software\Classes; "@" is a key's default value):
//
//   CLSID\{clsid}                    @ = ProgID ("Quintera.database")
//   CLSID\{clsid}\InprocServer32     @ = module path, ThreadingModel =
//   Apartment CLSID\{clsid}\ProgID             @ = ProgID CLSID\{clsid}\TypeLib
//   @ = {libid} CLSID\{clsid}\VERSION            @ = "5.0" <ProgID> @ = ProgID
//   <ProgID>\CLSID                   @ = {clsid}
//   TypeLib\{libid}\5.0              @ = the library's help string
//   TypeLib\{libid}\5.0\FLAGS        @ = "0"
//   TypeLib\{libid}\5.0\HELPDIR      @ = ""
//   TypeLib\{libid}\5.0\<lcid>\<os>  @ = module path
//   Interface\{iid}                  @ = interface name
//   Interface\{iid}\ProxyStubClsid   @ = the type library marshaler
//   Interface\{iid}\ProxyStubClsid32 @ = the type library marshaler
//   Interface\{iid}\TypeLib          @ = {libid}, Version = "5.0"
//
// The friendly name (the default value of the CLSID and ProgID keys) is the
// ProgID: it tells the class apart from any other library's "database".
//
// The differences between the platforms, all deliberate:
// - Windows: the platform's RegisterTypeLib writes the TypeLib and Interface
//   entries from the type library inside the file (`type_library` below),
//   under the library's own locale (409) and "win32" or "win64"; the module
//   adds the language-neutral locale (0) itself, because the type library
//   marshaler of some runtimes (Wine's) looks there when it proxies an
//   interface into another apartment. UnRegisterTypeLib removes what
//   RegisterTypeLib wrote.
// - POSIX: nothing registers type libraries, so the module writes and
//   removes every entry itself; the library is recorded under the neutral
//   locale and "linux" only (the module has no type library resource, the
//   entry names the module for parity).
#ifndef QUINTERA_AUTOMATION_REGISTRATION_H_
#define QUINTERA_AUTOMATION_REGISTRATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quintera/platform/registration_store.h"

namespace quintera::automation {

// The platform a registration is for.
enum class RegistrationTarget : uint8_t {
  kPosix,  // the component module Quintera.so
  kWin32,  // Quintera.dll, x86
  kWin64,  // Quintera.dll, x64
};

struct RegistrationEntries {
  // The type library's and its interfaces' entries. On Windows the
  // platform's RegisterTypeLib writes them (an installer that does not call
  // DllRegisterServer writes them as listed); on POSIX the module does.
  std::vector<platform::RegistryValue> type_library;
  // What the module writes itself on every platform: the classes and their
  // ProgIDs, and on Windows the type library's neutral-locale entry.
  std::vector<platform::RegistryValue> module;
  // What the module removes itself when unregistering, each key with its
  // subkeys, in this order (on Windows the neutral-locale key comes first,
  // so that UnRegisterTypeLib finds the version key empty and removes it).
  std::vector<std::string> module_keys;

  // Every value: type_library, then module.
  std::vector<platform::RegistryValue> All() const;
};

// The entries for registering the module at `module_path` (its full path,
// as the platform writes it) on `target`, one set of values per class of
// the type description in its registration order.
RegistrationEntries RegistrationEntriesFor(RegistrationTarget target,
                                           std::string_view module_path);

// True for a key of the entries that 64-bit Windows keeps once for both
// bitnesses: the ProgIDs and the type library's version key with its FLAGS
// and HELPDIR. False for the keys each bitness has for itself: CLSID\ and
// Interface\ keys (each bitness sees its own registry view of them) and the
// type library's platform entries (...\<lcid>\win32 or win64). A module or
// installer of one bitness removes a shared key only when the other bitness
// of the component is not registered.
bool SharedByBothBitnesses(std::string_view key);

// The library's version as registry keys name it: "5.0".
std::string LibraryVersionText();

// The identity of the type library marshaler, which serves dual interfaces
// described by a registered type library.
inline constexpr std::string_view kTypeLibMarshaler =
    "{00020424-0000-0000-C000-000000000046}";

}  // namespace quintera::automation

#endif  // QUINTERA_AUTOMATION_REGISTRATION_H_
