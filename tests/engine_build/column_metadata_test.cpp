// The engine's own SQLite build through its C API (the static library the
// engine library links): each result column's declared type, a table
// column's metadata, and the options the build reports.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace {

// "null" for a null text.
std::string Text(const char* text) { return text ? text : "null"; }

// Each test gets its own in-memory database with an empty people table. No rows are needed,
// because the tests read only what the schema and a prepared statement describe.
class ColumnMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_,
                           "CREATE TABLE people(id INTEGER PRIMARY KEY,"
                           " name VARCHAR(40) NOT NULL, born DATETIME, x)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // Runs even when an assertion in SetUp fails; closing a null handle is a harmless no-op.
  void TearDown() override { sqlite3_close(db_); }

  sqlite3* db_ = nullptr;
};

// The declared type needs no build option (only the origin names would).
TEST_F(ColumnMetadata, EachColumnNamesItsDeclaredType) {
  sqlite3_stmt* stmt = nullptr;
  // One result column per case: an aliased column, a bare one, an expression, a column declared
  // without a type, and a subquery that passes on its column's type. The statement is never
  // stepped, since names and declared types are known once it is prepared.
  ASSERT_EQ(sqlite3_prepare_v2(db_,
                               "SELECT p.name AS who, born, id + 1, x,"
                               " (SELECT born FROM people) FROM people AS p",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  std::string seen;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
    seen += Text(sqlite3_column_name(stmt, c)) + "|" +
            Text(sqlite3_column_decltype(stmt, c)) + "\n";
  }
  // Finalized before the check and before TearDown, as sqlite3_close refuses a connection with
  // open statements. The texts belong to the statement, but seen already holds copies.
  sqlite3_finalize(stmt);
  EXPECT_EQ(seen,
            "who|VARCHAR(40)\n"
            "born|DATETIME\n"
            "id + 1|null\n"
            "x|null\n"
            "(SELECT born FROM people)|DATETIME\n");
}

TEST_F(ColumnMetadata, TableColumnMetadataDescribesAColumn) {
  const char* type = nullptr;
  const char* collation = nullptr;
  // Start at -1, so a flag the call left unwritten could not pass for a real 0 or 1.
  int not_null = -1, primary_key = -1, autoincrement = -1;
  ASSERT_EQ(sqlite3_table_column_metadata(db_, "main", "people", "name", &type,
                                          &collation, &not_null, &primary_key,
                                          &autoincrement),
            SQLITE_OK);
  EXPECT_EQ(Text(type), "VARCHAR(40)");
  EXPECT_EQ(Text(collation), "BINARY");
  EXPECT_EQ(not_null, 1);
  EXPECT_EQ(primary_key, 0);
}

TEST(EngineBuild, ReportsItsOptions) {
  // Names go without the SQLITE_ prefix. One given with a value matches only that value, so
  // THREADSAFE=1 would fail here.
  const char* const kOn[] = {"ENABLE_FTS3",
                             "ENABLE_FTS3_PARENTHESIS",
                             "ENABLE_FTS4",
                             "ENABLE_FTS5",
                             "ENABLE_RTREE",
                             "ENABLE_GEOPOLY",
                             "ENABLE_DBSTAT_VTAB",
                             "ENABLE_MATH_FUNCTIONS",
                             "ENABLE_PERCENTILE",
                             "SOUNDEX",
                             "ENABLE_STAT4",
                             "THREADSAFE=2",
                             "DEFAULT_CACHE_SIZE=-2000",
                             "OMIT_SHARED_CACHE",
                             "DEFAULT_MEMSTATUS=0"};
  for (const char* option : kOn) {
    EXPECT_EQ(sqlite3_compileoption_used(option), 1) << option;
  }
  // A bare name here rules out the option with any value, while DQS=0 rules out only that setting.
  const char* const kOff[] = {
      "DEFAULT_FOREIGN_KEYS",       "DQS=0",
      "ENABLE_UPDATE_DELETE_LIMIT", "ENABLE_COLUMN_METADATA",
      "DEFAULT_WAL_SYNCHRONOUS=1",  "OMIT_LOAD_EXTENSION"};
  for (const char* option : kOff) {
    EXPECT_EQ(sqlite3_compileoption_used(option), 0) << option;
  }
}

}  // namespace
