#include "quintera/platform/object_creation.h"

#include <cstring>

#include "quintera/platform/library_loader.h"
#include "quintera/platform/registration_store.h"

namespace quintera::platform {

namespace {

// A class identity in the platform's 16-byte layout.
struct RawGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

bool ParseGuidText(std::string_view text, RawGuid& g) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_here != (text[i] == '-')) return false;
    if (!dash_here) digits += text[i];
  }
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) {
    unsigned v = 0;
    for (char c : digits.substr(2 * i, 2)) {
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = unsigned(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = unsigned(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = unsigned(c - 'A' + 10);
      } else {
        return false;
      }
      v = v * 16 + d;
    }
    bytes[i] = uint8_t(v);
  }
  // The text reads Data1..Data3 most significant byte first.
  g.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
            uint32_t(bytes[2]) << 8 | bytes[3];
  g.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  g.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.data4, bytes + 8, 8);
  return true;
}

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
  RawGuid clsid;
  // A bare file name would make the loader search; only a path names the
  // registered file itself.
  if (!found || !ParseGuidText(found->clsid, clsid) ||
      found->module_path.find_first_of("/\\") == std::string::npos) {
    return kClassNotRegistered;
  }
  // Only the recorded full path: never a search, so no other file of the
  // same name can stand in for the registered one.
  void* module = LoadLibraryAt(found->module_path);
  if (!module) return kClassNotRegistered;
  auto get = reinterpret_cast<GetClassObjectFn>(
      DefaultLoader().Find(module, "DllGetClassObject"));
  if (!get) return kClassNotRegistered;
  return get(&clsid, iid, out);
}

}  // namespace quintera::platform
