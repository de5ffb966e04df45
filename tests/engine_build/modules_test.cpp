// What the engine is built with, seen through database::Execute: each module
// and function of the build answers a small table, and the options that
// would change what existing SQL does stay off.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_fixture.h"
#include "support/expected_errors.h"

namespace quintera {
namespace {

using testing::EngineFixture;

struct ModuleCase {
  const char* name;
  const char16_t* setup;  // run first, rows discarded ("" for none)
  const char16_t* query;
  const char* rows;  // Dump of the query's resultset, or the error record
};

// One row per module: make a table, fill it, ask what only that module
// answers.
const ModuleCase kModules[] = {
    // FTS3 with parentheses, AND, OR and NOT as operators (without them,
    // NOT is a search term and this finds nothing); ranked by the number of
    // phrase matches (four numbers in offsets() per match).
    {"fts3 enhanced query syntax",
     u"CREATE VIRTUAL TABLE f3 USING fts3(body);"
     u"INSERT INTO f3(docid, body) VALUES"
     u" (1, 'apple pie'), (2, 'pear tart and pear jam'),"
     u" (3, 'apple and banana'), (4, 'cherry pie');",
     u"SELECT docid FROM f3 WHERE f3 MATCH '(apple OR pear) NOT banana'"
     u" ORDER BY length(offsets(f3)) DESC, docid",
     "docid\n2\n1\n"},
    // FTS4: its own options (prefix index), matchinfo, and a prefix query.
    {"fts4 prefix query and matchinfo",
     u"CREATE VIRTUAL TABLE f4 USING fts4(title, body, prefix='2');"
     u"INSERT INTO f4(docid, title, body) VALUES"
     u" (1, 'stars', 'apples and apricots'), (2, 'moons', 'applets'),"
     u" (3, 'suns', 'bananas');",
     u"SELECT docid, length(matchinfo(f4, 'pcx')) FROM f4"
     u" WHERE f4 MATCH 'ap*' ORDER BY docid",
     "docid|length(matchinfo(f4, 'pcx'))\n1|32\n2|32\n"},
    // FTS5: MATCH ordered by its bm25 rank, the denser row first.
    {"fts5 ranked match",
     u"CREATE VIRTUAL TABLE f5 USING fts5(body);"
     u"INSERT INTO f5(rowid, body) VALUES"
     u" (1, 'one apple among many other fruits in a very long basket'),"
     u" (2, 'apple apple apple'), (3, 'no fruit here');",
     u"SELECT rowid, highlight(f5, 0, '[', ']') FROM f5"
     u" WHERE f5 MATCH 'apple' ORDER BY rank",
     "rowid|highlight(f5, 0, '[', ']')\n2|[apple] [apple] [apple]\n"
     "1|one [apple] among many other fruits in a very long basket\n"},
    // R*Tree: the boxes inside a window.
    {"rtree range query",
     u"CREATE VIRTUAL TABLE r USING rtree(id, minx, maxx, miny, maxy);"
     u"INSERT INTO r VALUES (1, 0, 2, 0, 2), (2, 5, 6, 5, 6),"
     u" (3, 8, 12, 1, 3), (4, -5, -1, 0, 1);",
     u"SELECT id FROM r WHERE minx >= 0 AND maxx <= 10 AND miny >= 0"
     u" AND maxy <= 10 ORDER BY id",
     "id\n1\n2\n"},
    // Geopoly: which shapes hold a point, and an area.
    {"geopoly containment",
     u"CREATE VIRTUAL TABLE g USING geopoly(name);"
     u"INSERT INTO g(_shape, name) VALUES"
     u" ('[[0,0],[10,0],[10,10],[0,10],[0,0]]', 'square'),"
     u" ('[[20,20],[30,20],[30,30],[20,20]]', 'triangle');",
     u"SELECT name, geopoly_area(_shape) FROM g"
     u" WHERE geopoly_contains_point(_shape, 5, 5)",
     "name|geopoly_area(_shape)\nsquare|100\n"},
    // dbstat: the pages of a table.
    {"dbstat over a table",
     u"CREATE TABLE big(x);"
     u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
     u" WHERE i < 500) INSERT INTO big SELECT printf('%0100d', i) FROM n;",
     u"SELECT name, count(*) > 1, sum(ncell) >= 500 FROM dbstat"
     u" WHERE name = 'big' GROUP BY name",
     "name|count(*) > 1|sum(ncell) >= 500\nbig|1|1\n"},
    {"percentile",
     u"CREATE TABLE p(x);"
     u"INSERT INTO p VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10);",
     u"SELECT median(x), percentile(x, 25), percentile_cont(x, 0.25),"
     u" percentile_disc(x, 0.5) FROM p",
     "median(x)|percentile(x, 25)|percentile_cont(x, 0.25)|"
     "percentile_disc(x, 0.5)\n5.5|3.25|3.25|5\n"},
    {"soundex", u"",
     u"SELECT soundex('Robert'), soundex('Rupert'), soundex('Tymczak')",
     "soundex('Robert')|soundex('Rupert')|soundex('Tymczak')\n"
     "R163|R163|T522\n"},
    {"math functions", u"",
     u"SELECT sqrt(16), log10(1000), pow(2, 10), round(pi(), 4)",
     "sqrt(16)|log10(1000)|pow(2, 10)|round(pi(), 4)\n4|3|1024|3.1416\n"},
    // STAT4: ANALYZE fills sqlite_stat4 (absent without the option).
    {"stat4 after analyze",
     u"CREATE TABLE s(a, b); CREATE INDEX s_a ON s(a);"
     u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
     u" WHERE i < 100) INSERT INTO s SELECT i % 7, i FROM n;"
     u"ANALYZE;",
     u"SELECT tbl, idx, count(*) > 0 FROM sqlite_stat4 WHERE tbl = 's'"
     u" GROUP BY tbl, idx",
     "tbl|idx|count(*) > 0\ns|s_a|1\n"},
    // Declared types as a client reads them.
    {"declared types (table_info)",
     u"CREATE TABLE d(id INTEGER PRIMARY KEY, name VARCHAR(20), at DATETIME);",
     u"SELECT name, type FROM pragma_table_info('d')",
     "name|type\nid|INTEGER\nname|VARCHAR(20)\nat|DATETIME\n"},
    // The options each of the rows above needs, as the build reports them.
    {"compile options", u"",
     u"SELECT count(*) AS n FROM pragma_compile_options WHERE compile_options"
     u" IN ('ENABLE_FTS3', 'ENABLE_FTS3_PARENTHESIS', 'ENABLE_FTS4',"
     u" 'ENABLE_FTS5', 'ENABLE_RTREE', 'ENABLE_GEOPOLY', 'ENABLE_DBSTAT_VTAB',"
     u" 'ENABLE_MATH_FUNCTIONS', 'ENABLE_PERCENTILE', 'SOUNDEX',"
     u" 'ENABLE_STAT4')",
     "n\n11\n"},
    {"json", u"", u"SELECT json_extract('{\"a\":[1,2,3]}', '$.a[1]')",
     "json_extract('{\"a\":[1,2,3]}', '$.a[1]')\n2\n"},
};

class ModulesTest : public EngineFixture {};

TEST_F(ModulesTest, EachModuleAnswersItsTable) {
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.name);
    if (*c.setup) {
      ASSERT_EQ(Run(c.setup), "no error");
    }
    EXPECT_EQ(Query(c.query), c.rows);
  }
}

// What SQL did before the build grew stays as it was: double-quoted
// strings, foreign keys off by default, the default cache, no extension
// loading from SQL.
TEST_F(ModulesTest, OptionsThatWouldChangeExistingSqlStayOff) {
  const ModuleCase kKept[] = {
      {"double-quoted string literal", u"", u"SELECT \"not a column\" AS v",
       "v\nnot a column\n"},
      {"foreign keys off by default", u"", u"PRAGMA foreign_keys",
       "foreign_keys\n0\n"},
      {"default page cache", u"", u"PRAGMA cache_size", "cache_size\n-2000\n"},
      {"load_extension refused", u"", u"SELECT load_extension('anything')",
       "-9995 | database | not authorized"},
  };
  for (const ModuleCase& c : kKept) {
    SCOPED_TRACE(c.name);
    if (*c.setup) {
      ASSERT_EQ(Run(c.setup), "no error");
    }
    EXPECT_EQ(Query(c.query), c.rows);
  }
  // DELETE ... LIMIT stays a syntax error, and deletes nothing.
  ASSERT_EQ(Run(u"CREATE TABLE k(x); INSERT INTO k VALUES (1), (2)"),
            "no error");
  const std::string limit = Run(u"DELETE FROM k LIMIT 1");
  EXPECT_EQ(limit.rfind(testing::EngineError(""), 0), 0u) << limit;
  EXPECT_NE(limit.find("syntax error"), std::string::npos) << limit;
  EXPECT_EQ(Query(u"SELECT count(*) AS n FROM k"), "n\n2\n");
}

}  // namespace
}  // namespace quintera
