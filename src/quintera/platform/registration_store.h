// The registration store: where a component module records its classes so
// that clients can find it by class identity or programmatic identifier.
//
// Keys are paths with '\' separators, named as in the Windows registry
// under Software\Classes ("CLSID\{...}\InprocServer32" or
// "Quintera.database\CLSID"); each key holds named text values, the empty name
// being the key's default value. Key names compare ASCII-case-insensitively,
// value names too.
//
// POSIX: two text files in layers. The per-user store,
// ${XDG_DATA_HOME:-$HOME/.local/share}/quintera/registry.ini, is the one
// that registration writes; the system-wide store, $QUINTERA_SYSTEM_REGISTRY
// when set and not empty, else the path fixed at build time
// (/etc/quintera/registry.ini by default), holds what an administrator or a
// package registered for every user. A read takes a key from the per-user
// store when it holds that key, else from the system-wide one, so a user's
// own registration overrides the system's. $QUINTERA_REGISTRY, when set and
// not empty, names the one store used for reading and writing, without a
// second layer (tests point it into their own folder; the registration
// command points it at the system-wide store to write there). Their form:
//   [CLSID\{0BE9E89A-...}\InprocServer32]
//   @=/full/path/Quintera.so
//   ThreadingModel=Apartment
// ("@" stands for the default value.) An update rewrites the file through a
// temporary file and a rename, so a reader never sees half of one; updates
// take a lock on "<store>.lock" beside it, so two at once (processes or
// threads) run in turn and keep each other's keys. A module is recorded and
// loaded by its full path only.
// Windows: the same keys under HKEY_CLASSES_ROOT, kept by win32.cpp (the
// COM runtime looks for classes there; the POSIX store is not compiled).
#ifndef QUINTERA_PLATFORM_REGISTRATION_STORE_H_
#define QUINTERA_PLATFORM_REGISTRATION_STORE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quintera::platform {

struct RegistryValue {
  std::string key;
  std::string name;  // "" for the key's default value
  std::string value;
};

// The full path of the store file that registration writes (it need not
// exist yet): $QUINTERA_REGISTRY, else the per-user store; "" when neither
// the override, XDG_DATA_HOME nor HOME is set.
std::string RegistrationStorePath();

// The full path of the system-wide store, whether or not it exists:
// $QUINTERA_SYSTEM_REGISTRY when set and not empty, else the build's
// default. Reads consult it only when $QUINTERA_REGISTRY is not set.
std::string SystemRegistrationStorePath();

// Whether `path` is a full path (it starts at the root folder).
bool IsFullPath(std::string_view path);

// Adds or replaces every value in `values` in one update. Returns false,
// changing nothing, when the store cannot be read or written, when a
// key, name or value holds a line break, a key holds ']' or a name holds
// '=' (the file could not give them back), or when the default value of an
// "...\InprocServer32" key (a module's file) is not a full path.
bool WriteRegistryValues(std::span<const RegistryValue> values);

// Removes each key in `keys` together with its subkeys and their values,
// in one update; absent keys are no fault. Returns false, changing nothing,
// when the store cannot be read or written.
bool RemoveRegistryKeys(std::span<const std::string> keys);

// The value `name` of `key`, or nothing when the key or the value does not
// exist: from the per-user store when it holds `key`, else from the
// system-wide store (only the $QUINTERA_REGISTRY store when that is set).
std::optional<std::string> ReadRegistryValue(std::string_view key,
                                             std::string_view name);

// The full path (symbolic links resolved) of the loaded module (shared
// library or executable) that holds `address`, or "" when unknown.
std::string ModuleFileOf(const void* address);

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_REGISTRATION_STORE_H_
