// Encrypted files through database::Execute: PRAGMA key as the first
// statement of a connection opens (or creates) an encrypted file, PRAGMA
// rekey changes or removes the key, and nothing of the content is on disk
// in the clear.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/engine_fixture.h"
#include "support/expected_errors.h"

namespace quintera {
namespace {

using testing::EngineError;
using testing::Outcome;

const std::string kNotADatabase = EngineError("file is not a database");

// Words that are in the file only as its content: the table's name, a
// column's name, a text value and the schema's SQL.
const char* const kPlaintext[] = {"confidential_ledger", "salary_amount",
                                  "Quarterly bonus for Alice Smith",
                                  "CREATE TABLE", "SQLite format 3"};

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The plaintext words found in `file`, one per line ("" when none).
std::string PlaintextIn(const std::filesystem::path& file) {
  const std::string bytes = Bytes(file);
  std::string found;
  for (const char* word : kPlaintext) {
    if (bytes.find(word) != std::string::npos)
      found += std::string(word) + "\n";
  }
  return found;
}

class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database db;
    ASSERT_EQ(db.CreateDataBase(dir_.Folder(), u"secret"), kTrue);
    path_ = db.DataBasePath();
    file_ = std::filesystem::path(path_);
    ASSERT_EQ(Outcome([&] {
                db.Execute(u"PRAGMA key = 'correct horse'");
                db.Execute(
                    u"CREATE TABLE confidential_ledger(id INTEGER PRIMARY KEY,"
                    u" salary_amount REAL, note TEXT)");
                db.Execute(
                    u"INSERT INTO confidential_ledger(salary_amount, note)"
                    u" VALUES (1234.5, 'Quarterly bonus for Alice Smith')");
              }),
              "no error");
    db.CloseDataBase();
  }

  // Opens the file on a new connection, runs `key_sql` (if any) and then the
  // query; the rows or the error.
  std::string Read(StringView key_sql, StringView query =
                                           u"SELECT salary_amount, note FROM "
                                           u"confidential_ledger") {
    database db;
    db.OpenDataBase(path_);
    resultset rs;
    const std::string outcome = Outcome([&] {
      if (!key_sql.empty()) db.Execute(key_sql);
      db.Execute(query, &rs);
    });
    return outcome == "no error" ? testing::Dump(rs) : outcome;
  }

  std::string Run(StringView sql) {
    database db;
    db.OpenDataBase(path_);
    return Outcome([&] { db.Execute(sql); });
  }

  testing::TempDir dir_;
  String path_;
  std::filesystem::path file_;
};

const char kRows[] =
    "salary_amount|note\n1234.5|Quarterly bonus for Alice Smith\n";

TEST_F(EncryptionTest, OnlyTheRightKeyOpensTheFile) {
  struct Case {
    const char* name;
    const char16_t* key_sql;
    std::string rows;
  };
  const Case kCases[] = {
      {"no key", u"", kNotADatabase},
      {"wrong key", u"PRAGMA key = 'battery staple'", kNotADatabase},
      {"key differing in case", u"PRAGMA key = 'Correct horse'", kNotADatabase},
      {"empty key", u"PRAGMA key = ''", kNotADatabase},
      {"right key", u"PRAGMA key = 'correct horse'", kRows},
      {"right key, the cipher named",
       u"PRAGMA cipher = 'chacha20'; PRAGMA key = 'correct horse'", kRows},
      {"right key, another cipher named",
       u"PRAGMA cipher = 'aes256cbc'; PRAGMA key = 'correct horse'",
       kNotADatabase},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.key_sql), c.rows);
  }
  // A refused key harms nothing: the file still opens with the right one.
  EXPECT_EQ(Read(u"PRAGMA key = 'correct horse'", u"PRAGMA integrity_check"),
            "integrity_check\nok\n");
}

TEST_F(EncryptionTest, NothingOfTheContentIsInTheFile) {
  EXPECT_EQ(PlaintextIn(file_), "");
  // A plain file with the same content shows every word: the search would
  // find them.
  database plain;
  ASSERT_EQ(plain.CreateDataBase(dir_.Folder(), u"plain"), kTrue);
  plain.Execute(
      u"CREATE TABLE confidential_ledger(id INTEGER PRIMARY KEY,"
      u" salary_amount REAL, note TEXT);"
      u"INSERT INTO confidential_ledger(salary_amount, note)"
      u" VALUES (1234.5, 'Quarterly bonus for Alice Smith')");
  plain.CloseDataBase();
  EXPECT_EQ(PlaintextIn(std::filesystem::path(plain.DataBasePath())),
            "confidential_ledger\nsalary_amount\nQuarterly bonus for Alice "
            "Smith\nCREATE TABLE\nSQLite format 3\n");
}

TEST_F(EncryptionTest, WalFileIsEncryptedToo) {
  database db;
  db.OpenDataBase(path_);
  resultset rs;
  ASSERT_EQ(Outcome([&] {
              db.Execute(u"PRAGMA key = 'correct horse'");
              db.Execute(u"PRAGMA journal_mode = WAL", &rs);
              db.Execute(u"PRAGMA wal_autocheckpoint = 0");
              db.Execute(
                  u"INSERT INTO confidential_ledger(salary_amount, note)"
                  u" VALUES (99, 'Quarterly bonus for Alice Smith, again')");
            }),
            "no error");
  EXPECT_EQ(testing::Dump(rs), "journal_mode\nwal\n");
  const std::filesystem::path wal = file_.string() + "-wal";
  ASSERT_TRUE(std::filesystem::exists(wal));
  ASSERT_GT(std::filesystem::file_size(wal), 4096u);
  EXPECT_EQ(PlaintextIn(wal), "");
  db.CloseDataBase();
  EXPECT_EQ(Read(u"PRAGMA key = 'correct horse'",
                 u"SELECT count(*) AS n FROM confidential_ledger"),
            "n\n2\n");
}

TEST_F(EncryptionTest, RekeyChangesTheKey) {
  ASSERT_EQ(Run(u"PRAGMA key = 'correct horse'; PRAGMA rekey = 'new horse'"),
            "no error");
  EXPECT_EQ(Read(u"PRAGMA key = 'correct horse'"), kNotADatabase);
  EXPECT_EQ(Read(u"PRAGMA key = 'new horse'"), kRows);
  EXPECT_EQ(PlaintextIn(file_), "");
}

TEST_F(EncryptionTest, RekeyToEmptyRemovesTheKey) {
  ASSERT_EQ(Run(u"PRAGMA key = 'correct horse'; PRAGMA rekey = ''"),
            "no error");
  EXPECT_EQ(Read(u""), kRows);
  EXPECT_EQ(Bytes(file_).substr(0, 16), std::string("SQLite format 3\0", 16));
  // And a plain file takes a key by rekey.
  ASSERT_EQ(Run(u"PRAGMA rekey = 'third horse'"), "no error");
  EXPECT_EQ(Read(u""), kNotADatabase);
  EXPECT_EQ(Read(u"PRAGMA key = 'third horse'"), kRows);
  EXPECT_EQ(PlaintextIn(file_), "");
}

}  // namespace
}  // namespace quintera
