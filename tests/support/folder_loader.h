// A library loader that looks for the engine in one folder only, so a test
// can point the binding at a missing or scripted engine library.
#ifndef QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_
#define QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_

#include <memory>
#include <string>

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

// Installs a FolderLoader for the life of the object.
class ScopedEngineFolder {
 public:
  explicit ScopedEngineFolder(std::string folder) : loader_(std::move(folder)) {
    platform::SetLoader(&loader_);
  }
  ~ScopedEngineFolder() { platform::SetLoader(nullptr); }

 private:
  FolderLoader loader_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_FOLDER_LOADER_H_
