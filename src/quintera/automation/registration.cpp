/*
 * Computes, as plain data, the registry keys and values that describe the library for one target;
 * nothing here touches a registry. RegistrationEntriesFor derives them from kLibrary and the
 * module path, and sorts them into type library values, module values and a list of module keys.
 * Which list an entry lands in depends on whether the target is Windows. SharedByBothBitnesses is
 * a separate test on the text of a key.
 */
#include "quintera/automation/registration.h"

#include "quintera/automation/type_description.h"

namespace quintera::automation {

namespace {

// The platform key under a type library's locale.
std::string_view OsKey(RegistrationTarget target) {
  switch (target) {
    case RegistrationTarget::kPosix:
      return "linux";
    case RegistrationTarget::kWin32:
      return "win32";
    case RegistrationTarget::kWin64:
      return "win64";
  }
  // Reached only by a value that is none of the enumerators above.
  return "linux";
}

// Hexadecimal in lower case without leading zeros, built from the last digit forward: 1033 gives
// 9, 0, 4 and so "409". The loop tests at the end so that 0 gives "0", not an empty text.
std::string LcidText(uint32_t lcid) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[lcid % 16]);
    lcid /= 16;
  } while (lcid != 0);
  return text;
}

}  // namespace

// The size checks come first because key.size() - suffix.size() would wrap round for a short key
// and make substr throw. The prefixes include the backslash, so a ProgID's own "\CLSID" subkey
// still counts as shared.
bool SharedByBothBitnesses(std::string_view key) {
  auto starts = [key](std::string_view prefix) {
    return key.size() >= prefix.size() &&
           SameName(key.substr(0, prefix.size()), prefix);
  };
  auto ends = [key](std::string_view suffix) {
    return key.size() >= suffix.size() &&
           SameName(key.substr(key.size() - suffix.size()), suffix);
  };
  return !starts("CLSID\\") && !starts("Interface\\") && !ends("\\win32") &&
         !ends("\\win64");
}

std::string LibraryVersionText() {
  return std::to_string(kLibrary.major_version) + "." +
         std::to_string(kLibrary.minor_version);
}

// Returns a copy, type library values before module values.
std::vector<platform::RegistryValue> RegistrationEntries::All() const {
  std::vector<platform::RegistryValue> all = type_library;
  all.insert(all.end(), module.begin(), module.end());
  return all;
}

RegistrationEntries RegistrationEntriesFor(RegistrationTarget target,
                                           std::string_view module_path) {
  const bool windows = target != RegistrationTarget::kPosix;
  const std::string path(module_path);
  const std::string libid = GuidText(kLibrary.libid);
  const std::string version = LibraryVersionText();
  const std::string os(OsKey(target));
  const std::string marshaler(kTypeLibMarshaler);
  const std::string tlb = "TypeLib\\" + libid + "\\" + version;
  const std::string neutral = tlb + "\\0";

  RegistrationEntries r;
  auto& lib = r.type_library;
  lib.push_back({tlb, "", std::string(kLibrary.help_string)});
  lib.push_back({tlb + "\\FLAGS", "", "0"});
  lib.push_back({tlb + "\\HELPDIR", "", ""});
  if (windows) {
    // RegisterTypeLib records the library under its own locale.
    lib.push_back({tlb + "\\" + LcidText(kLibrary.lcid) + "\\" + os, "", path});
  } else {
    // Names the whole library key, above the version, whereas Windows lists only the neutral
    // locale's key below.
    r.module_keys.push_back("TypeLib\\" + libid);
  }
  // The neutral locale: the module's own entry on Windows.
  (windows ? r.module : lib).push_back({neutral + "\\" + os, "", path});
  if (windows) r.module_keys.push_back(neutral);

  for (const ClassDesc& c : kLibrary.classes) {
    const std::string clsid = GuidText(c.clsid);
    const std::string key = "CLSID\\" + clsid;
    const std::string prog_id(c.prog_id);
    auto& m = r.module;
    m.push_back({key, "", prog_id});
    m.push_back({key + "\\InprocServer32", "", path});
    m.push_back({key + "\\InprocServer32", "ThreadingModel",
                 std::string(kLibrary.threading_model)});
    m.push_back({key + "\\ProgID", "", prog_id});
    m.push_back({key + "\\TypeLib", "", libid});
    m.push_back({key + "\\VERSION", "", version});
    m.push_back({prog_id, "", prog_id});
    m.push_back({prog_id + "\\CLSID", "", clsid});
    r.module_keys.push_back(key);
    r.module_keys.push_back(prog_id);

    // Dereferenced unchecked: each class in kLibrary needs a default interface.
    const InterfaceDesc& iface = *c.default_interface;
    const std::string ikey = "Interface\\" + GuidText(iface.iid);
    lib.push_back({ikey, "", std::string(iface.name)});
    lib.push_back({ikey + "\\ProxyStubClsid", "", marshaler});
    lib.push_back({ikey + "\\ProxyStubClsid32", "", marshaler});
    lib.push_back({ikey + "\\TypeLib", "", libid});
    lib.push_back({ikey + "\\TypeLib", "Version", version});
    // On Windows the interface keys stay out of module_keys, though their values are still in
    // type_library.
    if (!windows) r.module_keys.push_back(ikey);
  }
  return r;
}

}  // namespace quintera::automation
