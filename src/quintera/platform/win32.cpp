// Windows implementation of the platform seams.
#include <string>
#include <vector>

#include "quintera/common/no_destructor.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/platform/file_system.h"
#include "quintera/platform/library_loader.h"
#include "quintera/platform/registration_store.h"
#include "quintera/platform/windows_api.h"

namespace quintera::platform {

namespace {

// wchar_t is a UTF-16 code unit on Windows, so a String is a wide string
// already.
std::wstring Wide(StringView text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring WideFromUtf8(std::string_view text) {
  return Wide(Utf8ToUtf16(text));
}

std::string Utf8FromWide(const std::wstring& text) {
  return Utf16ToUtf8(
      StringView(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// A failed load must not put up a "missing DLL" dialog box in a host
// process; the caller turns null into an error of its own.
class QuietErrors {
 public:
  QuietErrors() {
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                         &previous_);
  }
  ~QuietErrors() { ::SetThreadErrorMode(previous_, nullptr); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

// The full file name of `module` (null: the executable), long paths
// included; empty when the system cannot say.
std::wstring ModuleFileName(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buffer.data(),
                                   static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    // Truncated: the result filled the whole buffer.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring FolderOf(const std::wstring& file) {
  size_t sep = file.find_last_of(L"\\/");
  return sep == std::wstring::npos ? std::wstring() : file.substr(0, sep + 1);
}

// LOAD_LIBRARY_SEARCH_DEFAULT_DIRS is understood where AddDllDirectory
// exists (Windows 8, Windows 7 with KB2533623, Wine); that is the
// documented test for it.
bool HasSearchFlags() {
  static const bool has = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel && ::GetProcAddress(kernel, "AddDllDirectory") != nullptr;
  }();
  return has;
}

// LOAD_WITH_ALTERED_SEARCH_PATH wants backslashes: with forward slashes
// its choice of folder for the library's own imports is undefined.
void* LoadFullPath(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  QuietErrors quiet;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Without the search flags, the standard search minus the current
// directory, done by hand: the executable's folder, the system folder, the
// Windows folder, then the absolute folders of PATH.
void* LoadFromStandardFolders(const std::wstring& name) {
  std::wstring folders[3];
  folders[0] = FolderOf(ModuleFileName(nullptr));
  wchar_t buffer[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[1] = std::wstring(buffer, n) + L"\\";
  n = ::GetWindowsDirectoryW(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[2] = std::wstring(buffer, n) + L"\\";
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    if (void* lib = LoadFullPath(folder + name)) return lib;
  }
  DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return nullptr;
  std::wstring path(size, L'\0');
  size = ::GetEnvironmentVariableW(L"PATH", path.data(), size);
  path.resize(size);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    // Only absolute entries ("C:\..." or "\\server\..."): a relative entry
    // or "." would mean the current directory.
    bool absolute =
        (folder.size() >= 3 && folder[1] == L':' &&
         (folder[2] == L'\\' || folder[2] == L'/')) ||
        (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
    if (!absolute) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    if (void* lib = LoadFullPath(folder + name)) return lib;
  }
  return nullptr;
}

// The module that holds `address`, without taking a reference on it.
HMODULE ModuleOf(const void* address) {
  // Wine answers a null address with the executable.
  if (!address) return nullptr;
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

class Win32Loader final : public LibraryLoader {
 public:
  void* Load(const std::string& file_name) override {
    std::string folder = OwnModuleFolder();
    if (!folder.empty()) {
      if (void* lib = LoadLibraryAt(folder + file_name)) return lib;
    }
    std::wstring name = WideFromUtf8(file_name);
    if (HasSearchFlags()) {
      // The application folder, System32 and folders added with
      // AddDllDirectory; never the current directory or PATH.
      QuietErrors quiet;
      return ::LoadLibraryExW(name.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    return LoadFromStandardFolders(name);
  }

  void* Find(void* library, const char* name) override {
    return reinterpret_cast<void*>(
        ::GetProcAddress(static_cast<HMODULE>(library), name));
  }
};

}  // namespace

bool FileExists(StringView path) {
  if (path.find(u'\0') != StringView::npos) {
    RaisePlatformError(PlatformError::kBadFileName);
  }
  // The exact name: GetFileAttributesW takes no wildcards, so a '*' or '?'
  // can only match a file of that very name (none can exist on Windows).
  DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // What a default-mode directory listing leaves out, and what is no file.
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  return (attributes & kNotAFile) == 0;
}

std::string OwnModuleFolder() {
  HMODULE module = ModuleOf(reinterpret_cast<const void*>(&OwnModuleFolder));
  if (!module) return {};
  return Utf8FromWide(FolderOf(ModuleFileName(module)));
}

const char* EngineLibraryFileName() { return "SQLite3VB.dll"; }

void* LoadLibraryAt(const std::string& full_path) {
  return LoadFullPath(WideFromUtf8(full_path));
}

// Never destroyed, as on POSIX: an instance released late still reaches
// the engine.
LibraryLoader& DefaultLoader() {
  static NoDestructor<Win32Loader> loader;
  return *loader;
}

// The registration store is the registry under HKEY_CLASSES_ROOT, where the
// platform's object creation looks. (Wine's object creation does not see
// per-user HKEY_CURRENT_USER\Software\Classes entries.)
std::string RegistrationStorePath() { return "HKEY_CLASSES_ROOT"; }

bool WriteRegistryValues(std::span<const RegistryValue> values) {
  // Keys this call creates; removed again when a later write fails, so a
  // failed registration leaves no half of itself behind.
  std::vector<std::wstring> created;
  auto undo = [&created] {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      ::RegDeleteTreeW(HKEY_CLASSES_ROOT, it->c_str());
    }
    return false;
  };
  for (const RegistryValue& v : values) {
    if (v.key.empty() || v.key.front() == '\\') return undo();
    std::wstring key = WideFromUtf8(v.key);
    std::wstring name = WideFromUtf8(v.name);
    std::wstring value = WideFromUtf8(v.value);
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &handle,
                          &disposition) != ERROR_SUCCESS) {
      return undo();
    }
    if (disposition == REG_CREATED_NEW_KEY) created.push_back(key);
    LONG status = ::RegSetValueExW(
        handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return undo();
  }
  return true;
}

bool RemoveRegistryKeys(std::span<const std::string> keys) {
  bool ok = true;
  for (const std::string& k : keys) {
    // An empty key would name the whole of HKEY_CLASSES_ROOT.
    if (k.empty() || k.front() == '\\') {
      ok = false;
      continue;
    }
    LONG status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, WideFromUtf8(k).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) ok = false;
  }
  return ok;
}

std::optional<std::string> ReadRegistryValue(std::string_view key,
                                             std::string_view name) {
  if (key.empty()) return std::nullopt;
  std::wstring wkey = WideFromUtf8(key);
  std::wstring wname = WideFromUtf8(name);
  const wchar_t* value_name = wname.empty() ? nullptr : wname.c_str();
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, wkey.c_str(), value_name,
                       RRF_RT_REG_SZ, nullptr, nullptr,
                       &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LONG status = ::RegGetValueW(HKEY_CLASSES_ROOT, wkey.c_str(), value_name,
                                 RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
    // Grown between the two calls: ask again.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    return Utf8FromWide(buffer);
  }
  return std::nullopt;
}

std::string ModuleFileOf(const void* address) {
  HMODULE module = ModuleOf(address);
  if (!module) return {};
  return Utf8FromWide(ModuleFileName(module));
}

}  // namespace quintera::platform
