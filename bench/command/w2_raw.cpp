// The floor of W2 from a script: the same 100k INSERTs as w2.vbs, in one
// transaction, straight through the SQLite C API on the engine library's
// own SQLite build, with no component in between. Two forms of the input:
//
//   utf8     the texts prepared as UTF-8 beforehand; per row
//            sqlite3_bind_int64, sqlite3_bind_text, sqlite3_bind_double,
//            sqlite3_bind_int64, sqlite3_step, sqlite3_reset
//   variant  (Windows) the rows in a two-dimensional SAFEARRAY of VARIANT
//            as a script holds them (Long, String, Double, Long), each cell
//            read in place and its BSTR bound as UTF-16 (variant_binding.h):
//            what any adapter reading the client's array has to do
//
// Each round times BEGIN .. COMMIT of each form on a fresh table in FOLDER
// (the file w2raw.db) and prints the milliseconds (for utf8 also those of
// its COMMIT alone, which both script loops pay as well); the last lines
// hold the medians and the fastest rounds.
// Built by hand, never by CTest (scripts/bench-scripts.sh builds it with
// mingw-w64 against the static SQLite of a Windows build and runs it under
// Wine).
//
//   w2_raw FOLDER [ROWS] [ROUNDS]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "variant_binding.h"
#endif

namespace {

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Fresh(sqlite3* db) {
  Exec(db, "DROP TABLE IF EXISTS w2");
  Exec(db,
       "CREATE TABLE w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
       "qty INTEGER)");
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO w2 VALUES (?, ?, ?, ?)", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    std::exit(1);
  }
  return stmt;
}

void Step(sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) std::exit(1);
  sqlite3_reset(stmt);
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - t0)
      .count();
}

std::string Name(int64_t k) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "name-%07" PRId64, k);
  return buffer;
}

// The milliseconds of the last COMMIT (the file's sync, mostly).
double g_commit_ms = 0;

double Utf8Round(sqlite3* db, const std::vector<std::string>& names) {
  sqlite3_stmt* stmt = Fresh(db);
  const auto t0 = std::chrono::steady_clock::now();
  Exec(db, "BEGIN");
  for (int64_t k = 1; k <= static_cast<int64_t>(names.size()); ++k) {
    const std::string& name = names[static_cast<size_t>(k - 1)];
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, static_cast<double>(k) + 0.25);
    sqlite3_bind_int64(stmt, 4, k % 1000);
    Step(stmt);
  }
  const auto commit = std::chrono::steady_clock::now();
  Exec(db, "COMMIT");
  g_commit_ms = Since(commit);
  const double ms = Since(t0);
  sqlite3_finalize(stmt);
  return ms;
}

#ifdef _WIN32
// The rows as VBScript holds `Dim rows(n - 1, 3)`: a SAFEARRAY of VARIANT,
// the first dimension fastest in memory.
SAFEARRAY* ScriptRows(int64_t rows) {
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {4, 0}};
  SAFEARRAY* sa = ::SafeArrayCreate(VT_VARIANT, 2, bounds);
  VARIANT* cells = nullptr;
  ::SafeArrayAccessData(sa, reinterpret_cast<void**>(&cells));
  for (int64_t k = 1; k <= rows; ++k) {
    VARIANT* row = cells + (k - 1);
    V_VT(&row[0]) = VT_I4;
    V_I4(&row[0]) = static_cast<LONG>(k);
    const std::string name = Name(k);
    std::wstring wide(name.begin(), name.end());
    V_VT(&row[rows]) = VT_BSTR;
    V_BSTR(&row[rows]) =
        ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    V_VT(&row[2 * rows]) = VT_R8;
    V_R8(&row[2 * rows]) = static_cast<double>(k) + 0.25;
    V_VT(&row[3 * rows]) = VT_I4;
    V_I4(&row[3 * rows]) = static_cast<LONG>(k % 1000);
  }
  ::SafeArrayUnaccessData(sa);
  return sa;
}

double VariantRound(sqlite3* db, SAFEARRAY* sa) {
  sqlite3_stmt* stmt = Fresh(db);
  const auto t0 = std::chrono::steady_clock::now();
  if (InsertRows(db, stmt, sa) < 0) std::exit(1);
  const double ms = Since(t0);
  sqlite3_finalize(stmt);
  return ms;
}
#endif

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: w2_raw FOLDER [ROWS] [ROUNDS]\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/w2raw.db";
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(
          path.c_str(), &db,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
          nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<std::string> names;
  for (int64_t k = 1; k <= rows; ++k) names.push_back(Name(k));
  std::vector<double> utf8, variant;
#ifdef _WIN32
  SAFEARRAY* sa = ScriptRows(rows);
#endif
  // The forms alternate within each round, so a slow spell of the machine
  // falls on both.
  for (int round = 0; round < rounds; ++round) {
    utf8.push_back(Utf8Round(db, names));
    std::printf("round %d: utf8 %.1f ms (its COMMIT %.1f ms)", round + 1,
                utf8.back(), g_commit_ms);
#ifdef _WIN32
    variant.push_back(VariantRound(db, sa));
    std::printf(", variant %.1f ms", variant.back());
#endif
    std::printf("\n");
  }
  std::printf("median of %d rounds, %" PRId64 " rows: utf8 %.1f ms", rounds,
              rows, Median(utf8));
#ifdef _WIN32
  std::printf(", variant %.1f ms", Median(variant));
#endif
  // The fastest round of each: on a busy machine the least disturbed.
  std::printf("\nbest of %d rounds: utf8 %.1f ms", rounds,
              *std::min_element(utf8.begin(), utf8.end()));
#ifdef _WIN32
  std::printf(", variant %.1f ms",
              *std::min_element(variant.begin(), variant.end()));
  ::SafeArrayDestroy(sa);
#endif
  std::printf("\n");
  sqlite3_close_v2(db);
  std::remove(path.c_str());
  return 0;
}
