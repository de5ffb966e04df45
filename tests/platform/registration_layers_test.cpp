// The two layers of the POSIX registration store: a per-user store over a
// system-wide one. Each case runs in a process of its own, so it sets the
// environment freely.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "quintera/platform/object_creation.h"
#include "quintera/platform/registration_store.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A per-user store under XDG_DATA_HOME and a system-wide one named by
// QUINTERA_SYSTEM_REGISTRY, both in a fresh folder, with no override.
class RegistrationLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUINTERA_REGISTRY");
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ::setenv("QUINTERA_SYSTEM_REGISTRY", system_.c_str(), 1);
  }

  testing::TempDir dir_;
  const std::filesystem::path user_ =
      dir_.path() / "data" / "quintera" / "registry.ini";
  const std::filesystem::path system_ = dir_.path() / "etc" / "registry.ini";
};

TEST_F(RegistrationLayersTest, PathsOfBothLayers) {
  EXPECT_EQ(platform::RegistrationStorePath(), user_.string());
  EXPECT_EQ(platform::SystemRegistrationStorePath(), system_.string());
  ::unsetenv("QUINTERA_SYSTEM_REGISTRY");
  EXPECT_EQ(platform::SystemRegistrationStorePath(),
            QUINTERA_SYSTEM_REGISTRY_PATH);
}

// A key the user store holds answers from there, all of its values (a value
// it lacks is absent even when the system store has one); a key it lacks
// answers from the system store; writes and removals touch the user store
// only.
TEST_F(RegistrationLayersTest, UserKeysOverrideSystemKeys) {
  const std::string system_text =
      "[Shared]\n@=system\nOnlySystem=s\n[SystemOnly]\n@=from-system\n";
  WriteFile(system_, system_text);
  WriteFile(user_, "[shared]\n@=user\n");

  EXPECT_EQ(platform::ReadRegistryValue("Shared", ""), "user");
  EXPECT_EQ(platform::ReadRegistryValue("Shared", "OnlySystem"), std::nullopt);
  EXPECT_EQ(platform::ReadRegistryValue("systemonly", ""), "from-system");
  EXPECT_EQ(platform::ReadRegistryValue("Absent", ""), std::nullopt);

  const platform::RegistryValue values[] = {{"SystemOnly", "", "mine"}};
  ASSERT_TRUE(platform::WriteRegistryValues(values));
  EXPECT_EQ(platform::ReadRegistryValue("SystemOnly", ""), "mine");
  const std::string keys[] = {"SystemOnly", "Shared"};
  ASSERT_TRUE(platform::RemoveRegistryKeys(keys));
  // Removed from the user store, the system's keys show through again.
  EXPECT_EQ(platform::ReadRegistryValue("SystemOnly", ""), "from-system");
  EXPECT_EQ(platform::ReadRegistryValue("Shared", "OnlySystem"), "s");
  EXPECT_EQ(ReadFile(system_), system_text);
}

// A class registered for every user is found by ProgID; a user's own
// registration of it wins.
TEST_F(RegistrationLayersTest, ClassesRegisteredSystemWideAreFound) {
  WriteFile(system_,
            "[Quintera.database\\CLSID]\n@={0BE9E89A-ED96-4E72-B4A6-"
            "3A1AAD4116DB}\n[CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}"
            "\\InprocServer32]\n@=/usr/lib/quintera/Quintera.so\n"
            "ThreadingModel=Apartment\n");
  auto found = platform::FindRegisteredClass("quintera.DATABASE");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->module_path, "/usr/lib/quintera/Quintera.so");
  EXPECT_EQ(found->threading_model, "Apartment");

  const platform::RegistryValue mine[] = {
      {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\InprocServer32", "",
       "/home/me/Quintera.so"}};
  ASSERT_TRUE(platform::WriteRegistryValues(mine));
  found = platform::FindRegisteredClass("Quintera.database");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->module_path, "/home/me/Quintera.so");
  EXPECT_EQ(found->threading_model, "");
}

// QUINTERA_REGISTRY names the only store: the system-wide one is not read.
TEST_F(RegistrationLayersTest, OverrideStoreHidesTheSystemStore) {
  WriteFile(system_, "[SystemOnly]\n@=from-system\n");
  const std::filesystem::path own = dir_.path() / "own.ini";
  ::setenv("QUINTERA_REGISTRY", own.c_str(), 1);
  EXPECT_EQ(platform::RegistrationStorePath(), own.string());
  EXPECT_EQ(platform::ReadRegistryValue("SystemOnly", ""), std::nullopt);
  WriteFile(own, "[SystemOnly]\n@=own\n");
  EXPECT_EQ(platform::ReadRegistryValue("SystemOnly", ""), "own");
}

}  // namespace
}  // namespace quintera
