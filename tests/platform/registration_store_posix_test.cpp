// The POSIX registration store against the real file system: where it lives
// when no override is set, that an update keeps what others wrote, and that
// a write that cannot finish is reported and changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quintera/platform/registration_store.h"
#include "support/temp_dir.h"

// The store's rename, wrapped at link time (-Wl,--wrap=rename) so a test can
// make it fail as a full or read-only file system would.
namespace {
bool g_fail_rename = false;
}  // namespace
// The linker defines these two names; they are not ours to choose.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int __real_rename(const char* from, const char* to);
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int __wrap_rename(const char* from, const char* to) {
  if (g_fail_rename) {
    errno = EROFS;
    return -1;
  }
  return __real_rename(from, to);
}

namespace quintera {
namespace {

namespace fs = std::filesystem;
using platform::ReadRegistryValue;
using platform::RegistryValue;

// Sets (or, for null, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the files in `folder`, sorted, separated by spaces.
std::string Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(RegistrationStorePosixTest, DefaultLocation) {
  testing::TempDir dir;
  const std::string home = dir.path().string() + "/home";
  const std::string xdg = dir.path().string() + "/xdg";
  const std::string kFile = "/quintera/registry.ini";
  const struct {
    const char* override_path;  // QUINTERA_REGISTRY
    const char* xdg_data_home;
    const char* home;
    std::string expected;
  } cases[] = {
      {nullptr, xdg.c_str(), home.c_str(), xdg + kFile},
      {nullptr, nullptr, home.c_str(), home + "/.local/share" + kFile},
      {"", "", home.c_str(), home + "/.local/share" + kFile},
      // A relative XDG_DATA_HOME is no location: it is ignored.
      {nullptr, "relative/data", home.c_str(), home + "/.local/share" + kFile},
      {nullptr, xdg.c_str(), nullptr, xdg + kFile},
      {nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, "", ""},
      {"/elsewhere/r.ini", xdg.c_str(), home.c_str(), "/elsewhere/r.ini"},
  };
  for (const auto& c : cases) {
    ScopedEnv over("QUINTERA_REGISTRY", c.override_path);
    ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv user("HOME", c.home);
    EXPECT_EQ(platform::RegistrationStorePath(), c.expected)
        << (c.xdg_data_home ? c.xdg_data_home : "(XDG_DATA_HOME unset)") << ", "
        << (c.home ? c.home : "(HOME unset)");
  }

  // Writing there creates the folders, and reads find the value again.
  for (const auto& [xdg_value, file] :
       {std::pair<const char*, std::string>{xdg.c_str(), xdg + kFile},
        {nullptr, home + "/.local/share" + kFile}}) {
    ScopedEnv over("QUINTERA_REGISTRY", nullptr);
    ScopedEnv data("XDG_DATA_HOME", xdg_value);
    ScopedEnv user("HOME", home.c_str());
    const RegistryValue value{"Quintera.test\\CLSID", "", "{1}"};
    ASSERT_TRUE(platform::WriteRegistryValues({&value, 1})) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(ReadRegistryValue("quintera.TEST\\clsid", ""), "{1}") << file;
  }
  // Without any location nothing can be written.
  ScopedEnv over("QUINTERA_REGISTRY", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv user("HOME", nullptr);
  const RegistryValue value{"Quintera.test\\CLSID", "", "{1}"};
  EXPECT_FALSE(platform::WriteRegistryValues({&value, 1}));
  EXPECT_EQ(ReadRegistryValue("Quintera.test\\CLSID", ""), std::nullopt);
}

// A store another program wrote to, with comments, default values and
// names in its own letter case.
constexpr const char* kOthers =
    "; written by hand\n"
    "[Other.thing]\n"
    "@=Other thing\n"
    "[Other.thing\\CLSID]\n"
    "@={0000-OTHER}\n"
    "[CLSID\\{0000-OTHER}\\InprocServer32]\n"
    "@=/opt/other/other.so\n"
    "ThreadingModel=Both\n"
    "[Empty.key]\n";

class RegistrationStoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(store_) << kOthers; }
  // Every entry of kOthers, read back through the store.
  std::string Others() const {
    std::string out;
    for (const auto& [key, name] :
         std::vector<std::pair<const char*, const char*>>{
             {"Other.thing", ""},
             {"OTHER.THING\\clsid", ""},
             {"CLSID\\{0000-OTHER}\\InprocServer32", ""},
             {"clsid\\{0000-other}\\inprocserver32", "threadingmodel"}}) {
      out += ReadRegistryValue(key, name).value_or("<missing>") + ";";
    }
    return out;
  }
  static constexpr const char* kAllOthers =
      "Other thing;{0000-OTHER};/opt/other/other.so;Both;";

  testing::TempDir dir_;
  fs::path store_ = dir_.path() / "registry.ini";
  ScopedEnv env_{"QUINTERA_REGISTRY", store_.c_str()};
};

TEST_F(RegistrationStoreFileTest, AnUpdateKeepsEveryOtherEntry) {
  ASSERT_EQ(Others(), kAllOthers);
  const RegistryValue ours[] = {
      {"Quintera.database\\CLSID", "", "{OURS}"},
      {"CLSID\\{OURS}\\InprocServer32", "ThreadingModel", "Apartment"},
      // A value added to another program's key leaves its other values.
      {"Other.thing", "Added", "yes"},
  };
  ASSERT_TRUE(platform::WriteRegistryValues(ours));
  EXPECT_EQ(Others(), kAllOthers);
  EXPECT_EQ(ReadRegistryValue("Other.thing", "added"), "yes");
  EXPECT_EQ(ReadRegistryValue("Quintera.database\\CLSID", ""), "{OURS}");
  EXPECT_NE(ReadAll(store_).find("[Empty.key]"), std::string::npos);

  const std::string keys[] = {"Quintera.database", "CLSID\\{OURS}"};
  ASSERT_TRUE(platform::RemoveRegistryKeys(keys));
  EXPECT_EQ(Others(), kAllOthers);
  EXPECT_EQ(ReadRegistryValue("Quintera.database\\CLSID", ""), std::nullopt);
}

// A write that cannot finish (no room for the new file, or no rename over
// the old one) is reported, leaves the store as it was and leaves no
// temporary file behind.
TEST_F(RegistrationStoreFileTest, FailedWritesAreReportedAndChangeNothing) {
  const std::string before = ReadAll(store_);
  const RegistryValue ours{"Quintera.database\\CLSID", "", "{OURS}"};
  const std::string keys[] = {"Other.thing"};
  enum class Fault { kFlush, kRename };
  for (Fault fault : {Fault::kFlush, Fault::kRename}) {
    const char* name = fault == Fault::kFlush ? "flush" : "rename";
    for (bool remove : {false, true}) {
      // Flush: a file size limit below the store's size makes the write of
      // the new file fail (EFBIG), as a full disk would (ENOSPC).
      rlimit old_limit{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
      if (fault == Fault::kFlush) {
        rlimit small = old_limit;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      g_fail_rename = fault == Fault::kRename;
      bool written = remove ? platform::RemoveRegistryKeys(keys)
                            : platform::WriteRegistryValues({&ours, 1});
      g_fail_rename = false;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
      ::signal(SIGXFSZ, old_handler);

      EXPECT_FALSE(written) << name << (remove ? ", remove" : ", write");
      EXPECT_EQ(ReadAll(store_), before) << name;
      // The lock file stays for the next update; no temporary file does.
      EXPECT_EQ(Listing(dir_.path()), "registry.ini registry.ini.lock") << name;
    }
  }
  // Without a fault the same writes go through.
  EXPECT_TRUE(platform::WriteRegistryValues({&ours, 1}));
  EXPECT_TRUE(platform::RemoveRegistryKeys(keys));
  EXPECT_EQ(ReadRegistryValue("Quintera.database\\CLSID", ""), "{OURS}");
  EXPECT_EQ(ReadRegistryValue("Other.thing\\CLSID", ""), std::nullopt);
}

// Links planted in the store's folder, where another user may write (a
// shared folder given as the store's place): the store never opens or
// follows them. A link at the name the store used to write through is left
// alone, its target untouched; a link at the lock file's name refuses the
// update, and its target is neither created nor changed.
TEST_F(RegistrationStoreFileTest, PlantedLinksAreNotFollowed) {
  const fs::path victim = dir_.path() / "victim";
  const fs::path absent = dir_.path() / "absent";
  std::ofstream(victim) << "precious\n";
  const std::string pid = std::to_string(::getpid());
  for (const char* suffix : {".tmp.", ".tmp", ".new", ".XXXXXX", ".000000"}) {
    fs::create_symlink(
        victim, store_.string() + suffix + (suffix[1] == 't' ? pid : ""));
  }
  const RegistryValue ours{"Quintera.database\\CLSID", "", "{OURS}"};
  ASSERT_TRUE(platform::WriteRegistryValues({&ours, 1}));
  EXPECT_EQ(ReadAll(victim), "precious\n");
  EXPECT_EQ(ReadRegistryValue("Quintera.database\\CLSID", ""), "{OURS}");
  EXPECT_EQ(Others(), kAllOthers);
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "registry.ini" && name != "registry.ini.lock" &&
        name != "victim") {
      EXPECT_TRUE(entry.is_symlink()) << name << " is no longer a link";
    }
  }

  const fs::path lock = store_.string() + ".lock";
  for (const fs::path& target : {victim, absent}) {
    fs::remove(lock);
    fs::create_symlink(target, lock);
    const std::string before = ReadAll(store_);
    const RegistryValue other{"Quintera.resultset\\CLSID", "", "{OTHER}"};
    const std::string keys[] = {"Other.thing"};
    EXPECT_FALSE(platform::WriteRegistryValues({&other, 1})) << target;
    EXPECT_FALSE(platform::RemoveRegistryKeys(keys)) << target;
    EXPECT_EQ(ReadAll(store_), before) << target;
    EXPECT_TRUE(fs::is_symlink(lock)) << target;
  }
  EXPECT_EQ(ReadAll(victim), "precious\n");
  EXPECT_FALSE(fs::exists(absent));
}

// Many updates at once, from threads of one process and from several
// processes: each takes the store in turn, so every key written is there
// at the end and the other program's entries too.
TEST_F(RegistrationStoreFileTest, UpdatesAtOnceKeepEveryKey) {
  constexpr int kWriters = 6;
  constexpr int kKeysEach = 15;
  auto key = [](const char* who, int writer, int i) {
    return std::string(who) + ".w" + std::to_string(writer) + ".k" +
           std::to_string(i) + "\\CLSID";
  };
  // Each writer adds its keys one update at a time, and removes a key it
  // added to make every other update a removal too.
  auto write = [&](const char* who, int writer) {
    bool ok = true;
    for (int i = 0; i < kKeysEach; ++i) {
      const RegistryValue v{key(who, writer, i), "", std::to_string(i)};
      ok = platform::WriteRegistryValues({&v, 1}) && ok;
      const std::string gone[] = {key(who, writer, i) + "\\Gone"};
      const RegistryValue doomed{gone[0], "", "x"};
      ok = platform::WriteRegistryValues({&doomed, 1}) && ok;
      ok = platform::RemoveRegistryKeys(gone) && ok;
    }
    return ok;
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kWriters; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(write("process", p) ? 0 : 1);
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      if (!write("thread", t)) ++failed;
    });
  }
  for (std::thread& t : threads) t.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed.load(), 0);

  int missing = 0;
  for (const char* who : {"process", "thread"}) {
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < kKeysEach; ++i) {
        if (ReadRegistryValue(key(who, w, i), "") != std::to_string(i)) {
          ++missing;
        }
        EXPECT_EQ(ReadRegistryValue(key(who, w, i) + "\\Gone", ""),
                  std::nullopt);
      }
    }
  }
  EXPECT_EQ(missing, 0) << "of " << 2 * kWriters * kKeysEach;
  EXPECT_EQ(Others(), kAllOthers);
  EXPECT_EQ(Listing(dir_.path()), "registry.ini registry.ini.lock");
}

// A module is recorded by its full path only: any other path for a
// module's file is refused, and the store is left as it was. Other values
// of that key, and the same texts elsewhere, are no module path.
TEST_F(RegistrationStoreFileTest, AModulePathMustBeFull) {
  const std::string before = ReadAll(store_);
  const struct {
    const char* key;
    const char* name;
    const char* value;
    bool stored;
  } cases[] = {
      {"CLSID\\{A}\\InprocServer32", "", "relative/Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "./Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "../lib/Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "~/Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "", false},
      {"clsid\\{a}\\INPROCSERVER32", "", "lib/Quintera.so", false},
      {"CLSID\\{A}\\InprocServer32", "", "/usr/lib/Quintera.so", true},
      {"CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment", true},
      {"Quintera.database", "", "relative text", true},
      {"CLSID\\{A}\\InprocServer32Extra", "", "relative", true},
  };
  for (const auto& c : cases) {
    const RegistryValue v{c.key, c.name, c.value};
    EXPECT_EQ(platform::WriteRegistryValues({&v, 1}), c.stored)
        << c.key << " " << c.name << "=" << c.value;
    if (!c.stored) {
      EXPECT_EQ(ReadAll(store_), before) << c.value;
    }
  }
  // One refused value refuses its whole update.
  const RegistryValue update[] = {
      {"Quintera.thing\\CLSID", "", "{B}"},
      {"CLSID\\{B}\\InprocServer32", "", "lib/Quintera.so"},
  };
  const std::string now = ReadAll(store_);
  EXPECT_FALSE(platform::WriteRegistryValues(update));
  EXPECT_EQ(ReadAll(store_), now);
}

}  // namespace
}  // namespace quintera
