#include "quintera/platform/object_creation.h"

#include "quintera/common/guid.h"
#include "quintera/platform/library_loader.h"
#include "quintera/platform/registration_store.h"

namespace quintera::platform {

namespace {

using GetClassObjectFn = int32_t (*)(const void* clsid, const void* iid,
                                     void** out);

}  // namespace

std::optional<RegisteredClass> FindRegisteredClass(std::string_view prog_id) {
  if (prog_id.empty()) return std::nullopt;
  std::optional<std::string> clsid =
      ReadRegistryValue(std::string(prog_id) + "\\CLSID", "");
  if (!clsid) return std::nullopt;
  std::string server = "CLSID\\" + *clsid + "\\InprocServer32";
  std::optional<std::string> module = ReadRegistryValue(server, "");
  if (!module || module->empty()) return std::nullopt;
  return RegisteredClass{
      *clsid, *module,
      ReadRegistryValue(server, "ThreadingModel").value_or(std::string())};
}

int32_t GetClassObjectByProgId(std::string_view prog_id, const void* iid,
                               void** out) {
  *out = nullptr;
  std::optional<RegisteredClass> found = FindRegisteredClass(prog_id);
  std::optional<Guid> clsid;
  if (found) clsid = GuidFromText(found->clsid);
  // A bare file name would make the loader search, and a relative path
  // would name a file in whatever folder this process runs in: only a full
  // path names the registered file itself.
  if (!clsid || !IsFullPath(found->module_path)) {
    return kClassNotRegistered;
  }
  // Only the recorded full path: never a search, so no other file of the
  // same name can stand in for the registered one.
  void* module = LoadLibraryAt(found->module_path);
  if (!module) return kClassNotRegistered;
  auto get = reinterpret_cast<GetClassObjectFn>(
      DefaultLoader().Find(module, "DllGetClassObject"));
  if (!get) return kClassNotRegistered;
  return get(&*clsid, iid, out);
}

}  // namespace quintera::platform
