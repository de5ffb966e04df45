// sqlite_getTable's error text: what the caller passes in goes to the
// library, and what the library leaves there comes back, whether it made a
// new text, cleared the one passed, rewrote it in place or left it alone.
#include <gtest/gtest.h>

#include "quintera/engine/sqlite.h"
#include "support/raises.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/folder_loader.h"
#endif

namespace quintera {
namespace {

using testing::U8;

TEST(ErrorTextTest, TheLibraryClearsOrReplacesTheTextPassedIn) {
  testing::TempDir dir;
  sqlite engine;
  Long handle = 0;
  engine.sqlite_open(dir.File(u"e.db").u16string(), handle);
  ASSERT_NE(handle, 0);
  struct Case {
    const char16_t* sql;
    const char16_t* passed;
    std::string left;
  };
  const Case cases[] = {
      {u"SELECT 1", u"stale", ""},
      {u"SELECT 1", u"", ""},
      {u"SELECT 1", u"\u00E9t\u00E9 stale", ""},
      {u"SELEC 1", u"stale", "near \"SELEC\": syntax error"},
      {u"SELEC 1", u"", "near \"SELEC\": syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sql) + " with " + U8(c.passed));
    String err = c.passed;
    EngineTable table = engine.sqlite_getTable(handle, c.sql, err);
    EXPECT_TRUE(table.HasTable());
    EXPECT_EQ(U8(err), c.left);
  }
  engine.sqlite_close(handle);
}

#ifndef _WIN32
TEST(ErrorTextTest, ATextTheLibraryKeepsOrRewritesInPlaceComesBack) {
  testing::ScopedEngineFolder folder(QUINTERA_ERROR_TEXT_ENGINE_DIR);
  sqlite engine;
  struct Case {
    const char16_t* sql;
    const char16_t* passed;
    std::string left;
  };
  const Case cases[] = {
      {u"keep", u"stale", "stale"},
      {u"keep", u"", ""},
      {u"inplace:fresh", u"stale text", "fresh"},
      {u"inplace:", u"stale", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sql) + " with " + U8(c.passed));
    String err = c.passed;
    EngineTable table = engine.sqlite_getTable(1, c.sql, err);
    EXPECT_TRUE(table.HasTable());
    EXPECT_EQ(U8(err), c.left);
  }
}
#endif

}  // namespace
}  // namespace quintera
