// The raw SQLite C API on the workloads the engine library carries, so that
// SQLite builds (the system library, the amalgamation with candidate option
// sets) can be compared on the same machine in the same run. Each build links
// its own executable: the names collide.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSelectRows = 1000000;
constexpr int kInserts = 100000;
constexpr int kPointQueries = 100000;

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
    std::abort();
  }
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// A file database in a temp folder holding t(id, name, value, n) with
// kSelectRows rows, made once per process.
struct Fixture {
  std::string dir;
  std::string path;
  sqlite3* db = nullptr;

  Fixture() {
    char tmpl[] = "/tmp/quintera-sqlite-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/bench.db";
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
#ifdef BENCH_RUNTIME_TUNING
    // The system library tuned at run time: no memory statistics, no
    // connection mutex.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    flags |= SQLITE_OPEN_NOMUTEX;
#endif
    Check(sqlite3_open_v2(path.c_str(), &db, flags, nullptr), db, "open");
    Exec(db,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL, "
         "n INTEGER)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1,
                             &insert, nullptr),
          db, "prepare");
    char name[32];
    for (int i = 1; i <= kSelectRows; ++i) {
      int len = std::snprintf(name, sizeof name, "name %07d", i);  // 12 chars
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name, len, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, i * 0.25);
      sqlite3_bind_int(insert, 4, i % 1000);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "CREATE TABLE u(id INTEGER PRIMARY KEY, name TEXT)");
  }

  ~Fixture() {
    sqlite3_close(db);
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    rmdir(dir.c_str());
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// 1M rows of four columns, every cell read in its own type.
void BM_Select1M(benchmark::State& state) {
  sqlite3* db = TheFixture().db;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id, name, value, n FROM t", -1, &stmt,
                             nullptr),
          db, "prepare");
    int64_t sum = 0;
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      sum += sqlite3_column_int64(stmt, 0);
      const unsigned char* text = sqlite3_column_text(stmt, 1);
      sum += sqlite3_column_bytes(stmt, 1) + text[0];
      sum += static_cast<int64_t>(sqlite3_column_double(stmt, 2));
      sum += sqlite3_column_int64(stmt, 3);
      ++rows;
    }
    sqlite3_finalize(stmt);
    if (rows != kSelectRows) std::abort();
    benchmark::DoNotOptimize(sum);
  }
}

// 100k INSERT statements as SQL text through sqlite3_exec, one transaction.
void BM_Insert100k(benchmark::State& state) {
  sqlite3* db = TheFixture().db;
  std::vector<std::string> statements;
  statements.reserve(kInserts);
  for (int i = 0; i < kInserts; ++i) {
    statements.push_back("INSERT INTO u(name) VALUES('text " +
                         std::to_string(1000000 + i) + "')");
  }
  for (auto _ : state) {
    state.PauseTiming();
    Exec(db, "DELETE FROM u");
    state.ResumeTiming();
    Exec(db, "BEGIN");
    for (const std::string& sql : statements) Exec(db, sql.c_str());
    Exec(db, "COMMIT");
  }
}

// 100k point queries by primary key, each prepared from its own text as the
// engine library does.
void BM_PointQuery100k(benchmark::State& state) {
  sqlite3* db = TheFixture().db;
  std::mt19937 random(42);
  std::uniform_int_distribution<int> id(1, kSelectRows);
  std::vector<std::string> queries;
  queries.reserve(kPointQueries);
  for (int i = 0; i < kPointQueries; ++i) {
    queries.push_back("SELECT id, name, value, n FROM t WHERE id = " +
                      std::to_string(id(random)));
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& sql : queries) {
      sqlite3_stmt* stmt = nullptr;
      Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db,
            "prepare");
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += sqlite3_column_int64(stmt, 0) + sqlite3_column_bytes(stmt, 1);
      }
      sqlite3_finalize(stmt);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_Select1M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointQuery100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("SQLite %s\n", sqlite3_libversion());
  TheFixture();  // build the data before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
