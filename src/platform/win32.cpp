// Windows implementation of the platform seams.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "common/platform_errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "platform/library_loader.h"

namespace quintera::platform {

namespace {

// wchar_t is a UTF-16 code unit on Windows, so a String is a wide string
// already.
std::wstring Wide(StringView text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring WideFromUtf8(const std::string& text) {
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
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnModuleFolder),
                            &module)) {
    return {};
  }
  return Utf8FromWide(FolderOf(ModuleFileName(module)));
}

void* LoadLibraryAt(const std::string& full_path) {
  return LoadFullPath(WideFromUtf8(full_path));
}

LibraryLoader& DefaultLoader() {
  static Win32Loader loader;
  return loader;
}

}  // namespace quintera::platform
