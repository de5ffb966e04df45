// A fresh folder per test, removed afterwards. Tests never write in the
// working directory.
#ifndef QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_
#define QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "quintera/common/text.h"
#include "quintera/common/types.h"

namespace quintera::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("QUINTERA_TEST_TMP");
    std::filesystem::path root = base ? std::filesystem::path(base)
                                      : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::random_device random;
    do {
      path_ = root / ("qt-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the system's text, ending in a separator.
  String Folder() const { return path_.u16string() + u"/"; }
  std::filesystem::path File(StringView name) const {
    return path_ / std::filesystem::path(String(name));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_
