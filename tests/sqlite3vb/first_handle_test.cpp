// In a process of its own, before any other call into the engine library:
// handles count up from 1, connections and statements on one count.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sqlite3vb.h"

namespace {

template <typename F>
F Find(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

TEST(FirstHandleTest, HandlesCountUpFromOne) {
  void* module = dlopen(SQLITE3VB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto open = Find<decltype(&sqlite3_open)>(module, "sqlite3_open");
  auto close = Find<decltype(&sqlite3_close)>(module, "sqlite3_close");
  auto prepare =
      Find<decltype(&sqlite3vb_prepare)>(module, "sqlite3vb_prepare");
  ASSERT_TRUE(open && close && prepare);
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("sqlite3vb-first-" + std::to_string(getpid()) + ".db"))
          .string();
  int32_t first = 0, second = 0, statement = 0;
  ASSERT_EQ(open(path.c_str(), &first), 0);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(prepare(first, "SELECT 1", 8, &statement, nullptr), 0);
  EXPECT_EQ(statement, 2);
  ASSERT_EQ(open(path.c_str(), &second), 0);
  EXPECT_EQ(second, 3);
  close(second);
  close(first);
  std::filesystem::remove(path);
}

}  // namespace
