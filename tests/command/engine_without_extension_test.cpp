// An engine library without the prepared-statement extension (the real one,
// seen through a loader that finds none of its sqlite3vb_* names): database
// and resultset work as ever; only command fails, with 453 naming the
// function. Each case runs in a process of its own, so the process-wide
// binding starts empty.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "quintera/command/command.h"
#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"
#include "quintera/resultset/resultset.h"
#include "support/engine_fixture.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Dump;
using testing::Outcome;

class WithoutExtension : public platform::LibraryLoader {
 public:
  void* Load(const std::string& file_name) override {
    return platform::DefaultLoader().Load(file_name);
  }
  void* Find(void* library, const char* name) override {
    if (std::strncmp(name, "sqlite3vb_", 10) == 0) return nullptr;
    return platform::DefaultLoader().Find(library, name);
  }
};

TEST(EngineWithoutExtensionTest, OnlyCommandFailsWithTheMissingEntryPoint) {
  WithoutExtension loader;
  SetEngineLoader(&loader);
  testing::TempDir dir;
  Ref<database> db = MakeRef<database>();
  ASSERT_EQ(db->CreateDataBase(dir.Folder(), u"old"), kTrue);
  db->Execute(u"CREATE TABLE t(v); INSERT INTO t VALUES ('still here')");

  command cmd;
  EXPECT_EQ(
      Outcome([&] { cmd.Prepare(db.get(), u"SELECT v FROM t"); }),
      "453 | Quintera | Can't find DLL entry point sqlite3vb_prepare in " +
          std::string(platform::EngineLibraryFileName()));
  EXPECT_EQ(Outcome([&] { cmd.Execute(); }).substr(0, 5), "-9994");

  // The specified classes never notice.
  resultset rs;
  Long lines = 0;
  EXPECT_EQ(Outcome([&] { db->Execute(u"SELECT v FROM t", &rs, &lines); }),
            "no error");
  EXPECT_EQ(Dump(rs), "v\nstill here\n");
  EXPECT_EQ(lines, 1);
  db->addCommand(u"INSERT INTO t VALUES (2)");
  EXPECT_EQ(Outcome([&] { db->ExecuteAll(); }), "no error");
  EXPECT_EQ(db->CloseDataBase(), kTrue);
  SetEngineLoader(nullptr);
}

}  // namespace
}  // namespace quintera
