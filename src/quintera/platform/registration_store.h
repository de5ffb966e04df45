// The registration store: where a component module records its classes so
// that clients can find it by class identity or programmatic identifier.
//
// Keys are paths with '\' separators, named as in the Windows registry
// under Software\Classes ("CLSID\{...}\InprocServer32" or
// "Quintera.database\CLSID"); each key holds named text values, the empty name
// being the key's default value. Key names compare ASCII-case-insensitively,
// value names too.
//
// POSIX: one per-user text file, $QUINTERA_REGISTRY when that variable is
// set and not empty (tests point it into their own folder), else
// ${XDG_DATA_HOME:-$HOME/.local/share}/quintera/registry.ini. Its form:
//   [CLSID\{0BE9E89A-...}\InprocServer32]
//   @=/full/path/Quintera.so
//   ThreadingModel=Apartment
// ("@" stands for the default value.) An update rewrites the file through a
// temporary file and a rename, so a reader never sees half of one.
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

// The full path of the store file (it need not exist yet); "" when neither
// the override, XDG_DATA_HOME nor HOME is set.
std::string RegistrationStorePath();

// Adds or replaces every value in `values` in one update. Returns false,
// changing nothing, when the store cannot be read or written, or when a
// key, name or value holds a line break, a key holds ']' or a name holds
// '=' (the file could not give them back).
bool WriteRegistryValues(std::span<const RegistryValue> values);

// Removes each key in `keys` together with its subkeys and their values,
// in one update; absent keys are no fault. Returns false, changing nothing,
// when the store cannot be read or written.
bool RemoveRegistryKeys(std::span<const std::string> keys);

// The value `name` of `key`, or nothing when the store, the key or the
// value does not exist.
std::optional<std::string> ReadRegistryValue(std::string_view key,
                                             std::string_view name);

// The full path (symbolic links resolved) of the loaded module (shared
// library or executable) that holds `address`, or "" when unknown.
std::string ModuleFileOf(const void* address);

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_REGISTRATION_STORE_H_
