// The database file life cycle against real files: the path rule, the
// fixed errors, open/close, and the connections the object must not leak.
#include <gtest/gtest.h>

#include <filesystem>

#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "support/database_peer.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {

namespace {

using testing::Outcome;
using testing::TempDir;
namespace fs = std::filesystem;

using testing::kCannotCreate;
using testing::kCannotOpen;
using testing::kFileNotCreated;

// True when the engine no longer knows `handle`.
bool IsClosed(Long handle) {
  // The probe uses an engine object of its own, so it can ask about a handle even after the
  // database that opened it is destroyed. Any error text counts as closed.
  sqlite engine;
  String error;
  engine.sqlite_getTable(handle, u"SELECT 1", error);
  return !error.empty();
}

TEST(DatabaseBlankTest, OnlySpacesAreBlank) {
  database db;
  // Only U+0020 counts as blank: one tab among spaces, as in the last case, already makes the text
  // content.
  const struct {
    String text;
    Boolean blank;
  } cases[] = {
      {u"", kTrue},     {u" ", kTrue},       {u"    ", kTrue},
      {u"\t", kFalse},  {u"\u00a0", kFalse}, {u"\n", kFalse},
      {u" a ", kFalse}, {u"  \t  ", kFalse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DatabaseTestPeer::IsBlank(db, c.text), c.blank)
        << testing::U8(c.text);
    // Bitwise ~ turns one truth value into the other only if the two are bit complements, as -1
    // and 0 are; with 1 and 0, ~1 would give -2.
    EXPECT_EQ(DatabaseTestPeer::IsNotBlank(db, c.text), Boolean(~c.blank));
  }
}

class LifecycleTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no files carry over between tests. Names are
  // appended straight to Folder(), which therefore has to end in a separator.
  TempDir dir_;
};

TEST_F(LifecycleTest, BuildsThePathFromFolderAndName) {
  // The suffix is added unless the name already ends in exactly ".db": upper case or a trailing
  // space does not match, so "test.DB" becomes "test.DB.db". "db" and "b" are shorter than the
  // suffix itself.
  const struct {
    String name;
    String file;
  } cases[] = {
      {u"test", u"test.db"}, {u"test.DB", u"test.DB.db"},
      {u"db", u"db.db"},     {u"x.db ", u"x.db .db"},
      {u".db", u".db"},      {u"a.db", u"a.db"},
      {u"b", u"b.db"},
  };
  for (const auto& c : cases) {
    // A new object per case, because a stored path wins over the arguments and a reused object
    // would go back to the first file.
    database db;
    EXPECT_EQ(db.CreateDataBase(dir_.Folder(), c.name), kTrue)
        << testing::U8(c.name);
    EXPECT_EQ(db.DataBasePath(), dir_.Folder() + c.file);
    EXPECT_TRUE(fs::is_regular_file(dir_.File(c.file))) << testing::U8(c.file);
    db.CloseDataBase();
  }
}

TEST_F(LifecycleTest, NoSeparatorIsAdded) {
  fs::create_directory(dir_.path() / "data");
  String folder = dir_.Folder() + u"data";  // no trailing separator
  database db;
  db.CreateDataBase(folder, u"test");
  // Folder and name are joined as plain text, so "data" and "test" give "datatest.db" beside the
  // directory, not inside it.
  EXPECT_EQ(db.DataBasePath(), dir_.Folder() + u"datatest.db");
  EXPECT_TRUE(fs::exists(dir_.path() / "datatest.db"));
}

TEST_F(LifecycleTest, BlankFolderOrNameRaisesCannotCreate) {
  const struct {
    String folder, name;
  } cases[] = {{u"", u"a"},
               {u"   ", u"a"},
               {dir_.Folder(), u""},
               {dir_.Folder(), u"  "},
               {u"", u""}};
  for (const auto& c : cases) {
    database db;
    EXPECT_EQ(Outcome([&] { db.CreateDataBase(c.folder, c.name); }),
              kCannotCreate);
    // The refusal comes before any path is stored, unlike a failed open, which keeps the path it
    // tried.
    EXPECT_EQ(db.DataBasePath(), u"");
    EXPECT_EQ(db.Handle(), 0);
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(LifecycleTest, StoredPathWinsOverArguments) {
  database db;
  db.DataBasePath(dir_.Folder() + u"stored.db");
  // Blank arguments would raise kCannotCreate on an object without a path; here they are not
  // consulted.
  EXPECT_EQ(db.CreateDataBase(u"", u""), kTrue);
  EXPECT_EQ(db.DataBasePath(), dir_.Folder() + u"stored.db");
  EXPECT_TRUE(fs::exists(dir_.path() / "stored.db"));
}

TEST_F(LifecycleTest, MissingFolderRaisesFileNotCreatedAndKeepsThePath) {
  String folder = dir_.Folder() + u"missing/";
  database db;
  EXPECT_EQ(Outcome([&] { db.CreateDataBase(folder, u"x"); }), kFileNotCreated);
  EXPECT_EQ(db.DataBasePath(), folder + u"x.db");
  EXPECT_EQ(db.Handle(), 0);  // the engine writes 0 when its open fails

  // Through OpenDataBase the same -9998 arrives, not -9997.
  database other;
  EXPECT_EQ(Outcome([&] { other.OpenDataBase(folder + u"y.db"); }),
            kFileNotCreated);
  EXPECT_EQ(other.DataBasePath(), folder + u"y.db");
}

TEST_F(LifecycleTest, ExistenceTestIsExact) {
  // A directory at the path is not a database file.
  fs::create_directory(dir_.path() / "d.db");
  database dir_db;
  // "d" resolves to "d.db", the directory just made, so a check for mere existence would be
  // satisfied by it.
  EXPECT_EQ(Outcome([&] { dir_db.CreateDataBase(dir_.Folder(), u"d"); }),
            kFileNotCreated);

  // Wildcards are ordinary characters: "a?/x.db" must not find "ab/x.db".
  fs::create_directory(dir_.path() / "ab");
  database real;
  real.CreateDataBase(dir_.Folder() + u"ab/", u"x");
  database wild;
  EXPECT_EQ(Outcome([&] { wild.CreateDataBase(dir_.Folder() + u"a?/", u"x"); }),
            kFileNotCreated);
  // Closing after a failed create raises nothing, although no connection was ever opened.
  EXPECT_EQ(Outcome([&] { wild.CloseDataBase(); }), "no error");
}

TEST_F(LifecycleTest, OpenCloseReopen) {
  String path = dir_.Folder() + u"life.db";
  database db;
  EXPECT_EQ(db.OpenDataBase(path), kTrue);
  Long first = db.Handle();
  EXPECT_NE(first, 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "life.db"));

  // Open while open: the argument is ignored.
  EXPECT_EQ(db.OpenDataBase(dir_.Folder() + u"other.db"), kTrue);
  EXPECT_EQ(db.DataBasePath(), path);
  EXPECT_EQ(db.Handle(), first);
  // The ignored path must not leave a file behind either.
  EXPECT_FALSE(fs::exists(dir_.path() / "other.db"));

  EXPECT_EQ(db.CloseDataBase(), kTrue);
  EXPECT_EQ(db.Handle(), 0);
  EXPECT_TRUE(IsClosed(first));
  EXPECT_EQ(db.CloseDataBase(), kTrue);  // closing twice is harmless
  EXPECT_EQ(db.DataBasePath(), path);

  // This works because closing drops the handle but keeps the path.
  EXPECT_EQ(db.OpenDataBase(), kTrue);  // reopens the stored path
  EXPECT_NE(db.Handle(), 0);
  EXPECT_NE(db.Handle(), first);  // handles are never reused
}

TEST_F(LifecycleTest, OpenWithoutAnyPathRaisesCannotOpen) {
  database fresh;
  EXPECT_EQ(Outcome([&] { fresh.OpenDataBase(); }), kCannotOpen);

  database db;
  db.OpenDataBase(dir_.Folder() + u"p.db");
  db.CloseDataBase();
  // A stored path of spaces counts as no path, yet the failed open leaves it as it was.
  db.DataBasePath(u"   ");
  EXPECT_EQ(Outcome([&] { db.OpenDataBase(); }), kCannotOpen);
  EXPECT_EQ(db.DataBasePath(), u"   ");
}

TEST_F(LifecycleTest, OpenAdoptsThePathExactly) {
  database db;
  String path = dir_.Folder() + u"noext";
  // Unlike CreateDataBase, OpenDataBase adds no ".db" to the path.
  db.OpenDataBase(path);
  EXPECT_EQ(db.DataBasePath(), path);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "noext"));
}

TEST_F(LifecycleTest, ConnectionsTheObjectLosesAreClosed) {
  // Declared outside the block so the handle can still be probed once the object is gone.
  Long old_handle;
  {
    database db;
    db.CreateDataBase(dir_.Folder(), u"leak");
    old_handle = db.Handle();
    // A second create on an open object reopens the stored path.
    db.CreateDataBase();
    EXPECT_NE(db.Handle(), old_handle);
    EXPECT_TRUE(IsClosed(old_handle));
    old_handle = db.Handle();
    // Shows that IsClosed can answer false for a live handle; without this the closing checks
    // could pass for the wrong reason.
    EXPECT_FALSE(IsClosed(old_handle));
  }
  // Destroyed while open.
  EXPECT_TRUE(IsClosed(old_handle));
}

TEST_F(LifecycleTest, UnicodeFolderAndFileNamesReachTheFileSystemIntact) {
  String folder = dir_.Folder() + u"donn\u00e9es \u6570\u636e \U0001F600/";
  // The directory is made through the standard library's own UTF-16 conversion, so a wrong
  // conversion in the database would miss it. The emoji needs a surrogate pair.
  fs::create_directory(fs::path(folder));
  database db;
  EXPECT_EQ(db.CreateDataBase(folder, u"\u0431\u0430\u0437\u0430\U0001F5C3"),
            kTrue);
  EXPECT_TRUE(fs::is_regular_file(
      fs::path(folder + u"\u0431\u0430\u0437\u0430\U0001F5C3.db")));
  EXPECT_EQ(db.DataBasePath(),
            folder + u"\u0431\u0430\u0437\u0430\U0001F5C3.db");
}

TEST_F(LifecycleTest, EmbeddedNulIsRefusedBeforeTheEngineOpensAnything) {
  database db;
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would stop at "a".
  EXPECT_EQ(
      Outcome([&] { db.CreateDataBase(dir_.Folder(), String(u"a\0b", 3)); }),
      testing::kInvalidProcedureCall);
  // A C string ends at the NUL, so a path passed on unchecked could have created a file named "a".
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A reopen closes the connection first; when the open then fails before
// the engine writes a handle (a path it cannot be given), the object must
// read as closed, not keep the handle of the connection it just closed,
// and a later open must work.
TEST_F(LifecycleTest, ReopenThatFailsBeforeTheEngineLeavesTheObjectClosed) {
  database db;
  ASSERT_EQ(db.CreateDataBase(dir_.Folder(), u"first"), kTrue);
  const Long first = db.Handle();
  db.DataBasePath(String(u"x\0y", 3));
  EXPECT_EQ(Outcome([&] { db.CreateDataBase(); }),
            testing::kInvalidProcedureCall);
  EXPECT_EQ(db.Handle(), 0);
  EXPECT_TRUE(IsClosed(first));
  EXPECT_EQ(db.CloseDataBase(), kTrue);
  EXPECT_EQ(db.OpenDataBase(dir_.Folder() + u"first.db"), kTrue);
  EXPECT_NE(db.Handle(), 0);
}

}  // namespace
}  // namespace quintera
