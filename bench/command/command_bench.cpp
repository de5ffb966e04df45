// W2 (100k INSERTs in one transaction) through class command, against the
// raw SQLite C API on the same SQLite build and against database::Execute
// per statement. One variant per process, on a fresh file:
//
//   raw      sqlite3_prepare_v2 once; per row sqlite3_bind_* (4 values),
//            sqlite3_step, sqlite3_reset; BEGIN/COMMIT around them
//   command  command::Prepare once; per row Parameter(1..4) = value and
//            Execute(); BEGIN/COMMIT through database::Execute
//   rows     command::Prepare once; one ExecuteRows over a 2-D array of
//            every row (its own transaction)
//   execute  database::Execute of each row's INSERT text; BEGIN/COMMIT
//            through database::Execute
//
// The rows are (k, 'name-k', k + 0.25, k % 1000) into
// w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER); the
// variants' input (the texts, the values, the array) is built before the
// timed part. Each variant's timed part is one out-of-line function
// (RawInserts, CommandInserts, RowsInserts, ExecuteInserts), the target
// for valgrind --tool=callgrind --toggle-collect=<name>.
//
// Usage: command_bench VARIANT FOLDER [ROWS]   prints "<variant> <ms> <rows>"
#include <sqlite3.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

constexpr char kCreate[] =
    "CREATE TABLE w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
    "qty INTEGER)";
constexpr char16_t kInsert[] = u"INSERT INTO w2 VALUES (?, ?, ?, ?)";

std::string Name(int64_t k) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "name-%07" PRId64, k);
  return buffer;
}

[[gnu::noinline]] void RawInserts(sqlite3* db,
                                  const std::vector<std::string>& names) {
  const int64_t rows = static_cast<int64_t>(names.size());
  sqlite3_stmt* stmt = nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO w2 VALUES (?, ?, ?, ?)", -1, &stmt,
                     nullptr);
  for (int64_t k = 1; k <= rows; ++k) {
    const std::string& name = names[static_cast<size_t>(k - 1)];
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, static_cast<double>(k) + 0.25);
    sqlite3_bind_int64(stmt, 4, k % 1000);
    if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Per row the values a script holds: a Long, a String, a Double, a Long.
struct Row {
  Variant id, name, price, qty;
};

std::vector<Row> Values(int64_t rows) {
  std::vector<Row> values;
  values.reserve(static_cast<size_t>(rows));
  for (int64_t k = 1; k <= rows; ++k) {
    values.push_back({Variant::Long(static_cast<int32_t>(k)),
                      Variant::String(Utf8ToUtf16(Name(k))),
                      Variant::Double(static_cast<double>(k) + 0.25),
                      Variant::Long(static_cast<int32_t>(k % 1000))});
  }
  return values;
}

[[gnu::noinline]] void CommandInserts(database& db, command& cmd,
                                      const std::vector<Row>& values) {
  db.Execute(u"BEGIN TRANSACTION");
  cmd.Prepare(&db, kInsert);
  const Variant one = Variant::Long(1), two = Variant::Long(2),
                three = Variant::Long(3), four = Variant::Long(4);
  for (const Row& row : values) {
    cmd.Parameter(one, row.id);
    cmd.Parameter(two, row.name);
    cmd.Parameter(three, row.price);
    cmd.Parameter(four, row.qty);
    cmd.Execute();
  }
  db.Execute(u"COMMIT TRANSACTION");
}

[[gnu::noinline]] void RowsInserts(database& db, command& cmd,
                                   const Variant& rows) {
  cmd.Prepare(&db, kInsert);
  Long lines = 0;
  cmd.ExecuteRows(rows, nullptr, &lines);
}

[[gnu::noinline]] void ExecuteInserts(database& db,
                                      const std::vector<String>& texts) {
  db.Execute(u"BEGIN TRANSACTION");
  for (const String& text : texts) db.Execute(text);
  db.Execute(u"COMMIT TRANSACTION");
}

int64_t CountRows(database& db) {
  resultset rs;
  db.Execute(u"SELECT count(*), sum(qty) FROM w2", &rs);
  rs.MoveFirst();
  return rs.Value(Variant::Long(0)).AsLong();
}

int Main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: command_bench raw|command|rows|execute "
                 "FOLDER [ROWS]\n");
    return 2;
  }
  const std::string variant = argv[1];
  const std::filesystem::path file =
      std::filesystem::path(argv[2]) / ("w2-" + variant + ".db");
  const int64_t rows = argc > 3 ? std::atoll(argv[3]) : 100000;
  std::filesystem::remove(file);
  using Clock = std::chrono::steady_clock;
  Clock::time_point start, end;
  int64_t stored = 0;

  if (variant == "raw") {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK) return 1;
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(rows));
    for (int64_t k = 1; k <= rows; ++k) names.push_back(Name(k));
    start = Clock::now();
    RawInserts(db, names);
    end = Clock::now();
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM w2", -1, &count, nullptr);
    sqlite3_step(count);
    stored = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
  } else {
    Ref<database> db = MakeRef<database>();
    db->DataBasePath(Utf8ToUtf16(file.string()));
    db->OpenDataBase();
    db->Execute(Utf8ToUtf16(kCreate));
    if (variant == "command") {
      std::vector<Row> values = Values(rows);
      Ref<command> cmd = MakeRef<command>();
      start = Clock::now();
      CommandInserts(*db, *cmd, values);
      end = Clock::now();
    } else if (variant == "rows") {
      std::vector<Row> values = Values(rows);
      VariantArray table({Bound{0, static_cast<Long>(rows) - 1}, Bound{0, 3}});
      for (size_t r = 0; r < values.size(); ++r) {
        Variant* cells = table.Cells().data() + r * 4;
        cells[0] = values[r].id;
        cells[1] = values[r].name;
        cells[2] = values[r].price;
        cells[3] = values[r].qty;
      }
      values.clear();
      Variant array = Variant::Array(std::move(table));
      Ref<command> cmd = MakeRef<command>();
      start = Clock::now();
      RowsInserts(*db, *cmd, array);
      end = Clock::now();
    } else if (variant == "execute") {
      std::vector<String> texts;
      texts.reserve(static_cast<size_t>(rows));
      for (int64_t k = 1; k <= rows; ++k) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer,
                      "INSERT INTO w2 VALUES (%" PRId64 ", '%s', %" PRId64
                      ".25, %" PRId64 ")",
                      k, Name(k).c_str(), k, k % 1000);
        texts.push_back(Utf8ToUtf16(buffer));
      }
      start = Clock::now();
      ExecuteInserts(*db, texts);
      end = Clock::now();
    } else {
      std::fprintf(stderr, "unknown variant %s\n", variant.c_str());
      return 2;
    }
    stored = CountRows(*db);
  }
  if (stored != rows) {
    std::fprintf(stderr, "%s stored %" PRId64 " rows of %" PRId64 "\n",
                 variant.c_str(), stored, rows);
    return 1;
  }
  std::printf("%s %.1f %" PRId64 "\n", variant.c_str(),
              std::chrono::duration<double, std::milli>(end - start).count(),
              rows);
  std::filesystem::remove(file);
  return 0;
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  try {
    return quintera::Main(argc, argv);
  } catch (const quintera::RaisedError& e) {
    std::fprintf(stderr, "raised %d: %s\n", e.Number, e.what());
    return 1;
  }
}
