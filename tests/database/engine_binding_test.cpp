// Binding the engine library by name: a missing library or entry point is
// raised, nothing is stored, and the next call looks again; a loader set
// after the first bind is the one that binds next. Each case sets its loader
// through ScopedEngineFolder, which starts the process-wide binding afresh.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"
#include "support/expected_errors.h"
#include "support/folder_loader.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;
namespace fs = std::filesystem;

class EngineBindingTest : public ::testing::Test {
 protected:
  void Use(const std::string& folder) {
    folder_ = std::make_unique<testing::ScopedEngineFolder>(folder);
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::ScopedEngineFolder> folder_;
};

TEST_F(EngineBindingTest, MissingLibraryIsRaisedUntilTheLibraryAppears) {
  Use(dir_.path().string() + "/");
  const std::string kMissing =
      testing::FileNotFound(platform::EngineLibraryFileName());

  // Creating objects and setting paths needs no library.
  database db;
  db.DataBasePath(dir_.Folder() + u"late.db");
  EXPECT_EQ(Outcome([&] { db.OpenDataBase(); }), kMissing);
  EXPECT_EQ(db.Handle(), 0);

  fs::copy_file(QUINTERA_ENGINE_PATH,
                dir_.path() / platform::EngineLibraryFileName());
  EXPECT_EQ(db.OpenDataBase(), kTrue);
  EXPECT_NE(db.Handle(), 0);
  EXPECT_EQ(Outcome([&] { db.Execute(u"CREATE TABLE t(a)"); }), "no error");
}

TEST_F(EngineBindingTest, MissingEntryPointIsRaisedWithItsName) {
  Use(QUINTERA_STUB_INCOMPLETE_DIR);
  database db;
  EXPECT_EQ(db.CreateDataBase(dir_.Folder(), u"stub"), kTrue);
  Long rows = 7;
  EXPECT_EQ(Outcome([&] { db.Execute(u"SELECT 1", nullptr, &rows); }),
            testing::EntryPointNotFound("number_of_rows_from_last_call",
                                        platform::EngineLibraryFileName()));
  EXPECT_EQ(rows, 7);
  // Still missing on the next call: nothing was stored.
  EXPECT_EQ(Outcome([&] { db.Execute(u"SELECT 1"); }).substr(0, 3), "453");
}

TEST_F(EngineBindingTest, LoaderSetAfterTheFirstBindBindsTheNextCall) {
  sqlite engine;
  auto row_count = [&] {
    return Outcome([&] { engine.number_of_rows_from_the_last_call(); });
  };
  ASSERT_EQ(row_count(), "no error");  // bound through the default loader
  Use(QUINTERA_STUB_INCOMPLETE_DIR);
  EXPECT_EQ(row_count().substr(0, 3), "453");
  folder_.reset();  // the default loader again
  EXPECT_EQ(row_count(), "no error");
}

TEST_F(EngineBindingTest, DefaultLoaderFindsTheLibraryBesideTheModule) {
  sqlite engine;
  String version = engine.sqlite_version();
  EXPECT_EQ(version.substr(0, 2), u"3.");
}

}  // namespace
}  // namespace quintera
