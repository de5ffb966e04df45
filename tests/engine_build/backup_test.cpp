// Backups through database::Execute: VACUUM INTO writes a consistent copy of
// the file while another connection goes on writing.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/engine_fixture.h"

namespace quintera {
namespace {

using testing::Outcome;

// A path as SQL text: a quoted literal, quotes doubled.
String Literal(const std::filesystem::path& file) {
  String text = u"'";
  for (char16_t c : file.u16string()) {
    text += c;
    if (c == u'\'') text += c;
  }
  return text + u"'";
}

std::string QueryFile(const std::filesystem::path& file, StringView sql,
                      StringView first = {}) {
  database db;
  db.OpenDataBase(file.u16string());
  resultset rs;
  const std::string outcome = Outcome([&] {
    if (!first.empty()) db.Execute(first);
    db.Execute(sql, &rs);
  });
  return outcome == "no error" ? testing::Dump(rs) : outcome;
}

// Each writer transaction adds kBatch rows, so a copy taken between two of
// them holds a multiple of kBatch.
constexpr int kBatch = 25;
constexpr int kCopies = 6;

class BackupTest : public ::testing::TestWithParam<const char16_t*> {
 protected:
  testing::TempDir dir_;
};

TEST_P(BackupTest, VacuumIntoWhileAnotherConnectionWrites) {
  database writer;
  ASSERT_EQ(writer.CreateDataBase(dir_.Folder(), u"live"), kTrue);
  ASSERT_EQ(Outcome([&] {
              writer.Execute(String(u"PRAGMA journal_mode = ") + GetParam());
              writer.Execute(
                  u"CREATE TABLE log(id INTEGER PRIMARY KEY, batch INTEGER,"
                  u" payload TEXT)");
            }),
            "no error");

  std::atomic<bool> stop{false};
  std::atomic<int> batches{0};
  std::atomic<bool> ended{false};
  std::string writer_outcome = "no error";
  std::thread writing([&] {
    // kBatch statements in one transaction: a copy that saw part of one
    // would hold a count that is not a multiple of kBatch.
    String insert = u"BEGIN IMMEDIATE;";
    for (int i = 0; i < kBatch; ++i) {
      insert +=
          u"INSERT INTO log(batch, payload) VALUES ((SELECT count(*) FROM log),"
          u" printf('%.200c', 'x'));";
    }
    insert += u"COMMIT;";
    while (!stop && writer_outcome == "no error") {
      writer_outcome = Outcome([&] { writer.Execute(insert); });
      ++batches;
    }
    ended = true;
  });

  database backup;
  backup.OpenDataBase(writer.DataBasePath());
  std::vector<std::filesystem::path> copies;
  for (int i = 0; i < kCopies; ++i) {
    // Let the writer run between copies.
    const int seen = batches;
    while (batches < seen + 3 && !ended) std::this_thread::yield();
    copies.push_back(
        dir_.File(u"copy-" + Utf8ToUtf16(std::to_string(i)) + u".db"));
    EXPECT_EQ(Outcome([&] {
                backup.Execute(u"VACUUM INTO " + Literal(copies.back()));
              }),
              "no error");
  }
  stop = true;
  writing.join();
  EXPECT_EQ(writer_outcome, "no error");

  int last = -1;
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.string());
    EXPECT_EQ(QueryFile(copy, u"PRAGMA integrity_check"),
              "integrity_check\nok\n");
    // Whole transactions only, and never fewer rows than an earlier copy.
    const std::string rows = QueryFile(
        copy, u"SELECT count(*) % 25 AS torn, count(*) AS n FROM log");
    EXPECT_EQ(rows.substr(0, 9), "torn|n\n0|") << rows;
    const int n = std::stoi(rows.substr(9));
    EXPECT_GE(n, last);
    last = n;
    // A copy is a plain file of its own: no -wal beside it.
    EXPECT_FALSE(std::filesystem::exists(copy.string() + "-wal"));
  }
  EXPECT_GT(last, 0);
}

std::string ModeName(const ::testing::TestParamInfo<const char16_t*>& mode) {
  return Utf16ToUtf8(mode.param);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, BackupTest,
                         ::testing::Values(u"DELETE", u"WAL"), ModeName);

// The copy of an encrypted file is encrypted with the same key.
TEST(EncryptedBackup, CopyTakesTheKeyOfItsSource) {
  testing::TempDir dir;
  database db;
  ASSERT_EQ(db.CreateDataBase(dir.Folder(), u"source"), kTrue);
  const std::filesystem::path copy = dir.File(u"copy.db");
  ASSERT_EQ(
      Outcome([&] {
        db.Execute(u"PRAGMA key = 'backup key'");
        db.Execute(u"CREATE TABLE t(x); INSERT INTO t VALUES ('hidden text')");
        db.Execute(u"VACUUM INTO " + Literal(copy));
      }),
      "no error");
  std::ifstream in(copy, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.find("hidden text"), std::string::npos);
  EXPECT_EQ(QueryFile(copy, u"SELECT x FROM t"),
            "-9995 | database | file is not a database");
  EXPECT_EQ(QueryFile(copy, u"SELECT x FROM t", u"PRAGMA key = 'backup key'"),
            "x\nhidden text\n");
  // A second copy into the same file is refused; the first stays whole.
  EXPECT_EQ(Outcome([&] { db.Execute(u"VACUUM INTO " + Literal(copy)); }),
            "-9995 | database | output file already exists");
  EXPECT_EQ(QueryFile(copy, u"SELECT x FROM t", u"PRAGMA key = 'backup key'"),
            "x\nhidden text\n");
}

}  // namespace
}  // namespace quintera
