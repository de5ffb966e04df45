// The library-loading seam: find a library by file name and a function in it
// by exported name.
#ifndef QUINTERA_PLATFORM_LIBRARY_LOADER_H_
#define QUINTERA_PLATFORM_LIBRARY_LOADER_H_

#include <string>

#include "quintera/common/types.h"

namespace quintera::platform {

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;

  // Loads `file_name` (no folder) and returns an opaque handle, or null when
  // it cannot be found. A library already loaded is returned again.
  virtual void* Load(const std::string& file_name) = 0;

  // The address of `name` in `library`, or null.
  virtual void* Find(void* library, const char* name) = 0;
};

// The process-wide loader: searches the folder of the module that holds this
// code first (on POSIX then its private subfolder quintera/, where an
// installed libquintera keeps the engine), then the platform's standard
// search; never the current directory.
LibraryLoader& DefaultLoader();

// The engine library's file name on this platform ("SQLite3VB.dll",
// "libSQLite3VB.so").
const char* EngineLibraryFileName();

// The folder of the module (shared library or executable) that holds this
// code, ending in a separator: the folder of its real file, whatever chain
// of symbolic links it was loaded through.
std::string OwnModuleFolder();

// Loads `full_path` exactly (used by tests and the default loader), or null.
void* LoadLibraryAt(const std::string& full_path);

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_LIBRARY_LOADER_H_
