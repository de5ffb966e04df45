// W1 (every row of SELECT * FROM t: INTEGER, TEXT, REAL, INTEGER) read
// through class command's reader and its ExecuteArray, against the raw
// SQLite C API's streaming loop on the same SQLite build and against
// database::Execute's resultset load. One variant per process:
//
//   stream        sqlite3_prepare_v2, then sqlite3_step and sqlite3_column_*
//                 of every cell as it is stepped (nothing kept): the floor
//   reader        command::Prepare, then Step and Column(1..4) of every row
//   reader-names  the same with Column("id"), ... (names as Variants made
//                 once, as a client keeps them)
//   load          database::Execute into a resultset (the table loaded,
//                 no cell read)
//   array         command::ExecuteArray (the whole result as Variants)
//   load-read     load, then every cell read by name (W1 as execute_bench
//                 runs it)
//   array-read    ExecuteArray, then every cell read
//
// Each variant's work is one out-of-line function (StreamAll, ReaderAll,
// ReaderNamesAll, LoadAll, ArrayAll, LoadReadAll, ArrayReadAll), the
// target for valgrind --tool=callgrind --toggle-collect=<name>; the process
// prints "<variant> <ms> <peak kB> <checksum>" (the checksums of one file
// agree across variants). Run the variants alternately for wall times, and
// each once under callgrind for instructions (the commands below).
//
// Measured here (release preset, 4-column rows of t as --make writes them):
// instructions of each variant's function a row, from
//   valgrind --tool=callgrind --toggle-collect='*ReaderAll*'
//     build/release/bin/results_bench reader FILE   (one line; 100k rows)
// and the median of 5 alternated runs with the peak resident set, 1M rows:
//   stream        1,109 a row    118 ms      6.7 MB
//   reader        2,075 a row    217 ms      7.4 MB  (1.87x the stream)
//   reader-names  2,510 a row    252 ms
//   load          1,329 a row    218 ms       93 MB
//   array         1,915 a row    343 ms      118 MB
//   load-read     2,053 a row
//   array-read    2,251 a row
// The reader holds one row. Its cost beyond the stream, a row: the calls
// from Step down to the engine's step (about 170), the engine's copy of
// the row into its values beyond what the stream's column reads cost
// (about 160), four Column calls (about 270: the connection's lock, the
// checks, the Variant) and the text's Variant (about 180 to make it, an
// allocation and the widening to UTF-16, and 130 for the caller to free
// it). ExecuteArray makes every cell's Variant as the reader does and
// holds them all: 16 bytes a cell and each text's own block (the floor of
// 112 MB at 1M rows, against the load's 16-byte cells and UTF-8 bytes in
// one block); its cells are gathered in blocks and moved once into the
// array, so the peak is the array and one block more.
//
// Usage: results_bench --make FILE ROWS
//        results_bench VARIANT FILE
#include <sqlite3.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quintera/command/command.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "results_bench: %s\n", why.c_str());
  std::exit(2);
}

// What every variant folds each cell it reads into.
struct Checksum {
  int64_t ids = 0;
  int64_t text = 0;
  double prices = 0;
  int64_t qty = 0;
  int64_t cells = 0;
  std::string Render() const {
    uint64_t bits;
    std::memcpy(&bits, &prices, sizeof bits);
    char line[160];
    std::snprintf(line, sizeof line,
                  "%" PRId64 ":%" PRId64 ":%" PRIu64 ":%" PRId64 ":%" PRId64,
                  ids, text, bits, qty, cells);
    return line;
  }
};

void Fold(const Variant& id, const Variant& name, const Variant& price,
          const Variant& qty, Checksum& sum) {
  sum.ids += id.AsLong();
  sum.text += int64_t(name.AsString().size());
  sum.prices += price.AsDouble();
  sum.qty += qty.AsLong();
  sum.cells += 4;
}

void Make(const std::string& path, int64_t rows) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open");
  sqlite3_exec(db,
               "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
               "qty INTEGER); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &stmt,
                     nullptr);
  char name[32];
  for (int64_t k = 1; k <= rows; ++k) {
    std::snprintf(name, sizeof name, "name-%07" PRId64, k);
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, name, -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 3, double(k) * 0.37 + 0.01);
    sqlite3_bind_int64(stmt, 4, k % 1000);
    if (sqlite3_step(stmt) != SQLITE_DONE) Fail("insert failed");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

[[gnu::noinline]] Checksum StreamAll(sqlite3* db) {
  Checksum sum;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    Fail("prepare failed");
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    sum.ids += sqlite3_column_int64(stmt, 0);
    sqlite3_column_text(stmt, 1);
    sum.text += sqlite3_column_bytes(stmt, 1);
    sum.prices += sqlite3_column_double(stmt, 2);
    sum.qty += sqlite3_column_int64(stmt, 3);
    sum.cells += 4;
  }
  sqlite3_finalize(stmt);
  return sum;
}

[[gnu::noinline]] Checksum ReaderAll(command& cmd) {
  Checksum sum;
  const Variant k1 = Variant::Long(1), k2 = Variant::Long(2),
                k3 = Variant::Long(3), k4 = Variant::Long(4);
  while (cmd.Step()) {
    Fold(cmd.Column(k1), cmd.Column(k2), cmd.Column(k3), cmd.Column(k4), sum);
  }
  return sum;
}

[[gnu::noinline]] Checksum ReaderNamesAll(command& cmd) {
  Checksum sum;
  const Variant k1 = Variant::String(u"id"), k2 = Variant::String(u"name"),
                k3 = Variant::String(u"price"), k4 = Variant::String(u"qty");
  while (cmd.Step()) {
    Fold(cmd.Column(k1), cmd.Column(k2), cmd.Column(k3), cmd.Column(k4), sum);
  }
  return sum;
}

[[gnu::noinline]] Long LoadAll(database& db, resultset& rs) {
  Long rows = 0;
  db.Execute(u"SELECT * FROM t", &rs, &rows);
  return rows;
}

[[gnu::noinline]] Variant ArrayAll(command& cmd) { return cmd.ExecuteArray(); }

[[gnu::noinline]] Checksum LoadReadAll(database& db) {
  resultset rs;
  LoadAll(db, rs);
  Checksum sum;
  const Variant k1 = Variant::String(u"id"), k2 = Variant::String(u"name"),
                k3 = Variant::String(u"price"), k4 = Variant::String(u"qty");
  while (rs.hasNext()) {
    Fold(rs.Value(k1), rs.Value(k2), rs.Value(k3), rs.Value(k4), sum);
  }
  return sum;
}

[[gnu::noinline]] Checksum ArrayReadAll(command& cmd) {
  const Variant table = ArrayAll(cmd);
  const VariantArray& a = *table.AsArray();
  Checksum sum;
  for (Long r = 1; r <= a.UBound(1); ++r) {
    Fold(a.At2(r, 0), a.At2(r, 1), a.At2(r, 2), a.At2(r, 3), sum);
  }
  return sum;
}

Checksum Sum(resultset& rs) {
  Checksum sum;
  while (rs.hasNext()) {
    Fold(rs.Value(Variant::Long(0)), rs.Value(Variant::Long(1)),
         rs.Value(Variant::Long(2)), rs.Value(Variant::Long(3)), sum);
  }
  return sum;
}

Checksum Sum(const Variant& table) {
  const VariantArray& a = *table.AsArray();
  Checksum sum;
  for (Long r = 1; r <= a.UBound(1); ++r) {
    Fold(a.At2(r, 0), a.At2(r, 1), a.At2(r, 2), a.At2(r, 3), sum);
  }
  return sum;
}

long PeakKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long kb = -1;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
  }
  return kb;
}

int Run(const std::string& variant, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point t0, t1;
  std::string sum;
  if (variant == "stream") {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open");
    t0 = Clock::now();
    Checksum c = StreamAll(db);
    t1 = Clock::now();
    sum = c.Render();
    sqlite3_close(db);
  } else {
    Ref<database> db = MakeRef<database>();
    db->OpenDataBase(Utf8ToUtf16(path));
    if (variant == "load" || variant == "load-read") {
      // The engine bound before the timed part, as for the command.
      db->Execute(u"SELECT 1");
      if (variant == "load") {
        resultset rs;
        t0 = Clock::now();
        LoadAll(*db, rs);
        t1 = Clock::now();
        sum = Sum(rs).Render();
      } else {
        t0 = Clock::now();
        Checksum c = LoadReadAll(*db);
        t1 = Clock::now();
        sum = c.Render();
      }
    } else {
      command cmd;
      cmd.Prepare(db.get(), u"SELECT * FROM t");
      if (variant == "reader" || variant == "reader-names") {
        t0 = Clock::now();
        Checksum c = variant == "reader" ? ReaderAll(cmd) : ReaderNamesAll(cmd);
        t1 = Clock::now();
        sum = c.Render();
      } else if (variant == "array") {
        t0 = Clock::now();
        Variant table = ArrayAll(cmd);
        t1 = Clock::now();
        sum = Sum(table).Render();
      } else if (variant == "array-read") {
        t0 = Clock::now();
        Checksum c = ArrayReadAll(cmd);
        t1 = Clock::now();
        sum = c.Render();
      } else {
        Fail("unknown variant " + variant);
      }
    }
  }
  std::printf("%s %.1f %ld %s\n", variant.c_str(),
              std::chrono::duration<double, std::milli>(t1 - t0).count(),
              PeakKb(), sum.c_str());
  return 0;
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--make") {
      quintera::Make(argv[2], std::atoll(argv[3]));
      return 0;
    }
    if (argc != 3) {
      std::fprintf(stderr,
                   "usage: results_bench --make FILE ROWS | VARIANT FILE\n");
      return 2;
    }
    return quintera::Run(argv[1], argv[2]);
  } catch (const quintera::RaisedError& e) {
    quintera::Fail(quintera::Utf16ToUtf8(e.Description));
  }
}
