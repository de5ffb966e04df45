// The folder quintera-regsvr checks for writability before registering.
#include "quintera/automation/tools/store_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StoreFolderTest, FolderOfEachKindOfPath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/x", "/"},  // directly under the root
      {"/registry.ini", "/"},
      {"a/x", "a"},           // one relative folder
      {"registry.ini", "."},  // bare file name
      {"/home/u/.q/registry.ini", "/home/u/.q"},
      {"a/b/registry.ini", "a/b"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quintera::regsvr::Folder(c.path), c.folder) << c.path;
  }
}

// Walking up from a store path reaches the root or "." and stops there:
// the writability check's loop relies on this.
TEST(StoreFolderTest, WalkingUpEndsAtRootOrCurrentFolder) {
  std::string absolute = "/a/b/c";
  for (int i = 0; i < 3; ++i) absolute = quintera::regsvr::Folder(absolute);
  EXPECT_EQ(absolute, "/");
  std::string relative = "a/b/c";
  for (int i = 0; i < 3; ++i) relative = quintera::regsvr::Folder(relative);
  EXPECT_EQ(relative, ".");
}

}  // namespace
