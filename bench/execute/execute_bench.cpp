// The road of a query against the raw SQLite C API (the same SQLite build,
// linked statically with its own names: the limit) and Python's stdlib
// sqlite3 as the system ships it (a peer), in one run on one file:
//
//   W1  SELECT * of every row of t (INTEGER, TEXT, REAL, INTEGER) through
//       database::Execute into a resultset, then every cell read by name;
//       raw: prepare/step/column into a std::vector of cells, then every
//       cell read; Python: fetchall, then every cell read.
//   W2  distinct INSERT texts through addCommand + ExecuteAll; raw:
//       sqlite3_exec of the same texts between BEGIN and COMMIT; Python:
//       execute of each text between BEGIN and COMMIT. A fresh table each
//       repetition.
//   W3  point queries through Execute, each result read by name; raw:
//       prepare_v2/step/finalize of the same text each time; Python:
//       execute + fetchall of each text.
//
// Every repetition runs each variant once, in an order that rotates from
// one repetition to the next, and each run is a fresh process of its own
// (this program re-executed with --child, or python3), so no run inherits
// the heap or the caches another left behind. The time is measured inside
// that process around the workload alone; the process also reports its peak
// resident set (VmHWM). The table shows medians and the ratio of the
// medians. Each variant folds every cell it reads into a checksum, and the
// checksums of one workload must agree.
//
// Usage: execute_bench [--reps N] [--rows N] [--inserts N] [--queries N]
//                      [--dir FOLDER] [--only w1,w2,w3] [--no-python]
//        execute_bench --make FILE ROWS
//        execute_bench --child VARIANT FILE COUNT [ROWS]
// VARIANT is w1-ours, w1-raw, w2-ours, w2-raw, w3-ours, w3-raw or idle;
// --child prints "<ms> <peak kB> <checksum>". It is the target for
// valgrind --tool=callgrind: the timed part of each variant is one function
// kept out of line (OursSelectAll, RawSelectAll, OursInserts, ...), so its
// inclusive count is the figure to compare.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

constexpr int kColumns = 4;
const char16_t* const kNames[kColumns] = {u"id", u"name", u"price", u"qty"};

// What every variant folds each cell it reads into: the integer columns
// summed, the text lengths summed, the doubles summed in row order (so the
// bits agree across variants), and the number of cells.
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

// The texts of the workloads, built the same way by every variant (the
// Python script below mirrors these two functions).
std::string InsertText(int64_t k) {
  char text[128];
  std::snprintf(text, sizeof text,
                "INSERT INTO w2 VALUES (%" PRId64 ", 'name-%07" PRId64
                "', %" PRId64 ".25, %" PRId64 ")",
                k, k, k, k % 1000);
  return text;
}

std::string PointQueryText(int64_t i, int64_t rows) {
  char text[96];
  std::snprintf(text, sizeof text, "SELECT * FROM t WHERE id = %" PRId64,
                (i * int64_t{2654435761}) % rows + 1);
  return text;
}

constexpr char kCreateW2[] =
    "DROP TABLE IF EXISTS w2;"
    "CREATE TABLE w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
    "qty INTEGER)";

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The peak resident set of this process in kB: VmHWM, which starts afresh
// at exec (ru_maxrss would keep the high-water mark of the forked parent).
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
  if (kb < 0) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    kb = usage.ru_maxrss;
  }
  return kb;
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

// ---- raw SQLite C API --------------------------------------------------

// A connection opened as the engine library opens its own (no URI names,
// no SQLite mutex, 5 s busy timeout).
struct RawConnection {
  sqlite3* db = nullptr;
  explicit RawConnection(const std::string& path) {
    if (sqlite3_open_v2(
            path.c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr) != SQLITE_OK) {
      Fail("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 5000);
  }
  ~RawConnection() { sqlite3_close_v2(db); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : "?";
      sqlite3_free(err);
      Fail(std::string("raw exec failed: ") + message + " in " + sql);
    }
  }
};

// One result cell as a plain C++ program would keep it.
using RawCell = std::variant<std::monostate, int64_t, double, std::string>;

// Appends the current row of `stmt` to `cells`.
inline void ReadRawRow(sqlite3_stmt* stmt, int columns,
                       std::vector<RawCell>& cells) {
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
        const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
        cells.emplace_back(std::in_place_type<std::string>, p ? p : "",
                           size_t(sqlite3_column_bytes(stmt, c)));
        break;
      }
      default:
        cells.emplace_back();
        break;
    }
  }
}

// Folds the cells of complete rows of t into `sum`.
void FoldRaw(const std::vector<RawCell>& cells, Checksum& sum) {
  for (size_t i = 0; i + kColumns <= cells.size(); i += kColumns) {
    sum.ids += std::get<int64_t>(cells[i]);
    sum.text += int64_t(std::get<std::string>(cells[i + 1]).size());
    sum.prices += std::get<double>(cells[i + 2]);
    sum.qty += std::get<int64_t>(cells[i + 3]);
    sum.cells += kColumns;
  }
}

[[gnu::noinline]] Checksum RawSelectAll(const std::string& path) {
  RawConnection conn(path);
  Checksum sum;
  std::vector<RawCell> cells;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.db, "SELECT * FROM t", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    Fail("raw prepare failed");
  }
  const int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, columns, cells);
  sqlite3_finalize(stmt);
  FoldRaw(cells, sum);
  return sum;
}

[[gnu::noinline]] void RawInserts(const std::string& path,
                                  const std::vector<std::string>& texts) {
  RawConnection conn(path);
  conn.Exec("BEGIN TRANSACTION");
  for (const std::string& text : texts) conn.Exec(text.c_str());
  conn.Exec("COMMIT TRANSACTION");
}

[[gnu::noinline]] Checksum RawPointQueries(
    const std::string& path, const std::vector<std::string>& texts) {
  RawConnection conn(path);
  Checksum sum;
  std::vector<RawCell> cells;
  for (const std::string& text : texts) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.db, text.c_str(), int(text.size()), &stmt,
                           nullptr) != SQLITE_OK) {
      Fail("raw prepare failed");
    }
    const int columns = sqlite3_column_count(stmt);
    cells.clear();
    while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, columns, cells);
    sqlite3_finalize(stmt);
    FoldRaw(cells, sum);
  }
  return sum;
}

// ---- ours ----------------------------------------------------------------

// The column names as a client holds them: one Variant per name, made once.
struct Keys {
  Variant k[kColumns];
  Keys() {
    for (int c = 0; c < kColumns; ++c) k[c] = Variant::String(kNames[c]);
  }
};

// Reads every data row of `rs` by name, folding the cells into `sum`.
void FoldOurs(resultset& rs, const Keys& keys, Checksum& sum) {
  while (rs.hasNext()) {
    Variant id = rs.Value(keys.k[0]);
    Variant name = rs.Value(keys.k[1]);
    Variant price = rs.Value(keys.k[2]);
    Variant qty = rs.Value(keys.k[3]);
    sum.ids += id.AsLong();
    sum.text += int64_t(name.AsString().size());
    sum.prices += price.AsDouble();
    sum.qty += qty.AsLong();
    sum.cells += kColumns;
  }
}

void OpenOurs(database& db, const std::string& path) {
  db.OpenDataBase(Utf8ToUtf16(path));
}

[[gnu::noinline]] Checksum OursSelectAll(database& db, const Keys& keys) {
  Checksum sum;
  resultset rs;
  Long rows = 0;
  db.Execute(u"SELECT * FROM t", &rs, &rows);
  FoldOurs(rs, keys, sum);
  return sum;
}

[[gnu::noinline]] void OursInserts(database& db,
                                   const std::vector<String>& texts) {
  for (const String& text : texts) db.addCommand(text);
  Long error_line = -1;
  db.ExecuteAll(&error_line);
}

[[gnu::noinline]] Checksum OursPointQueries(database& db, const Keys& keys,
                                            const std::vector<String>& texts) {
  Checksum sum;
  resultset rs;
  for (const String& text : texts) {
    db.Execute(text, &rs);
    FoldOurs(rs, keys, sum);
  }
  return sum;
}

// ---- Python ----------------------------------------------------------------

// Run as python3 -c SCRIPT MODE FILE COUNT ROWS; prints "<ms> <peak kB>
// <checksum>" with the time measured inside Python.
constexpr char kPythonScript[] = R"PY(
import sqlite3, struct, sys, time
mode, path, count, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
con = sqlite3.connect(path, isolation_level=None)
ids = text = qty = cells = 0
prices = 0.0
def fold(result):
    global ids, text, prices, qty, cells
    for r in result:
        ids += r[0]; text += len(r[1]); prices += r[2]; qty += r[3]; cells += 4
if mode == 'w1':
    t0 = time.perf_counter()
    result = con.execute('SELECT * FROM t').fetchall()
    fold(result)
    del result
    t1 = time.perf_counter()
elif mode == 'w2':
    con.executescript('DROP TABLE IF EXISTS w2;'
                      'CREATE TABLE w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)')
    texts = ["INSERT INTO w2 VALUES (%d, 'name-%07d', %d.25, %d)" % (k, k, k, k % 1000)
             for k in range(1, count + 1)]
    t0 = time.perf_counter()
    con.execute('BEGIN TRANSACTION')
    for t in texts:
        con.execute(t)
    con.execute('COMMIT TRANSACTION')
    t1 = time.perf_counter()
else:
    texts = ['SELECT * FROM t WHERE id = %d' % ((i * 2654435761) % rows + 1)
             for i in range(count)]
    t0 = time.perf_counter()
    for t in texts:
        fold(con.execute(t).fetchall())
    t1 = time.perf_counter()
bits = struct.unpack('<Q', struct.pack('<d', prices))[0]
peak = [int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]
print('%.3f %d %d:%d:%d:%d:%d' % ((t1 - t0) * 1000, peak, ids, text, bits, qty, cells))
)PY";

// ---- processes ---------------------------------------------------------

// Runs `argv` and returns what it printed on its standard output; a failed
// start or a nonzero exit fails the benchmark.
std::string RunProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) Fail("pipe failed");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed");
  }
  return out;
}

// One result of a child process: time, peak resident set, checksum.
struct ChildResult {
  double ms = 0;
  long peak_kb = 0;
  std::string checksum;
};

ChildResult ParseChild(const std::string& out) {
  ChildResult r;
  char sum[200] = "";
  if (std::sscanf(out.c_str(), "%lf %ld %199s", &r.ms, &r.peak_kb, sum) < 2) {
    Fail("unexpected child output: " + out);
  }
  r.checksum = sum;
  return r;
}

std::string SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// ---- the data file ---------------------------------------------------------

// Creates t with `rows` rows: id 1..rows, a 12-character text, a REAL and
// a small INTEGER.
void MakeFile(const std::string& path, int64_t rows) {
  std::filesystem::remove(path);
  RawConnection conn(path);
  conn.Exec(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
      "qty INTEGER)");
  conn.Exec("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn.db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &stmt,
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
  conn.Exec("COMMIT");
}

std::vector<std::string> InsertTexts(int64_t count) {
  std::vector<std::string> texts;
  for (int64_t k = 1; k <= count; ++k) texts.push_back(InsertText(k));
  return texts;
}

std::vector<std::string> PointQueryTexts(int64_t count, int64_t rows) {
  std::vector<std::string> texts;
  for (int64_t i = 0; i < count; ++i) texts.push_back(PointQueryText(i, rows));
  return texts;
}

std::vector<String> Wide(const std::vector<std::string>& texts) {
  std::vector<String> wide;
  wide.reserve(texts.size());
  for (const std::string& t : texts) wide.push_back(Utf8ToUtf16(t));
  return wide;
}

void CheckW2(const std::string& path, int64_t count) {
  RawConnection conn(path);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn.db, "SELECT count(*), sum(qty) FROM w2", -1, &stmt,
                     nullptr);
  int64_t n = -1, qty = -1, want = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
    qty = sqlite3_column_int64(stmt, 1);
  }
  sqlite3_finalize(stmt);
  for (int64_t k = 1; k <= count; ++k) want += k % 1000;
  if (n != count || qty != want) Fail("W2 left the wrong rows in w2");
}

// ---- one variant, timed ----------------------------------------------------

// Runs one variant once in this process and returns its time; `sum`
// receives its checksum. Setup (texts, connections, the fresh W2 table)
// is outside the timed part.
double RunVariant(const std::string& variant, const std::string& path,
                  int64_t count, int64_t rows, std::string& sum) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point t0, t1;
  if (variant == "w1-ours") {
    database db;
    OpenOurs(db, path);
    Keys keys;
    t0 = Clock::now();
    Checksum c = OursSelectAll(db, keys);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w1-raw") {
    t0 = Clock::now();
    Checksum c = RawSelectAll(path);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w2-ours") {
    RawConnection(path).Exec(kCreateW2);
    std::vector<String> texts = Wide(InsertTexts(count));
    {
      database db;
      OpenOurs(db, path);
      t0 = Clock::now();
      OursInserts(db, texts);
      t1 = Clock::now();
    }
    CheckW2(path, count);
    sum = "-";
  } else if (variant == "w2-raw") {
    RawConnection(path).Exec(kCreateW2);
    std::vector<std::string> texts = InsertTexts(count);
    t0 = Clock::now();
    RawInserts(path, texts);
    t1 = Clock::now();
    CheckW2(path, count);
    sum = "-";
  } else if (variant == "w3-ours") {
    std::vector<String> texts = Wide(PointQueryTexts(count, rows));
    database db;
    OpenOurs(db, path);
    Keys keys;
    t0 = Clock::now();
    Checksum c = OursPointQueries(db, keys, texts);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w3-raw") {
    std::vector<std::string> texts = PointQueryTexts(count, rows);
    t0 = Clock::now();
    Checksum c = RawPointQueries(path, texts);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "idle") {
    t0 = t1 = Clock::now();
    sum = "-";
  } else {
    Fail("unknown variant " + variant);
  }
  return Ms(t1 - t0);
}

// ---- the whole benchmark ---------------------------------------------------

struct Options {
  int reps = 7;
  int64_t rows = 1'000'000;
  int64_t inserts = 100'000;
  int64_t queries = 100'000;
  std::string dir;
  std::string only = "w1,w2,w3";
  bool python = true;
};

struct Workload {
  std::string name;                       // "w1"
  std::string what;                       // shown in the table
  int64_t count = 0;                      // rows, inserts or queries
  double target = 0;                      // ours/raw at most
  std::vector<double> ours, raw, python;  // ms
  std::vector<double> peak_ours, peak_raw, peak_python;  // MB
  std::string sum_ours, sum_raw, sum_python;
};

void NoteSum(std::string& slot, const std::string& sum, const char* who,
             const std::string& workload) {
  if (slot.empty()) slot = sum;
  if (slot != sum) {
    Fail(workload + " " + who + ": checksum changed between repetitions");
  }
}

int RunAll(const Options& o) {
  namespace fs = std::filesystem;
  std::string dir = o.dir;
  bool own_dir = false;
  if (dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "qbench-XXXXXX");
    if (!mkdtemp(pattern.data())) Fail("mkdtemp failed");
    dir = pattern;
    own_dir = true;
  }
  const std::string path = (fs::path(dir) / "bench.db").string();
  const std::string self = SelfPath();

  std::string python_sqlite = "(skipped)";
  if (o.python) {
    python_sqlite = RunProcess(
        {"python3", "-c", "import sqlite3; print(sqlite3.sqlite_version)"});
    while (!python_sqlite.empty() && python_sqlite.back() == '\n') {
      python_sqlite.pop_back();
    }
  }
  std::printf("SQLite %s (raw and ours: the same build); Python sqlite3 %s\n",
              sqlite3_libversion(), python_sqlite.c_str());
  std::printf("file %s: %" PRId64 " rows; %d repetitions\n", path.c_str(),
              o.rows, o.reps);
  std::fflush(stdout);
  MakeFile(path, o.rows);

  std::vector<Workload> workloads(3);
  workloads[0].name = "w1";
  workloads[0].what =
      "W1 SELECT * " + std::to_string(o.rows) + " rows, by name";
  workloads[0].count = o.rows;
  workloads[0].target = 1.5;
  workloads[1].name = "w2";
  workloads[1].what =
      "W2 " + std::to_string(o.inserts) + " INSERT texts, one batch";
  workloads[1].count = o.inserts;
  workloads[1].target = 1.15;
  workloads[2].name = "w3";
  workloads[2].what = "W3 " + std::to_string(o.queries) + " point queries";
  workloads[2].count = o.queries;
  workloads[2].target = 1.3;

  std::erase_if(workloads, [&](const Workload& w) {
    return o.only.find(w.name) == std::string::npos;
  });

  for (int rep = 0; rep < o.reps; ++rep) {
    for (Workload& w : workloads) {
      const std::string count = std::to_string(w.count);
      const std::string rows = std::to_string(o.rows);
      auto ours_or_raw = [&](const char* who, std::vector<double>& ms,
                             std::vector<double>& peak, std::string& sum) {
        ChildResult r = ParseChild(RunProcess(
            {self, "--child", w.name + "-" + who, path, count, rows}));
        ms.push_back(r.ms);
        peak.push_back(double(r.peak_kb) / 1024.0);
        NoteSum(sum, r.checksum, who, w.name);
      };
      std::vector<std::function<void()>> steps = {
          [&] { ours_or_raw("ours", w.ours, w.peak_ours, w.sum_ours); },
          [&] { ours_or_raw("raw", w.raw, w.peak_raw, w.sum_raw); },
      };
      if (o.python) {
        steps.push_back([&] {
          ChildResult r = ParseChild(RunProcess(
              {"python3", "-c", kPythonScript, w.name, path, count, rows}));
          w.python.push_back(r.ms);
          w.peak_python.push_back(double(r.peak_kb) / 1024.0);
          NoteSum(w.sum_python, w.name == "w2" ? "-" : r.checksum, "python",
                  w.name);
        });
      }
      // A different variant goes first in each repetition, so a warm or
      // cold cache favours none of them.
      std::rotate(steps.begin(),
                  steps.begin() + std::ptrdiff_t(size_t(rep) % steps.size()),
                  steps.end());
      for (auto& step : steps) step();
    }
    std::fprintf(stderr, "repetition %d of %d done\n", rep + 1, o.reps);
  }
  for (const Workload& w : workloads) {
    if (w.sum_ours != w.sum_raw ||
        (o.python && w.name != "w2" && w.sum_python != w.sum_ours)) {
      Fail(w.name + ": the variants read different cells (ours " + w.sum_ours +
           ", raw " + w.sum_raw + ", python " + w.sum_python + ")");
    }
  }

  // The floor: this program's peak when it runs nothing.
  const double peak_idle =
      double(ParseChild(RunProcess({self, "--child", "idle", path, "0", "0"}))
                 .peak_kb) /
      1024.0;

  std::printf("\n%-40s %10s %10s %10s %9s %7s %7s %s\n", "workload",
              "ours (ms)", "raw (ms)", "python(ms)", "ours/raw", "target",
              "paired", "peak MB ours/raw/python");
  bool all_met = true;
  for (const Workload& w : workloads) {
    const double ours = Median(w.ours), raw = Median(w.raw);
    const double ratio = raw > 0 ? ours / raw : 0;
    const bool met = ratio <= w.target;
    all_met = all_met && met;
    // Ours and raw run back to back in each repetition, so the ratio within
    // a repetition shares that moment's load; its median is shown too.
    std::vector<double> per_rep;
    for (size_t i = 0; i < w.ours.size() && i < w.raw.size(); ++i) {
      if (w.raw[i] > 0) per_rep.push_back(w.ours[i] / w.raw[i]);
    }
    char python[32] = "-";
    if (o.python)
      std::snprintf(python, sizeof python, "%.1f", Median(w.python));
    char peaks[64];
    std::snprintf(peaks, sizeof peaks, "%.0f / %.0f / %s", Median(w.peak_ours),
                  Median(w.peak_raw),
                  o.python
                      ? std::to_string(int(Median(w.peak_python) + 0.5)).c_str()
                      : "-");
    std::printf("%-40s %10.1f %10.1f %10s %8.2fx %6.2fx %6.2fx %s%s\n",
                w.what.c_str(), ours, raw, python, ratio, w.target,
                Median(per_rep), peaks, met ? "" : "  (target missed)");
  }
  std::printf(
      "ours/raw: ratio of the medians; paired: median of the ratios within"
      " each repetition\n");
  std::printf(
      "peak MB: VmHWM of the process that ran the variant (median); this"
      " program idle: %.0f MB\n",
      peak_idle);
  auto row = [](const char* who, const std::vector<double>& v) {
    std::string s;
    char cell[32];
    for (double x : v) {
      std::snprintf(cell, sizeof cell, " %.1f", x);
      s += cell;
    }
    std::printf("  %-6s%s\n", who, s.c_str());
  };
  std::printf("every repetition (ms):\n");
  for (const Workload& w : workloads) {
    std::printf(" %s\n", w.name.c_str());
    row("ours", w.ours);
    row("raw", w.raw);
    if (o.python) row("python", w.python);
  }
  std::printf("%s\n", all_met ? "all targets met" : "some targets missed");

  if (own_dir) fs::remove_all(dir);
  return 0;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--make") {
    if (args.size() != 3) Fail("usage: --make FILE ROWS");
    MakeFile(args[1], std::stoll(args[2]));
    return 0;
  }
  if (!args.empty() && args[0] == "--child") {
    if (args.size() < 4) Fail("usage: --child VARIANT FILE COUNT [ROWS]");
    const int64_t count = std::stoll(args[3]);
    const int64_t rows = args.size() > 4 ? std::stoll(args[4]) : count;
    std::string sum;
    const double ms = RunVariant(args[1], args[2], count, rows, sum);
    std::printf("%.3f %ld %s\n", ms, PeakKb(), sum.c_str());
    return 0;
  }
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Fail(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--reps") {
      o.reps = std::stoi(value());
    } else if (args[i] == "--rows") {
      o.rows = std::stoll(value());
    } else if (args[i] == "--inserts") {
      o.inserts = std::stoll(value());
    } else if (args[i] == "--queries") {
      o.queries = std::stoll(value());
    } else if (args[i] == "--dir") {
      o.dir = value();
    } else if (args[i] == "--only") {
      o.only = value();
    } else if (args[i] == "--no-python") {
      o.python = false;
    } else {
      Fail("unknown argument " + args[i]);
    }
  }
  if (o.reps < 1 || o.rows < 1) Fail("--reps and --rows must be positive");
  return RunAll(o);
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  try {
    return quintera::Main(argc, argv);
  } catch (const quintera::RaisedError& e) {
    std::fprintf(stderr, "execute_bench: raised %d: %s\n", e.Number,
                 quintera::Utf16ToUtf8(e.Description).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "execute_bench: %s\n", e.what());
  }
  return 1;
}
