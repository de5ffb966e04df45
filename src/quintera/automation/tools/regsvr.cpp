// quintera-regsvr: registers a component module in the registration store
// (its DllRegisterServer), or removes its registration with /u
// (DllUnregisterServer), and says what it did.
//
//   quintera-regsvr [/u | -u] [--system] MODULE
//
// The per-user store is the default ($QUINTERA_REGISTRY when set);
// --system writes the system-wide store that every user reads beneath their
// own. Every check comes before the module's entry point runs, so bad input
// (a missing file, a library that is no component module, a store that
// cannot be written) changes nothing; it gives a message on stderr and exit
// status 1 (2 for a wrong command line).
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quintera/automation/tools/store_folder.h"
#include "quintera/platform/registration_store.h"

namespace {

constexpr char kUsage[] =
    "usage: quintera-regsvr [/u | -u] [--system] MODULE\n"
    "  Registers the component module MODULE in the registration store\n"
    "  (calls its DllRegisterServer); with /u removes its registration\n"
    "  (DllUnregisterServer).\n"
    "  --system  the system-wide store, read by every user beneath their\n"
    "            own; without it the per-user store.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "quintera-regsvr: %s\n", message.c_str());
  return 1;
}

using quintera::regsvr::Folder;

// Empty when the store file at `path` can be replaced (the store writes a
// temporary file beside it and renames it over), or created together with
// its missing folders; else the reason why not.
std::string WhyNotWritable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), W_OK) != 0 ||
        ::access(Folder(path).c_str(), W_OK | X_OK) != 0) {
      return std::strerror(errno);
    }
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  // The nearest folder that exists must let us create what is missing.
  std::string folder = Folder(path);
  while (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return folder + ": " + std::strerror(errno);
    if (folder == "/" || folder == ".") break;
    folder = Folder(folder);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return folder + ": " + std::strerror(errno);
  }
  return {};
}

// Creates the missing folders of `file` with exactly `mode`, adding each
// one made to `made` (outermost first).
bool MakeFolders(const std::string& file, mode_t mode,
                 std::vector<std::string>& made) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), mode) == 0) {
      made.push_back(folder);
      ::chmod(folder.c_str(), mode);  // whatever the umask took away
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

void RemoveFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool system_wide = false;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "/u" || arg == "-u" || arg == "--unregister") {
      unregister = true;
    } else if (arg == "--system") {
      system_wide = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.starts_with("-") || !module.empty()) {
      std::fprintf(stderr, "quintera-regsvr: unexpected argument %s\n%s",
                   argv[i], kUsage);
      return 2;
    } else {
      module = arg;
    }
  }
  if (module.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // The module by its full path: dlopen would search the library path for a
  // bare name, and the store records the path the module reports.
  char resolved[PATH_MAX];
  if (!::realpath(module.c_str(), resolved)) {
    return Fail(module + ": " + std::strerror(errno));
  }
  struct stat st;
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(module + ": not a regular file");
  }
  const std::string path = resolved;

  std::string store;
  if (system_wide) {
    store = quintera::platform::SystemRegistrationStorePath();
  } else {
    store = quintera::platform::RegistrationStorePath();
    if (store.empty()) {
      return Fail("no per-user registration store: HOME is not set");
    }
  }

  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return Fail(path + " cannot be loaded: " + (why ? why : "unknown error"));
  }
  const char* kEntryPoints[] = {"DllRegisterServer", "DllUnregisterServer",
                                "DllGetClassObject", "DllCanUnloadNow"};
  for (const char* name : kEntryPoints) {
    if (!::dlsym(library, name)) {
      return Fail(path + " is not a component module: it has no entry point " +
                  name);
    }
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using EntryFn = int32_t (*)();
  auto call = reinterpret_cast<EntryFn>(::dlsym(library, entry));

  if (unregister && ::access(store.c_str(), F_OK) != 0 && errno == ENOENT) {
    std::printf("quintera-regsvr: %s was not registered: %s does not exist\n",
                path.c_str(), store.c_str());
    return 0;
  }
  if (std::string why = WhyNotWritable(store); !why.empty()) {
    return Fail("cannot write the registration store " + store + ": " + why);
  }
  std::vector<std::string> made;
  if (system_wide) {
    // Every user reads the system-wide store: its folders are public.
    if (!MakeFolders(store, 0755, made)) {
      std::string why = std::strerror(errno);
      RemoveFolders(made);
      return Fail("cannot create the folder of " + store + ": " + why);
    }
    // The module writes where the store override points.
    ::setenv("QUINTERA_REGISTRY", store.c_str(), 1);
  }
  int32_t status = call();
  if (status < 0) {
    RemoveFolders(made);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(status));
    return Fail(std::string(entry) + " of " + path + " failed with " + code +
                "; the store " + store + " is unchanged");
  }
  // Readable by every user whatever the umask of the caller was.
  if (system_wide) ::chmod(store.c_str(), 0644);
  std::printf("quintera-regsvr: %s %s %s %s\n",
              unregister ? "unregistered" : "registered", path.c_str(),
              unregister ? "from" : "in", store.c_str());
  return 0;
}
