// A library loader that looks for the engine in one folder only, so a test
// can point the binding at a missing or scripted engine library.
#ifndef QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_
#define QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_

#include <memory>
#include <string>

#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"

namespace quintera::testing {

class FolderLoader : public platform::LibraryLoader {
 public:
  explicit FolderLoader(std::string folder) : folder_(std::move(folder)) {}
  void* Load(const std::string& file_name) override {
    return platform::LoadLibraryAt(folder_ + file_name);
  }
  void* Find(void* library, const char* name) override {
    return platform::DefaultLoader().Find(library, name);
  }

 private:
  std::string folder_;
};

// Binds the engine through a FolderLoader for the life of the object; the
// binding starts afresh at both ends, so the cases before and after bind
// through the default loader again.
class ScopedEngineFolder {
 public:
  explicit ScopedEngineFolder(std::string folder) : loader_(std::move(folder)) {
    SetEngineLoader(&loader_);
  }
  ~ScopedEngineFolder() { SetEngineLoader(nullptr); }
  ScopedEngineFolder(const ScopedEngineFolder&) = delete;
  ScopedEngineFolder& operator=(const ScopedEngineFolder&) = delete;

 private:
  FolderLoader loader_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_
