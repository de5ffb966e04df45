// POSIX implementation of the platform seams.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "quintera/common/no_destructor.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/platform/file_system.h"
#include "quintera/platform/library_loader.h"

namespace quintera::platform {

bool FileExists(StringView path) {
  if (path.find(u'\0') != StringView::npos) {
    RaisePlatformError(PlatformError::kBadFileName);
  }
  struct stat st;
  return ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string OwnModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 ||
      !info.dli_fname) {
    return {};
  }
  // The loader reports the name the module was loaded by, which may be a
  // symlink (an installed library reached through a link in another
  // folder): the folder that counts is the one of the real file at the end
  // of every link. A name without a folder (a program started through the
  // search path) is left alone, so the current directory never stands in
  // for it; should resolving fail (the file since removed), the name as
  // loaded is the best left.
  std::string path = info.dli_fname;
  if (path.find('/') != std::string::npos) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* EngineLibraryFileName() { return "libSQLite3VB.so"; }

void* LoadLibraryAt(const std::string& full_path) {
  return ::dlopen(full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

namespace {

// The private folder of an installed library, beside its file.
constexpr char kPrivateFolder[] = "quintera/";

class PosixLoader final : public LibraryLoader {
 public:
  void* Load(const std::string& file_name) override {
    std::string folder = OwnModuleFolder();
    if (!folder.empty()) {
      if (void* lib = LoadLibraryAt(folder + file_name)) return lib;
      // An installed libquintera keeps the engine in the private folder
      // quintera/ beside its own file (with the component module), out of
      // the linker's search path. That folder belongs to whoever owns the
      // library's own, so it is as trusted as the first place.
      if (void* lib = LoadLibraryAt(folder + kPrivateFolder + file_name)) {
        return lib;
      }
    }
    // The standard search (rpath, LD_LIBRARY_PATH, system folders). A bare
    // file name never means the current directory to dlopen.
    return ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void* Find(void* library, const char* name) override {
    return ::dlsym(library, name);
  }
};

}  // namespace

// Never destroyed: an instance released at exit may still finalize its
// statement or close its connection through the engine after this
// library's static objects are gone.
LibraryLoader& DefaultLoader() {
  static NoDestructor<PosixLoader> loader;
  return *loader;
}

}  // namespace quintera::platform
