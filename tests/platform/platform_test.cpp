#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quintera/common/text.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/file_system.h"
#include "quintera/platform/library_loader.h"
#include "quintera/platform/object_creation.h"
#include "quintera/platform/thread_slot.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "quintera/platform/registration_store.h"
#endif

namespace quintera {
namespace {

namespace fs = std::filesystem;
using platform::FileExists;

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Touch(dir_.File(u"data.db"));
    Touch(dir_.File(u"d\u00e9j\u00e0 \u4e2d.db"));
    fs::create_directory(dir_.File(u"folder.db"));
  }
  String Path(StringView name) const { return dir_.Folder() + String(name); }
  testing::TempDir dir_;
};

TEST_F(FileExistsTest, FindsRegularFilesOnlyAndByExactName) {
  const struct {
    const char16_t* name;
    bool found;
  } kCases[] = {
      {u"data.db", true},
      {u"d\u00e9j\u00e0 \u4e2d.db", true},  // non-Latin names round-trip
      {u"folder.db", false},                // a directory is no file
      {u"missing.db", false},
      {u"", false},         // the folder itself
      {u"dat*.db", false},  // wildcards match nothing
      {u"data.d?", false},
      {u"*", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FileExists(Path(c.name)), c.found) << testing::U8(c.name);
  }
}

TEST_F(FileExistsTest, EmbeddedNulIsABadFileName) {
  // Cut at the NUL the path would name data.db: it must not be found that
  // way, nor reported as missing.
  String path = Path(u"data.db");
  path.push_back(u'\0');
  path += u"x";
  EXPECT_EQ(testing::Outcome([&] { FileExists(path); }), testing::kBadFileName);
}

#ifdef _WIN32
// A default-mode directory listing leaves hidden and system files out.
TEST_F(FileExistsTest, HiddenAndSystemFilesAreNotFound) {
  const struct {
    const char16_t* name;
    DWORD attributes;
    bool found;
  } kCases[] = {
      {u"hidden.db", FILE_ATTRIBUTE_HIDDEN, false},
      {u"system.db", FILE_ATTRIBUTE_SYSTEM, false},
      {u"readonly.db", FILE_ATTRIBUTE_READONLY, true},
      {u"archive.db", FILE_ATTRIBUTE_ARCHIVE, true},
  };
  for (const auto& c : kCases) {
    Touch(dir_.File(c.name));
    String path = Path(c.name);
    ASSERT_TRUE(::SetFileAttributesW(
        reinterpret_cast<const wchar_t*>(path.c_str()), c.attributes));
    EXPECT_EQ(FileExists(path), c.found) << testing::U8(c.name);
    ::SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()),
                         FILE_ATTRIBUTE_NORMAL);
  }
}
#endif

std::string EnginePath() {
  return platform::OwnModuleFolder() + platform::EngineLibraryFileName();
}

TEST(LibraryLoaderTest, OwnModuleFolderHoldsThisExecutable) {
  std::string folder = platform::OwnModuleFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
#ifdef _WIN32
  const char* self = "platform_test.exe";
#else
  const char* self = "platform_test";
#endif
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder + self))) << folder;
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// (glibc's counts of the bytes held; a sanitizer's allocator keeps none.)
// Finding the folder resolves links, and keeps nothing of that afterwards.
TEST(LibraryLoaderTest, OwnModuleFolderHoldsNothingAfterward) {
  for (int i = 0; i < 20; ++i) platform::OwnModuleFolder();
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 2000; ++i) platform::OwnModuleFolder();
  EXPECT_LT(mallinfo2().uordblks, before + 16 * 1024);
}
#endif

TEST(LibraryLoaderTest, LoadsByFullPathAndFindsExportsByName) {
  void* lib = platform::LoadLibraryAt(EnginePath());
  ASSERT_NE(lib, nullptr) << EnginePath();
  auto& loader = platform::DefaultLoader();
  EXPECT_NE(loader.Find(lib, "sqlite_libversion"), nullptr);
  EXPECT_NE(loader.Find(lib, "number_of_rows_from_last_call"), nullptr);
  EXPECT_EQ(loader.Find(lib, "sqlite3_prepare_v2"), nullptr);  // not exported
  EXPECT_EQ(loader.Find(lib, "no_such_function"), nullptr);
  EXPECT_EQ(platform::LoadLibraryAt(platform::OwnModuleFolder() + "none.dll"),
            nullptr);
}

// A file name is looked up in the loader's own folder. The probe is a copy
// under a name nothing else loads: a lookup of a name already loaded returns
// that library whatever the search order, so the engine's own name could not
// show that the folder was searched. (On Windows this folder is also the
// program's, which the standard search covers; the script clients, whose
// component lies apart from the program, show it there.)
TEST(LibraryLoaderTest, DefaultLoaderSearchesItsOwnFolderFirst) {
#ifdef _WIN32
  const std::string probe = "quintera_search_probe.dll";
#else
  const std::string probe = "libquintera_search_probe.so";
#endif
  const std::string beside = platform::OwnModuleFolder() + probe;
  std::error_code error;
  fs::copy_file(fs::u8path(EnginePath()), fs::u8path(beside),
                fs::copy_options::overwrite_existing, error);
  ASSERT_TRUE(fs::is_regular_file(fs::u8path(beside))) << error.message();

  void* found = platform::DefaultLoader().Load(probe);
  ASSERT_NE(found, nullptr) << probe;
  EXPECT_EQ(found, platform::LoadLibraryAt(beside));
}

#ifndef _WIN32
// An installed libquintera keeps the engine in quintera/ beside itself: a
// name found only there is loaded from there, and a copy beside the loader
// still wins over it.
TEST(LibraryLoaderTest, DefaultLoaderSearchesItsPrivateFolderSecond) {
  const std::string folder = platform::OwnModuleFolder();
  const fs::path private_dir = fs::u8path(folder + "quintera");
  fs::create_directories(private_dir);
  const std::string only_there = "libquintera_private_probe.so";
  const std::string both = "libquintera_private_both.so";
  for (const std::string& name : {only_there, both}) {
    fs::copy_file(fs::u8path(EnginePath()), private_dir / name,
                  fs::copy_options::overwrite_existing);
  }
  fs::copy_file(fs::u8path(EnginePath()), fs::u8path(folder + both),
                fs::copy_options::overwrite_existing);

  void* found = platform::DefaultLoader().Load(only_there);
  ASSERT_NE(found, nullptr) << only_there;
  EXPECT_EQ(found,
            platform::LoadLibraryAt((private_dir / only_there).string()));
  found = platform::DefaultLoader().Load(both);
  ASSERT_NE(found, nullptr) << both;
  EXPECT_EQ(found, platform::LoadLibraryAt(folder + both));
  EXPECT_NE(found, platform::LoadLibraryAt((private_dir / both).string()));
}
#endif

// A library planted in the current directory must never be picked up by
// file name: that is how a document folder could inject code.
TEST(LibraryLoaderTest, DefaultLoaderNeverSearchesTheCurrentDirectory) {
  testing::TempDir dir;
#ifdef _WIN32
  const String name = u"quintera_planted.dll";
#else
  const String name = u"libquintera_planted.so";
#endif
  fs::copy_file(fs::u8path(EnginePath()), dir.File(name));
  fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  void* found = platform::DefaultLoader().Load(Utf16ToUtf8(name));
  fs::current_path(previous);
  EXPECT_EQ(found, nullptr);
  // The file itself is loadable: only the search refuses it.
  EXPECT_NE(platform::LoadLibraryAt(Utf16ToUtf8(dir.Folder() + name)), nullptr);
}

#ifdef _WIN32
TEST(RegistrationStoreTest, WritesReadsAndRemovesKeys) {
  const std::string root =
      "Quintera.PlatformTest." + std::to_string(::GetCurrentProcessId());
  const platform::RegistryValue values[] = {
      {root + "\\CLSID", "", "{00000000-0000-0000-0000-000000000001}"},
      {root + "\\Server", "ThreadingModel", "Apartment"},
      {root + "\\Server", "", "C:\\d\u00e9j\u00e0\\x.dll"},
  };
  ASSERT_TRUE(platform::WriteRegistryValues(values));
  EXPECT_EQ(platform::ReadRegistryValue(root + "\\clsid", ""),
            "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(platform::ReadRegistryValue(root + "\\Server", "threadingmodel"),
            "Apartment");
  EXPECT_EQ(platform::ReadRegistryValue(root + "\\Server", ""),
            "C:\\d\u00e9j\u00e0\\x.dll");
  EXPECT_EQ(platform::ReadRegistryValue(root + "\\Server", "Other"),
            std::nullopt);
  const std::string keys[] = {root, root + ".Absent"};
  EXPECT_TRUE(platform::RemoveRegistryKeys(keys));
  EXPECT_EQ(platform::ReadRegistryValue(root + "\\CLSID", ""), std::nullopt);
  EXPECT_EQ(platform::ReadRegistryValue(root, ""), std::nullopt);
}

TEST(RegistrationStoreTest, ModuleFileOfNamesThisExecutable) {
  std::string file = platform::ModuleFileOf(
      reinterpret_cast<const void*>(&platform::ModuleFileOf));
  EXPECT_TRUE(file.ends_with("\\platform_test.exe")) << file;
  EXPECT_EQ(platform::ModuleFileOf(nullptr), "");
}
#endif

#ifndef _WIN32
// An unregistered ProgID answers "not registered" with a null object,
// whatever the caller's pointer held before. (Windows clients create
// through the platform's own runtime.)
TEST(ObjectCreationTest, AnUnknownProgIdGivesNoObject) {
  int sentinel = 0;
  void* out = &sentinel;
  const unsigned char iid[16] = {};
  EXPECT_EQ(platform::GetClassObjectByProgId("No.Such.ProgId", iid, &out),
            platform::kClassNotRegistered);
  EXPECT_EQ(out, nullptr);
}
#endif

// A slot whose destructor ran (a call during static destruction, after the
// library's statics) gives null rather than reading a released key.
TEST(ThreadSlotTest, ADestroyedSlotHoldsNothing) {
  alignas(
      platform::ThreadSlot) unsigned char room[sizeof(platform::ThreadSlot)];
  auto* slot = new (room) platform::ThreadSlot;
  platform::ThreadEntry entry;
  ASSERT_TRUE(slot->Set(&entry));
  EXPECT_EQ(slot->Get(), &entry);
  slot->~ThreadSlot();
  // A slot made since may take the released key over.
  platform::ThreadSlot later;
  platform::ThreadEntry other;
  ASSERT_TRUE(later.Set(&other));
  EXPECT_EQ(slot->Get(), nullptr);
  EXPECT_FALSE(slot->Set(&entry));
  EXPECT_EQ(later.Get(), &other);
}

}  // namespace
}  // namespace quintera
