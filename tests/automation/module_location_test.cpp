// The engine library is looked for beside the real file of the module that
// holds the core, however that module was reached: through a link in
// another folder, a chain of links, or a linked folder. Each layout gets
// its own copies of the module and the engine and runs in a process of its
// own, so no library loaded for one layout can serve another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "component_client.h"
#include "support/temp_dir.h"

namespace quintera::testing {
namespace {

namespace fs = std::filesystem;

// Places `real` (a file) so that `name` in folder `links` reaches it, and
// returns the path to load.
using Layout = std::function<fs::path(
    const fs::path& root, const fs::path& real, const std::string& name)>;

struct LayoutCase {
  const char* what;
  Layout place;
};

const LayoutCase kLayouts[] = {
    {"a link in another folder",
     [](const fs::path& root, const fs::path& real, const std::string& name) {
       fs::create_directory(root / "links");
       fs::create_symlink(real, root / "links" / name);
       return root / "links" / name;
     }},
    {"a chain of two links, the first one relative",
     [](const fs::path& root, const fs::path& real, const std::string& name) {
       fs::create_directory(root / "links");
       fs::create_directory(root / "chain");
       fs::create_symlink(real, root / "chain" / "middle");
       fs::create_symlink(fs::path("..") / "chain" / "middle",
                          root / "links" / name);
       return root / "links" / name;
     }},
    {"a link into a linked folder",
     [](const fs::path& root, const fs::path& real, const std::string& name) {
       fs::create_directory(root / "links");
       fs::create_directory_symlink(real.parent_path(), root / "alias");
       fs::create_symlink(root / "alias" / real.filename(),
                          root / "links" / name);
       return root / "links" / name;
     }},
};

// Copies `module` and the engine library into a folder of their own under
// `root` and returns the module's copy.
fs::path InstallBesideEngine(const fs::path& root, const fs::path& module) {
  fs::path real = root / "real";
  fs::create_directory(real);
  fs::copy_file(module, real / module.filename());
  fs::copy_file(QUINTERA_ENGINE_PATH,
                real / fs::path(QUINTERA_ENGINE_PATH).filename());
  return real / module.filename();
}

// Runs `body` in a child process and returns what it wrote, or how it ended.
std::string InChild(const std::function<std::string()>& body) {
  std::array<int, 2> pipe_fds{};
  if (::pipe(pipe_fds.data()) != 0) return "no pipe";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string out = body();
    (void)!::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, size_t(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return out + " (ended by signal)";
  return out;
}

TEST(ModuleLocationTest, ComponentModuleFindsTheEngineBesideItsRealFile) {
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    TempDir dir;
    fs::path real = InstallBesideEngine(dir.path(), QUINTERA_MODULE_PATH);
    fs::path load = layout.place(dir.path(), real, "Quintera.so");
    String folder = dir.Folder();
    EXPECT_EQ(InChild([&] {
                Module module = Module::At(load.string());
                if (!module.loaded()) return std::string("not loaded");
                Dispatch db = Create(automation::kDatabaseClass.clsid, module);
                if (!db) return std::string("no instance");
                return db.Method(u"CreateDataBase",
                                 {ByVal(Variant::String(folder)),
                                  ByVal(Variant::String(u"t"))});
              }),
              "ok True");
  }
}

// The shared library reached by its library name through the search path,
// where the link is what an installation puts in a library folder.
TEST(ModuleLocationTest, SharedLibraryFindsTheEngineBesideItsRealFile) {
  for (const LayoutCase& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    TempDir dir;
    fs::path real = InstallBesideEngine(dir.path(), QUINTERA_LIBRARY_PATH);
    fs::path load = layout.place(dir.path(), real, QUINTERA_LIBRARY_SONAME);
    std::string folder = dir.path().string() + "/";
    EXPECT_EQ(InChild([&] {
                std::string command = "LD_LIBRARY_PATH='" +
                                      load.parent_path().string() + "' '" +
                                      QUINTERA_API_PROBE + "' '" + folder + "'";
                std::string out;
                if (FILE* p = ::popen(command.c_str(), "r")) {
                  char buffer[256];
                  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
                  if (::pclose(p) != 0) out += " (probe failed)";
                }
                return out;
              }),
              "ok\n");
  }
}

}  // namespace
}  // namespace quintera::testing
