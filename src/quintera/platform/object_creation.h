// Creating a registered class by programmatic identifier
// ("Quintera.database"): the part the platform does before the component's
// own class object takes over.
#ifndef QUINTERA_PLATFORM_OBJECT_CREATION_H_
#define QUINTERA_PLATFORM_OBJECT_CREATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quintera::platform {

// REGDB_E_CLASSNOTREG: no class registered under the identifier, its
// module is not recorded by a full path, or it cannot be loaded or lacks
// DllGetClassObject.
inline constexpr int32_t kClassNotRegistered = int32_t(0x80040154);

struct RegisteredClass {
  std::string clsid;        // "{XXXXXXXX-...}"
  std::string module_path;  // the in-process server's full path
  std::string threading_model;
};

// What the registration store holds for `prog_id` (letter case ignored):
// the class identity under "<prog_id>\CLSID" and the module under
// "CLSID\<clsid>\InprocServer32". Nothing when either is missing.
std::optional<RegisteredClass> FindRegisteredClass(std::string_view prog_id);

// Looks `prog_id` up, loads the registered module by its full path with the
// platform loader (the module stays loaded for the life of the process),
// and calls its DllGetClassObject with the class identity and `iid` (a
// 16-byte interface identity in the platform's layout). Returns that call's
// status with *out as it wrote it, or kClassNotRegistered with *out null.
// REQUIRES: iid and out are not null.
int32_t GetClassObjectByProgId(std::string_view prog_id, const void* iid,
                               void** out);

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_OBJECT_CREATION_H_
