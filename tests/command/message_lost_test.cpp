// Engine calls of class command that fail and leave no message, as the
// engine library does when it cannot even allocate its message, or leave an
// empty one: the real library, seen through a loader whose prepare, run,
// execute and execute_rows calls keep their result but lose the message of
// a failure. The client still receives a failure, never a success: out of
// memory (7) for a lost message, -9995 with the empty text for an empty one.
// Nothing of the failed call stays in the file, the caller's outputs keep
// their values, and the command works again once messages come back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quintera/command/command.h"
#include "quintera/common/variant_array.h"
#include "quintera/database/database.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/engine_text.h"
#include "quintera/platform/library_loader.h"
#include "quintera/resultset/resultset.h"
#include "sqlite3vb.h"
#include "support/engine_fixture.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Dump;
using testing::Outcome;

// What becomes of the message of a failing call.
enum class Message { kKept, kLost, kEmpty };

Message g_message = Message::kKept;
int g_failures = 0;  // failing calls seen through the loader

using ExecuteFn = decltype(::sqlite3vb_execute);
decltype(&::sqlite3vb_prepare) g_prepare = nullptr;
decltype(&::sqlite3vb_run) g_run = nullptr;
decltype(&::sqlite3vb_execute_rows) g_execute_rows = nullptr;
// sqlite3vb_execute, and sqlite3vb_execute16 where the library has it (the
// same call, its values also in UTF-16).
ExecuteFn* g_execute = nullptr;
ExecuteFn* g_execute16 = nullptr;

// A failing call's message, made as g_message says.
void Tamper(char** err) {
  ++g_failures;
  if (*err == nullptr) return;
  switch (g_message) {
    case Message::kKept:
      break;
    case Message::kLost:
      platform::FreeEngineMemory(*err);
      *err = nullptr;
      break;
    case Message::kEmpty:
      (*err)[0] = '\0';
      break;
  }
}

int32_t SQLITE3VB_CALL Prepare(int32_t connection, const char* sql,
                               int32_t bytes, int32_t* statement, char** err) {
  const int32_t rc = g_prepare(connection, sql, bytes, statement, err);
  if (rc != 0) Tamper(err);
  return rc;
}

// A failing run loses its rows with its message: no table and no text is
// how the library says that memory ran out.
sqlite3vb_table* SQLITE3VB_CALL Run(int32_t statement, int64_t* changes,
                                    char** err) {
  sqlite3vb_table* table = g_run(statement, changes, err);
  if (*err != nullptr) {
    Tamper(err);
    if (g_message == Message::kLost) {
      platform::FreeEngineMemory(table);
      table = nullptr;
    }
  }
  return table;
}

template <ExecuteFn** Real>
int32_t SQLITE3VB_CALL Execute(int32_t statement, int32_t count,
                               const sqlite3vb_value* values, int64_t* rows,
                               int64_t* changes, int64_t* rowid, char** err) {
  const int32_t rc =
      (*Real)(statement, count, values, rows, changes, rowid, err);
  if (rc != 0) Tamper(err);
  return rc;
}

int32_t SQLITE3VB_CALL ExecuteRows(int32_t statement, int32_t rows,
                                   int32_t count, const sqlite3vb_value* values,
                                   int32_t* done, int64_t* changes,
                                   int64_t* rowid, char** err) {
  const int32_t rc =
      g_execute_rows(statement, rows, count, values, done, changes, rowid, err);
  if (rc != 0) Tamper(err);
  return rc;
}

// The real library, its failing calls' messages tampered with.
class TamperingLoader : public platform::LibraryLoader {
 public:
  void* Load(const std::string& file_name) override {
    return platform::DefaultLoader().Load(file_name);
  }
  void* Find(void* library, const char* name) override {
    void* real = platform::DefaultLoader().Find(library, name);
    if (real == nullptr) return nullptr;
    if (std::strcmp(name, "sqlite3vb_prepare") == 0) {
      return Replace(g_prepare, real, &Prepare);
    }
    if (std::strcmp(name, "sqlite3vb_run") == 0) {
      return Replace(g_run, real, &Run);
    }
    if (std::strcmp(name, "sqlite3vb_execute") == 0) {
      return Replace(g_execute, real, &Execute<&g_execute>);
    }
    if (std::strcmp(name, "sqlite3vb_execute16") == 0) {
      return Replace(g_execute16, real, &Execute<&g_execute16>);
    }
    if (std::strcmp(name, "sqlite3vb_execute_rows") == 0) {
      return Replace(g_execute_rows, real, &ExecuteRows);
    }
    return real;
  }

 private:
  template <class Fn>
  static void* Replace(Fn*& keep, void* real, Fn* replacement) {
    keep = reinterpret_cast<Fn*>(real);
    return reinterpret_cast<void*>(replacement);
  }
};

class MessageLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineLoader(&loader_);
    g_message = Message::kKept;
    db_ = MakeRef<database>();
    ASSERT_EQ(db_->CreateDataBase(dir_.Folder(), u"lost"), kTrue);
    db_->Execute(u"CREATE TABLE u(k UNIQUE)");
    db_->Execute(u"INSERT INTO u VALUES (1)");
  }
  void TearDown() override {
    g_message = Message::kKept;
    SetEngineLoader(nullptr);
  }

  // `call` with failing calls' messages made as `message`: what it raised,
  // or "no failing engine call" when none failed.
  template <class F>
  std::string FailWith(Message message, F&& call) {
    g_message = message;
    g_failures = 0;
    std::string outcome = Outcome(call);
    g_message = Message::kKept;
    return g_failures > 0 ? outcome : "no failing engine call";
  }

  std::string Rows() {
    resultset rs;
    db_->Execute(u"SELECT k FROM u ORDER BY k", &rs);
    return Dump(rs);
  }

  testing::TempDir dir_;
  TamperingLoader loader_;
  Ref<database> db_;
};

const struct {
  Message message;
  const char* name;
  std::string (*outcome)(const std::string& text);
} kMessages[] = {
    {Message::kKept, "kept",
     [](const std::string& text) { return "-9995 | command | " + text; }},
    {Message::kLost, "lost",
     [](const std::string&) { return testing::kOutOfMemory; }},
    {Message::kEmpty, "empty",
     [](const std::string&) { return std::string("-9995 | command | "); }},
};

TEST_F(MessageLostTest, ExecuteWithoutAResultset) {
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO u VALUES (?)");
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.name);
    insert.Parameter(Variant::Long(1), Variant::Long(1));
    Long lines = 7;
    EXPECT_EQ(FailWith(m.message, [&] { insert.Execute(nullptr, &lines); }),
              m.outcome("UNIQUE constraint failed: u.k"));
    EXPECT_EQ(lines, 7);
    EXPECT_EQ(Rows(), "k\n1\n");
  }
  // With messages back, the same command runs.
  insert.Parameter(Variant::Long(1), Variant::Long(2));
  Long lines = 7;
  EXPECT_EQ(insert.Execute(nullptr, &lines), kTrue);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(Rows(), "k\n1\n2\n");
}

TEST_F(MessageLostTest, ExecuteRowsStopsGivesTheRowAndCommitsNothing) {
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO u VALUES (?)");
  VariantArray array({Bound{0, 2}, Bound{0, 0}});
  array.Cells()[0] = Variant::Long(5);
  array.Cells()[1] = Variant::Long(1);  // already there
  array.Cells()[2] = Variant::Long(6);
  const Variant rows = Variant::Array(std::move(array));
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.name);
    Long error_line = -1;
    Long lines = 7;
    EXPECT_EQ(FailWith(m.message,
                       [&] { insert.ExecuteRows(rows, &error_line, &lines); }),
              m.outcome("UNIQUE constraint failed: u.k"));
    // Also when the lost message raises inside the engine wrapper's call,
    // ErrorLine names the row that failed, not the first of its chunk.
    EXPECT_EQ(error_line, 1);
    EXPECT_EQ(lines, 7);
    EXPECT_EQ(Rows(), "k\n1\n");
  }
  insert.Parameter(Variant::Long(1), Variant::Long(2));
  EXPECT_EQ(insert.Execute(), kTrue);
  EXPECT_EQ(Rows(), "k\n1\n2\n");
}

TEST_F(MessageLostTest, Prepare) {
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.name);
    command cmd;
    EXPECT_EQ(FailWith(m.message, [&] { cmd.Prepare(db_.get(), u"SELEKT 1"); }),
              m.outcome("near \"SELEKT\": syntax error"));
    // Not prepared: it runs nothing.
    EXPECT_EQ(Outcome([&] { cmd.Execute(); }).substr(0, 5), "-9994");
  }
}

// Into a resultset: a lost message comes with no rows, and the resultset
// keeps the table it had.
TEST_F(MessageLostTest, ExecuteIntoAResultsetLosingItsRows) {
  command insert;
  insert.Prepare(db_.get(), u"INSERT INTO u VALUES (1) RETURNING k");
  resultset rs;
  db_->Execute(u"SELECT 'before' AS k", &rs);
  Long lines = 7;
  EXPECT_EQ(FailWith(Message::kLost, [&] { insert.Execute(&rs, &lines); }),
            testing::kOutOfMemory);
  EXPECT_EQ(lines, 7);
  EXPECT_EQ(Dump(rs), "k\nbefore\n");
  EXPECT_EQ(Rows(), "k\n1\n");
  EXPECT_EQ(FailWith(Message::kKept, [&] { insert.Execute(&rs, &lines); }),
            "-9995 | command | UNIQUE constraint failed: u.k");
}

}  // namespace
}  // namespace quintera
