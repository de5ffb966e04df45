// W1 and W2 through the C++ layer against the raw SQLite C API on the same
// SQLite build (sqlite3_raw, the engine library's option set). One variant
// per process:
//
//   w1-raw     prepare/step/column of SELECT * FROM t into a vector of cells
//              (std::variant) with a header row, then every cell read
//   w1-layer   for (const auto& row : db.Query("SELECT * FROM t")) with
//              row["id"].Int64(), row["name"].Text().size(),
//              row["price"].Double(), row["qty"].Int64(): the UTF-8 keys
//              made at each read, as a program writes them
//   w2-raw     BEGIN; prepare once; per row bind 4 values, step, reset;
//              COMMIT
//   w2-layer   Transaction; Prepare once; per row Bind(1..4) and Exec();
//              Commit
//   make       makes FILE with ROWS rows of t (for W1)
//
// W2 inserts into a fresh table w2 of FILE. Each timed part is one
// out-of-line function (RawSelectAll, LayerSelectAll, RawInserts,
// LayerInserts), the target of valgrind --tool=callgrind
// --toggle-collect=<name>; bench/cpp/run.sh runs them all.
//
// Usage: layer_bench VARIANT FILE [ROWS]   prints "<variant> <ms> <checksum>"
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "quintera/quintera.h"
#include "workloads.h"

namespace {

using bench::Checksum;

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// A connection opened as the engine library opens its own.
sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(
            path.c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr),
        db, "open");
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void Make(const std::string& path, int64_t rows) {
  sqlite3* db = OpenRaw(path);
  Check(sqlite3_exec(db,
                     "DROP TABLE IF EXISTS t; CREATE TABLE t(id INTEGER "
                     "PRIMARY KEY, name TEXT, price REAL, qty INTEGER); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &stmt,
                           nullptr),
        db, "prepare");
  for (int64_t k = 1; k <= rows; ++k) {
    const std::string name = bench::Name(k);
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, double(k) * 0.37 + 0.01);
    sqlite3_bind_int64(stmt, 4, k % 1000);
    Check(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

using RawCell = std::variant<std::monostate, int64_t, double, std::string>;

[[gnu::noinline]] Checksum RawSelectAll(const std::string& path) {
  sqlite3* db = OpenRaw(path);
  std::vector<RawCell> cells;
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr), db,
        "prepare");
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    cells.emplace_back(std::in_place_type<std::string>,
                       sqlite3_column_name(stmt, c));
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          cells.emplace_back(int64_t(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          cells.emplace_back(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          const char* p =
              static_cast<const char*>(sqlite3_column_blob(stmt, c));
          cells.emplace_back(std::in_place_type<std::string>, p ? p : "",
                             size_t(sqlite3_column_bytes(stmt, c)));
          break;
        }
        default:
          cells.emplace_back();
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  Checksum sum;
  for (size_t at = 4; at + 4 <= cells.size(); at += 4) {
    sum.ids += std::get<int64_t>(cells[at]);
    sum.text += int64_t(std::get<std::string>(cells[at + 1]).size());
    sum.prices += std::get<double>(cells[at + 2]);
    sum.qty += std::get<int64_t>(cells[at + 3]);
  }
  return sum;
}

[[gnu::noinline]] Checksum LayerSelectAll(const std::string& path) {
  quintera::Database db = quintera::Database::Open(path);
  Checksum sum;
  for (const auto& row : db.Query("SELECT * FROM t")) {
    sum.ids += row["id"].Int64();
    sum.text += int64_t(row["name"].Text().size());
    sum.prices += row["price"].Double();
    sum.qty += row["qty"].Int64();
  }
  return sum;
}

[[gnu::noinline]] void RawInserts(const std::string& path,
                                  const std::vector<std::string>& names) {
  sqlite3* db = OpenRaw(path);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO w2 VALUES (?, ?, ?, ?)", -1, &stmt,
                           nullptr),
        db, "prepare");
  const int64_t rows = int64_t(names.size());
  for (int64_t k = 1; k <= rows; ++k) {
    const std::string& name = names[size_t(k - 1)];
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, double(k) + 0.25);
    sqlite3_bind_int64(stmt, 4, k % 1000);
    Check(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

[[gnu::noinline]] void LayerInserts(const std::string& path,
                                    const std::vector<std::string>& names) {
  quintera::Database db = quintera::Database::Open(path);
  quintera::Transaction t(db);
  quintera::Statement insert = db.Prepare("INSERT INTO w2 VALUES (?, ?, ?, ?)");
  const int64_t rows = int64_t(names.size());
  for (int64_t k = 1; k <= rows; ++k) {
    insert.Bind(1, k);
    insert.Bind(2, names[size_t(k - 1)]);
    insert.Bind(3, double(k) + 0.25);
    insert.Bind(4, k % 1000);
    insert.Exec();
  }
  t.Commit();
}

// W2's table, fresh, made before the timed part.
void FreshW2(const std::string& path) {
  sqlite3* db = OpenRaw(path);
  Check(sqlite3_exec(db, "DROP TABLE IF EXISTS w2", nullptr, nullptr, nullptr),
        db, "drop");
  Check(sqlite3_exec(db, bench::kCreateW2, nullptr, nullptr, nullptr), db,
        "create");
  sqlite3_close(db);
}

// W2's checksum, read back after the timed part.
Checksum ReadW2(const std::string& path) {
  sqlite3* db = OpenRaw(path);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT total(id), total(length(name)), "
                           "total(price), total(qty) FROM w2",
                           -1, &stmt, nullptr),
        db, "sum");
  Check(sqlite3_step(stmt), db, "sum");
  Checksum sum;
  sum.ids = int64_t(sqlite3_column_double(stmt, 0));
  sum.text = int64_t(sqlite3_column_double(stmt, 1));
  sum.prices = sqlite3_column_double(stmt, 2);
  sum.qty = int64_t(sqlite3_column_double(stmt, 3));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kVariants[] = "w1-raw w1-layer w2-raw w2-layer make";
  if (argc < 3) bench::Usage(argv[0], kVariants);
  const std::string variant = argv[1];
  const std::string path = argv[2];
  const int64_t rows = argc > 3 ? std::atoll(argv[3]) : 100000;
  try {
    if (variant == "make") {
      Make(path, rows);
    } else if (variant == "w1-raw" || variant == "w1-layer") {
      Checksum sum;
      const double ms = bench::TimeMs([&] {
        sum = variant == "w1-raw" ? RawSelectAll(path) : LayerSelectAll(path);
      });
      sum.Print(variant.c_str(), ms);
    } else if (variant == "w2-raw" || variant == "w2-layer") {
      const std::vector<std::string> names = bench::Names(rows);
      FreshW2(path);
      const double ms = bench::TimeMs([&] {
        if (variant == "w2-raw") {
          RawInserts(path, names);
        } else {
          LayerInserts(path, names);
        }
      });
      ReadW2(path).Print(variant.c_str(), ms);
    } else {
      bench::Usage(argv[0], kVariants);
    }
  } catch (const quintera::Error& e) {
    std::fprintf(stderr, "error %d from %s: %s\n", e.Number(),
                 e.Source().c_str(), e.Description().c_str());
    return 1;
  }
  return 0;
}
