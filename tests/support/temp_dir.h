// A fresh folder per test, removed afterwards. Tests never write in the
// working directory.
#ifndef QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_
#define QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "common/types.h"

namespace quintera::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("QUINTERA_TEST_TMP");
    std::filesystem::path root = base ? std::filesystem::path(base)
                                      : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string tmpl = (root / "qt-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the system's text, ending in a separator.
  String Folder() const { return Utf8ToUtf16(path_.string() + "/"); }
  std::filesystem::path File(StringView name) const {
    return path_ / std::filesystem::u8path(Utf16ToUtf8(name));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_TEMP_DIR_H_
