// The road of a query against the raw SQLite C API (the same SQLite build,
// linked statically with its own names: the limit) and Python's stdlib
// sqlite3 as the system ships it (a peer), in one run on one file per size:
//
//   W1  SELECT * of every row of t (INTEGER, TEXT, REAL, INTEGER) through
//       database::Execute into a resultset, then every cell read by name,
//       at every size of --sizes; raw: prepare/step/column into a fresh
//       std::vector of cells with a header row of the column names, then
//       every cell read column by column; stream: prepare/step/column with
//       every cell read as it is stepped (no table); late: the same as ours
//       through the component module's Invoke (member IDs looked up once;
//       late-names: GetIDsOfNames before every call, as script engines do);
//       Python: fetchall, then every cell read.
//   W2  distinct INSERT texts through addCommand + ExecuteAll; raw:
//       sqlite3_exec of the same texts between BEGIN and COMMIT; Python:
//       execute of each text between BEGIN and COMMIT. A fresh table each
//       repetition.
//   W3  point queries through Execute, each result read by name; raw:
//       prepare_v2/step/finalize of the same text each time into a fresh
//       table with a header row; Python: execute + fetchall of each text.
//   W1 and W3 also run as users write them: ours-newkey makes a new key
//       Variant for every read (rs.Value(Variant::String(u"id"))); late-err
//       passes a fresh error record with every call, as a host passes its
//       own, and late-records makes and drops the same records alone, so
//       the host's cost of making them can be taken off.
//   W4  long texts: SELECT * of --long-rows rows of (INTEGER, a 1 MiB TEXT)
//       through Execute, each cell read by name; raw: into a fresh vector,
//       then read; stream: read as stepped. Peak memory above the idle
//       floor is compared with the texts' bytes.
//   W5  wide tables: SELECT * of --wide-rows rows of N columns (every
//       --wide-columns N; INTEGER and 12-byte TEXT in turn), every cell read
//       by name with keys made once; raw: into a fresh vector, each cell
//       found through a std::unordered_map from name to column.
//
// Every repetition runs each variant once, in an order that rotates from
// one repetition to the next, and each run is a fresh process of its own
// (this program re-executed with --child, or python3), so no run inherits
// the heap or the caches another left behind. The time is measured inside
// that process around the workload alone; the process also reports its peak
// resident set (VmHWM). Instructions come from one more run of each variant
// under valgrind --tool=callgrind, counting only the variant's timed
// function (kept out of line: OursSelectAll, RawSelectAll, ...), when
// valgrind is installed and the workload is at most --instructions-max
// rows, inserts or queries. Each variant folds every cell it reads into a
// checksum, and the checksums of one workload must agree. The table at the
// end gives every ratio with its goal beside it.
//
// Usage: execute_bench [--reps N] [--sizes N,N,...] [--inserts N]
//                      [--queries N] [--dir FOLDER] [--only w1,w2,w3,w4,w5]
//                      [--no-python] [--no-late] [--no-instructions]
//                      [--instructions-max N]
//        execute_bench --make FILE ROWS
//        execute_bench --child VARIANT FILE COUNT [ROWS [COLUMNS]]
//                      [--long-rows N] [--wide-rows N]
//                      [--wide-columns N,N,...]
// QUINTERA_BENCH_KEY=TEXT runs every workload on encrypted files: each
// connection (ours and raw; not the late-bound or Python ones, so add
// --no-late --no-python) starts with PRAGMA key and one read of the schema,
// outside the timed part, so the figures give the cipher's cost per page
// and not the key derivation of each open. Use a --dir of its own: files
// made without the key do not open with it.
// VARIANT is w1-ours, w1-ours-newkey, w1-raw, w1-stream, w1-late,
// w1-late-err, w1-late-records, w1-late-names, w2-ours, w2-raw, w3-ours,
// w3-ours-newkey, w3-raw, w4-ours, w4-raw, w4-stream, w5-ours, w5-raw or
// idle (w5 takes its column count as a last argument); --child prints
// "<ms> <peak kB> <checksum>".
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
#include <unordered_map>
#include <variant>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/database/database.h"
#include "quintera/platform/library_loader.h"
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

// The statements every connection starts with: empty for plain files, else
// the key and a first read (QUINTERA_BENCH_KEY, a benchmark's own text).
const std::string& KeyStatements() {
  static const std::string text = [] {
    const char* key = std::getenv("QUINTERA_BENCH_KEY");
    if (key == nullptr || *key == 0) return std::string();
    return "PRAGMA key = '" + std::string(key) +
           "'; SELECT count(*) FROM sqlite_schema;";
  }();
  return text;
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
    if (!KeyStatements().empty()) Exec(KeyStatements().c_str());
  }
  ~RawConnection() { sqlite3_close_v2(db); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // The statement of `sql`, or the benchmark ends.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      Fail("raw prepare failed");
    }
    return stmt;
  }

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

// Starts a fresh table of `stmt`'s result: row 0 holds the column names.
inline void ReadRawHeader(sqlite3_stmt* stmt, int columns,
                          std::vector<RawCell>& cells) {
  for (int c = 0; c < columns; ++c) {
    cells.emplace_back(std::in_place_type<std::string>,
                       sqlite3_column_name(stmt, c));
  }
}

// Folds the data rows of a table of t (row 0 the header) into `sum`,
// column by column.
void FoldRaw(const std::vector<RawCell>& cells, Checksum& sum) {
  const size_t rows = cells.size() / kColumns;
  for (size_t r = 1; r < rows; ++r) {
    sum.ids += std::get<int64_t>(cells[r * kColumns]);
  }
  for (size_t r = 1; r < rows; ++r) {
    sum.text += int64_t(std::get<std::string>(cells[r * kColumns + 1]).size());
  }
  for (size_t r = 1; r < rows; ++r) {
    sum.prices += std::get<double>(cells[r * kColumns + 2]);
  }
  for (size_t r = 1; r < rows; ++r) {
    sum.qty += std::get<int64_t>(cells[r * kColumns + 3]);
  }
  sum.cells += int64_t(rows > 0 ? rows - 1 : 0) * kColumns;
}

[[gnu::noinline]] Checksum RawSelectAll(const std::string& path) {
  RawConnection conn(path);
  Checksum sum;
  std::vector<RawCell> cells;
  sqlite3_stmt* stmt = conn.Prepare("SELECT * FROM t");
  const int columns = sqlite3_column_count(stmt);
  ReadRawHeader(stmt, columns, cells);
  while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, columns, cells);
  sqlite3_finalize(stmt);
  FoldRaw(cells, sum);
  return sum;
}

// Every cell read as it is stepped, nothing kept.
[[gnu::noinline]] Checksum RawStreamAll(const std::string& path) {
  RawConnection conn(path);
  Checksum sum;
  sqlite3_stmt* stmt = conn.Prepare("SELECT * FROM t");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    sum.ids += sqlite3_column_int64(stmt, 0);
    sqlite3_column_text(stmt, 1);
    sum.text += sqlite3_column_bytes(stmt, 1);
    sum.prices += sqlite3_column_double(stmt, 2);
    sum.qty += sqlite3_column_int64(stmt, 3);
    sum.cells += kColumns;
  }
  sqlite3_finalize(stmt);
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
  for (const std::string& text : texts) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.db, text.c_str(), int(text.size()), &stmt,
                           nullptr) != SQLITE_OK) {
      Fail("raw prepare failed");
    }
    const int columns = sqlite3_column_count(stmt);
    std::vector<RawCell> cells;
    ReadRawHeader(stmt, columns, cells);
    while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, columns, cells);
    sqlite3_finalize(stmt);
    FoldRaw(cells, sum);
  }
  return sum;
}

// W4: the rows of big (id, body) into a fresh vector with a header row,
// then every cell read.
[[gnu::noinline]] Checksum RawSelectLong(const std::string& path) {
  RawConnection conn(path);
  Checksum sum;
  std::vector<RawCell> cells;
  sqlite3_stmt* stmt = conn.Prepare("SELECT * FROM big");
  ReadRawHeader(stmt, 2, cells);
  while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, 2, cells);
  sqlite3_finalize(stmt);
  for (size_t i = 2; i + 1 < cells.size(); i += 2) {
    sum.ids += std::get<int64_t>(cells[i]);
    sum.text += int64_t(std::get<std::string>(cells[i + 1]).size());
    sum.cells += 2;
  }
  return sum;
}

// W4 with every cell read as it is stepped, nothing kept.
[[gnu::noinline]] Checksum RawStreamLong(const std::string& path) {
  RawConnection conn(path);
  Checksum sum;
  sqlite3_stmt* stmt = conn.Prepare("SELECT * FROM big");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    sum.ids += sqlite3_column_int64(stmt, 0);
    sqlite3_column_text(stmt, 1);
    sum.text += sqlite3_column_bytes(stmt, 1);
    sum.cells += 2;
  }
  sqlite3_finalize(stmt);
  return sum;
}

// The column names of the wide table w of `columns` columns.
std::string WideName(int64_t c) { return "c" + std::to_string(c); }

// W5: the rows of w into a fresh vector with a header row, then every cell
// read by name as a plain C++ program finds a column by name: one
// std::unordered_map from the names of the header row, the keys made once.
[[gnu::noinline]] Checksum RawSelectWide(const std::string& path,
                                         const std::vector<std::string>& keys) {
  RawConnection conn(path);
  Checksum sum;
  std::vector<RawCell> cells;
  sqlite3_stmt* stmt = conn.Prepare("SELECT * FROM w");
  const int columns = sqlite3_column_count(stmt);
  ReadRawHeader(stmt, columns, cells);
  while (sqlite3_step(stmt) == SQLITE_ROW) ReadRawRow(stmt, columns, cells);
  sqlite3_finalize(stmt);
  std::unordered_map<std::string, size_t> index;
  for (int c = 0; c < columns; ++c) {
    index.emplace(std::get<std::string>(cells[size_t(c)]), size_t(c));
  }
  const size_t rows = cells.size() / size_t(columns);
  for (size_t r = 1; r < rows; ++r) {
    const RawCell* row = &cells[r * size_t(columns)];
    for (const std::string& key : keys) {
      const RawCell& cell = row[index.find(key)->second];
      if (const int64_t* n = std::get_if<int64_t>(&cell)) {
        sum.ids += *n;
      } else {
        sum.text += int64_t(std::get<std::string>(cell).size());
      }
      ++sum.cells;
    }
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
  if (!KeyStatements().empty()) db.Execute(Utf8ToUtf16(KeyStatements()));
}

[[gnu::noinline]] Checksum OursSelectAll(database& db, const Keys& keys) {
  Checksum sum;
  resultset rs;
  Long rows = 0;
  db.Execute(u"SELECT * FROM t", &rs, &rows);
  FoldOurs(rs, keys, sum);
  return sum;
}

// W1 as users write it: a new key Variant for every read.
[[gnu::noinline]] Checksum OursSelectAllNewKeys(database& db) {
  Checksum sum;
  resultset rs;
  Long rows = 0;
  db.Execute(u"SELECT * FROM t", &rs, &rows);
  while (rs.hasNext()) {
    Variant id = rs.Value(Variant::String(u"id"));
    Variant name = rs.Value(Variant::String(u"name"));
    Variant price = rs.Value(Variant::String(u"price"));
    Variant qty = rs.Value(Variant::String(u"qty"));
    sum.ids += id.AsLong();
    sum.text += int64_t(name.AsString().size());
    sum.prices += price.AsDouble();
    sum.qty += qty.AsLong();
    sum.cells += kColumns;
  }
  return sum;
}

// W4: every cell of big read by name, the keys made once.
[[gnu::noinline]] Checksum OursSelectLong(database& db) {
  Checksum sum;
  const Variant id_key = Variant::String(u"id");
  const Variant body_key = Variant::String(u"body");
  resultset rs;
  db.Execute(u"SELECT * FROM big", &rs);
  while (rs.hasNext()) {
    Variant id = rs.Value(id_key);
    Variant body = rs.Value(body_key);
    sum.ids += id.AsLong();
    sum.text += int64_t(body.AsString().size());
    sum.cells += 2;
  }
  return sum;
}

// W5: every cell of w read by name, the keys made once.
[[gnu::noinline]] Checksum OursSelectWide(database& db,
                                          const std::vector<Variant>& keys) {
  Checksum sum;
  resultset rs;
  db.Execute(u"SELECT * FROM w", &rs);
  while (rs.hasNext()) {
    for (const Variant& key : keys) {
      Variant v = rs.Value(key);
      if (v.Type() == VarType::kString) {
        sum.text += int64_t(v.AsString().size());
      } else {
        sum.ids += v.AsLong();
      }
      ++sum.cells;
    }
  }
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

// W3 as users write it: a new key Variant for every read.
[[gnu::noinline]] Checksum OursPointQueriesNewKeys(
    database& db, const std::vector<String>& texts) {
  Checksum sum;
  resultset rs;
  for (const String& text : texts) {
    db.Execute(text, &rs);
    while (rs.hasNext()) {
      Variant id = rs.Value(Variant::String(u"id"));
      Variant name = rs.Value(Variant::String(u"name"));
      Variant price = rs.Value(Variant::String(u"price"));
      Variant qty = rs.Value(Variant::String(u"qty"));
      sum.ids += id.AsLong();
      sum.text += int64_t(name.AsString().size());
      sum.prices += price.AsDouble();
      sum.qty += qty.AsLong();
      sum.cells += kColumns;
    }
  }
  return sum;
}

// ---- late-bound, through the component module --------------------------

using automation::Argument;
using component::DispatchObject;

// The module's objects, created as a late-bound client creates them.
struct Module {
  component::DllGetClassObjectFn get = nullptr;

  Module() {
    const std::string path = platform::OwnModuleFolder() + "Quintera.so";
    void* lib = platform::LoadLibraryAt(path);
    if (!lib) Fail("cannot load " + path);
    get = reinterpret_cast<component::DllGetClassObjectFn>(
        platform::DefaultLoader().Find(lib, "DllGetClassObject"));
    if (!get) Fail("no DllGetClassObject in " + path);
  }

  DispatchObject* New(const automation::ClassDesc& c) const {
    void* factory = nullptr;
    if (get(&c.clsid, &automation::kIidClassFactory, &factory) != 0) {
      Fail("no class object");
    }
    auto* class_object = static_cast<component::ClassObject*>(factory);
    void* instance = nullptr;
    class_object->CreateInstance(nullptr, &automation::kIidDispatch, &instance);
    class_object->Release();
    if (!instance) Fail("no instance");
    return static_cast<DispatchObject*>(instance);
  }
};

automation::MemberId IdOf(DispatchObject* object, const char16_t* name) {
  automation::MemberId id = 0;
  if (object->GetIDsOfNames(&name, 1, &id) != component::kOk) {
    Fail("unknown member");
  }
  return id;
}

// One call; `error` is the record the call is given (null: one record
// shared by every call).
Variant Invoke(DispatchObject* object, automation::MemberId id, uint16_t flags,
               std::initializer_list<Argument> args,
               RaisedError* error = nullptr) {
  component::DispatchParams params{args.begin(), uint32_t(args.size())};
  Variant result;
  static RaisedError shared;
  if (error == nullptr) error = &shared;
  uint32_t arg_error = 0;
  if (object->Invoke(id, flags, &params, &result, error, &arg_error) !=
      component::kOk) {
    Fail("Invoke failed: " + Utf16ToUtf8(error->Description));
  }
  return result;
}

// How the late-bound walk calls: member IDs looked up once, a fresh error
// record made for every call (as a host makes its own on the stack), or
// the IDs looked up before every call.
enum class LateMode { kIdsOnce, kRecordEachCall, kNamesEachCall };

// Makes and drops `count` error records as the walk of kRecordEachCall
// does, and nothing else: the host's own cost, taken off its count.
[[gnu::noinline]] int64_t LateRecords(int64_t count) {
  int64_t made = 0;
  for (int64_t i = 0; i < count; ++i) {
    RaisedError record;
    asm volatile("" : : "g"(&record) : "memory");  // kept, as if handed on
    made += record.Number == 0;
  }
  return made;
}

// The late-bound objects of W1, set up outside the timed part.
struct LateSession {
  Module module;
  DispatchObject* db = module.New(automation::kDatabaseClass);
  DispatchObject* rs = module.New(automation::kResultsetClass);
  Variant table;

  explicit LateSession(const std::string& path) {
    Variant file = Variant::String(Utf8ToUtf16(path));
    Invoke(db, IdOf(db, u"OpenDataBase"), automation::kInvokeMethod,
           {Argument::ByValue(file)});
    void* object = nullptr;
    rs->QueryInterface(&component::kIidObject, &object);
    table = Variant::Object(Ref<Object>(static_cast<Object*>(object)));
    static_cast<Object*>(object)->Release();
  }
};

// W1 late-bound: Execute, then hasNext and four Value calls per row, by
// member IDs looked up once or (`names_each_call`) before every call.
[[gnu::noinline]] Checksum LateSelectAll(LateSession& s, const Keys& keys,
                                         LateMode mode) {
  const bool names_each_call = mode == LateMode::kNamesEachCall;
  const bool record_each_call = mode == LateMode::kRecordEachCall;
  Checksum sum;
  const uint16_t kMethod = automation::kInvokeMethod;
  const uint16_t kGet = automation::kInvokePropertyGet;
  const automation::MemberId execute = IdOf(s.db, u"Execute");
  automation::MemberId has_next = IdOf(s.rs, u"hasNext");
  automation::MemberId value = IdOf(s.rs, u"Value");
  Variant sql = Variant::String(u"SELECT * FROM t");
  {
    RaisedError record;
    Invoke(s.db, execute, kMethod,
           {Argument::ByValue(sql), Argument::ByRef(s.table)},
           record_each_call ? &record : nullptr);
  }
  Variant field[kColumns];
  for (int c = 0; c < kColumns; ++c) field[c] = keys.k[c];
  // The walk keeps each result as FoldOurs does: a Variant made by the
  // call, read, then dropped, so both sides pay the same for their cells.
  auto value_of = [&](int c) {
    if (names_each_call) value = IdOf(s.rs, u"Value");
    if (record_each_call) {
      RaisedError record;
      return Invoke(s.rs, value, kMethod | kGet, {Argument::ByRef(field[c])},
                    &record);
    }
    return Invoke(s.rs, value, kMethod | kGet, {Argument::ByRef(field[c])});
  };
  auto has_next_call = [&] {
    if (names_each_call) has_next = IdOf(s.rs, u"hasNext");
    if (record_each_call) {
      RaisedError record;
      return Invoke(s.rs, has_next, kMethod | kGet, {}, &record).AsBoolean();
    }
    return Invoke(s.rs, has_next, kMethod | kGet, {}).AsBoolean();
  };
  for (;;) {
    if (!has_next_call()) break;
    Variant id = value_of(0);
    Variant name = value_of(1);
    Variant price = value_of(2);
    Variant qty = value_of(3);
    sum.ids += id.AsLong();
    sum.text += int64_t(name.AsString().size());
    sum.prices += price.AsDouble();
    sum.qty += qty.AsLong();
    sum.cells += kColumns;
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

// W4's file: big with `rows` rows of an id and a 1 MiB ASCII text.
constexpr size_t kLongText = size_t{1} << 20;
void MakeLongFile(const std::string& path, int64_t rows) {
  std::filesystem::remove(path);
  RawConnection conn(path);
  conn.Exec("CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT)");
  conn.Exec("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn.db, "INSERT INTO big VALUES (?, ?)", -1, &stmt,
                     nullptr);
  std::string body(kLongText, 'x');
  for (int64_t k = 1; k <= rows; ++k) {
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = char('a' + k % 26);
    sqlite3_bind_int64(stmt, 1, k);
    sqlite3_bind_text(stmt, 2, body.data(), int(body.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) Fail("insert failed");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  conn.Exec("COMMIT");
}

// W5's file: w with `rows` rows of `columns` columns c0, c1, ...: an
// INTEGER in the even ones, a 12-byte TEXT in the odd ones.
void MakeWideFile(const std::string& path, int64_t rows, int64_t columns) {
  std::filesystem::remove(path);
  RawConnection conn(path);
  std::string create = "CREATE TABLE w(", insert = "INSERT INTO w VALUES (";
  for (int64_t c = 0; c < columns; ++c) {
    create += (c ? ", " : "") + WideName(c) + (c % 2 ? " TEXT" : " INTEGER");
    insert += c ? ", ?" : "?";
  }
  conn.Exec((create + ")").c_str());
  conn.Exec("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn.db, (insert + ")").c_str(), -1, &stmt, nullptr);
  char name[32];
  for (int64_t k = 1; k <= rows; ++k) {
    for (int64_t c = 0; c < columns; ++c) {
      if (c % 2 == 0) {
        sqlite3_bind_int64(stmt, int(c + 1), k * columns + c);
      } else {
        std::snprintf(name, sizeof name, "name-%07" PRId64, k % 10'000'000);
        sqlite3_bind_text(stmt, int(c + 1), name, -1, SQLITE_TRANSIENT);
      }
    }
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
                  int64_t count, int64_t rows, int64_t columns,
                  std::string& sum) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point t0, t1;
  if (variant == "w1-ours-newkey") {
    database db;
    OpenOurs(db, path);
    t0 = Clock::now();
    Checksum c = OursSelectAllNewKeys(db);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w1-late-records") {
    // As many records as w1-late-err makes: Execute, then hasNext and four
    // Value calls a row, and the last hasNext.
    t0 = Clock::now();
    int64_t made = LateRecords(5 * rows + 2);
    t1 = Clock::now();
    sum = std::to_string(made);
  } else if (variant == "w3-ours-newkey") {
    std::vector<String> texts = Wide(PointQueryTexts(count, rows));
    database db;
    OpenOurs(db, path);
    t0 = Clock::now();
    Checksum c = OursPointQueriesNewKeys(db, texts);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w4-ours") {
    database db;
    OpenOurs(db, path);
    t0 = Clock::now();
    Checksum c = OursSelectLong(db);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w4-raw" || variant == "w4-stream") {
    t0 = Clock::now();
    Checksum c =
        variant == "w4-raw" ? RawSelectLong(path) : RawStreamLong(path);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w5-ours") {
    std::vector<Variant> keys;
    for (int64_t c = 0; c < columns; ++c) {
      keys.push_back(Variant::String(Utf8ToUtf16(WideName(c))));
    }
    database db;
    OpenOurs(db, path);
    t0 = Clock::now();
    Checksum c = OursSelectWide(db, keys);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w5-raw") {
    std::vector<std::string> keys;
    for (int64_t c = 0; c < columns; ++c) keys.push_back(WideName(c));
    t0 = Clock::now();
    Checksum c = RawSelectWide(path, keys);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w1-ours") {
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
  } else if (variant == "w1-stream") {
    t0 = Clock::now();
    Checksum c = RawStreamAll(path);
    t1 = Clock::now();
    sum = c.Render();
  } else if (variant == "w1-late" || variant == "w1-late-err" ||
             variant == "w1-late-names") {
    LateSession session(path);
    Keys keys;
    const LateMode mode = variant == "w1-late"       ? LateMode::kIdsOnce
                          : variant == "w1-late-err" ? LateMode::kRecordEachCall
                                                     : LateMode::kNamesEachCall;
    t0 = Clock::now();
    Checksum c = LateSelectAll(session, keys, mode);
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
  int reps = 5;
  std::vector<int64_t> sizes = {10'000, 100'000, 1'000'000, 4'000'000};
  int64_t inserts = 100'000;
  int64_t queries = 100'000;
  std::string dir;
  std::string only = "w1,w2,w3,w4,w5";
  bool python = true;
  bool late = true;
  bool instructions = true;
  int64_t instructions_max = 1'000'000;
  int64_t long_rows = 256;
  int64_t wide_rows = 20'000;
  std::vector<int64_t> wide_columns = {4, 50, 200};
};

// The timed function of each variant: what callgrind counts.
const char* TimedFunction(const std::string& variant) {
  if (variant == "w1-ours") return "*OursSelectAll(*";
  if (variant == "w1-ours-newkey") return "*OursSelectAllNewKeys*";
  if (variant == "w1-late-records") return "*LateRecords*";
  if (variant == "w3-ours-newkey") return "*OursPointQueriesNewKeys*";
  if (variant == "w4-ours") return "*OursSelectLong*";
  if (variant == "w4-raw") return "*RawSelectLong*";
  if (variant == "w4-stream") return "*RawStreamLong*";
  if (variant == "w5-ours") return "*OursSelectWide*";
  if (variant == "w5-raw") return "*RawSelectWide*";
  if (variant == "w1-raw") return "*RawSelectAll*";
  if (variant == "w1-stream") return "*RawStreamAll*";
  if (variant == "w1-late" || variant == "w1-late-err" ||
      variant == "w1-late-names") {
    return "*LateSelectAll*";
  }
  if (variant == "w2-ours") return "*OursInserts*";
  if (variant == "w2-raw") return "*RawInserts*";
  if (variant == "w3-ours") return "*OursPointQueries(*";
  if (variant == "w3-raw") return "*RawPointQueries*";
  Fail("no timed function for " + variant);
}

// One variant's figures over the repetitions.
struct Figures {
  std::vector<double> ms, peak_mb;
  double instructions = 0;  // 0: not counted
  std::string sum;
};

struct Workload {
  std::string name;                   // "w1"
  std::string title;                  // shown in the table
  std::string file;                   // the database it reads
  int64_t count = 0;                  // rows, inserts or queries
  int64_t rows = 0;                   // rows of the file
  int64_t columns = 0;                // W5: columns of the file
  std::vector<std::string> variants;  // "ours", "raw", ...
  std::vector<Figures> figures;       // by variant
  Figures python;
  // The figures of variant `v`, or null when this workload has none.
  Figures* Find(const std::string& v) {
    for (size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == v) return &figures[i];
    }
    return nullptr;
  }
  Figures& Of(const std::string& v) {
    if (Figures* f = Find(v)) return *f;
    Fail("no variant " + v);
  }
};

void NoteSum(std::string& slot, const std::string& sum, const char* who,
             const std::string& workload) {
  if (slot.empty()) slot = sum;
  if (slot != sum) {
    Fail(workload + " " + who + ": checksum changed between repetitions");
  }
}

bool HaveValgrind() {
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

// The instructions of `variant`'s timed function in one run under
// callgrind (the "summary:" line of its output file).
double CountInstructions(const std::string& self, const std::string& variant,
                         const std::string& file, int64_t count, int64_t rows,
                         int64_t columns, const std::string& dir) {
  const std::string out = dir + "/callgrind.out";
  RunProcess({"valgrind", "--tool=callgrind", "-q",
              "--callgrind-out-file=" + out,
              std::string("--toggle-collect=") + TimedFunction(variant), self,
              "--child", variant, file, std::to_string(count),
              std::to_string(rows), std::to_string(columns)});
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) Fail("no callgrind output");
  char line[512];
  double total = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long n = 0;
    if (std::sscanf(line, "summary: %llu", &n) == 1) total = double(n);
  }
  std::fclose(f);
  std::remove(out.c_str());
  if (total < 0) Fail("no summary in the callgrind output");
  return total;
}

std::vector<std::vector<std::string>> g_table;  // the rows of the table

void AddRow(const std::string& workload, const std::string& measure,
            double ours, double base, const char* unit, double goal,
            bool below) {
  char a[32], b[32], r[32], g[32];
  std::snprintf(a, sizeof a, "%.1f%s", ours, unit);
  std::snprintf(b, sizeof b, "%.1f%s", base, unit);
  const double ratio = base > 0 ? ours / base : 0;
  std::snprintf(r, sizeof r, "%.2fx", ratio);
  std::snprintf(g, sizeof g, "%s %.2fx", below ? "<" : "<=", goal);
  const bool met = below ? ratio < goal : ratio <= goal;
  if (goal <= 0) {
    g_table.push_back({workload, measure, a, b, r, "-", ""});
    return;
  }
  g_table.push_back({workload, measure, a, b, r, g, met ? "met" : "MISSED"});
}

void PrintTable() {
  const char* head[] = {"workload", "measure", "ours",   "base",
                        "ratio",    "goal",    "verdict"};
  std::vector<size_t> width(7);
  for (size_t i = 0; i < 7; ++i) width[i] = std::strlen(head[i]);
  for (const auto& row : g_table) {
    for (size_t i = 0; i < 7; ++i) width[i] = std::max(width[i], row[i].size());
  }
  auto print = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < 7; ++i) {
      std::printf(i < 2 ? "%-*s  " : "%*s  ", int(width[i]), row[i].c_str());
    }
    std::printf("\n");
  };
  print(std::vector<std::string>(head, head + 7));
  for (const auto& row : g_table) print(row);
}

double PairedRatio(const Figures& a, const Figures& b) {
  std::vector<double> per_rep;
  for (size_t i = 0; i < a.ms.size() && i < b.ms.size(); ++i) {
    if (b.ms[i] > 0) per_rep.push_back(a.ms[i] / b.ms[i]);
  }
  return Median(per_rep);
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
  const std::string self = SelfPath();
  const bool instructions = o.instructions && HaveValgrind();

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
  std::printf("%d repetitions; instructions: %s\n", o.reps,
              instructions ? "callgrind, one run per variant"
                           : "not counted (no valgrind or --no-instructions)");
  std::fflush(stdout);

  std::vector<Workload> workloads;
  const int64_t largest = *std::max_element(o.sizes.begin(), o.sizes.end());
  auto file_of = [&](int64_t rows) {
    return (fs::path(dir) / ("t" + std::to_string(rows) + ".db")).string();
  };
  if (o.only.find("w1") != std::string::npos) {
    for (int64_t rows : o.sizes) {
      Workload w;
      w.name = "w1";
      w.title = "W1 " + std::to_string(rows) + " rows";
      w.file = file_of(rows);
      w.count = w.rows = rows;
      w.variants = {"ours", "ours-newkey", "raw", "stream"};
      if (o.late) {
        w.variants.push_back("late");
        w.variants.push_back("late-err");
        w.variants.push_back("late-records");
        w.variants.push_back("late-names");
      }
      workloads.push_back(w);
    }
  }
  // W2 and W3 run on the largest W1 file's sibling of 1M rows (or the
  // largest size when smaller).
  const int64_t base_rows = std::min<int64_t>(largest, 1'000'000);
  if (o.only.find("w2") != std::string::npos) {
    Workload w;
    w.name = "w2";
    w.title = "W2 " + std::to_string(o.inserts) + " INSERTs";
    w.file = (fs::path(dir) / "w2.db").string();
    w.count = o.inserts;
    w.rows = base_rows;
    w.variants = {"ours", "raw"};
    workloads.push_back(w);
  }
  if (o.only.find("w3") != std::string::npos) {
    Workload w;
    w.name = "w3";
    w.title = "W3 " + std::to_string(o.queries) + " point SELECTs";
    w.file = file_of(base_rows);
    w.count = o.queries;
    w.rows = base_rows;
    w.variants = {"ours", "ours-newkey", "raw"};
    workloads.push_back(w);
  }
  if (o.only.find("w4") != std::string::npos) {
    Workload w;
    w.name = "w4";
    w.title = "W4 " + std::to_string(o.long_rows) + " x 1 MiB texts";
    w.file = (fs::path(dir) / ("long" + std::to_string(o.long_rows) + ".db"))
                 .string();
    w.count = w.rows = o.long_rows;
    w.variants = {"ours", "raw", "stream"};
    workloads.push_back(w);
  }
  if (o.only.find("w5") != std::string::npos) {
    for (int64_t columns : o.wide_columns) {
      Workload w;
      w.name = "w5";
      w.title = "W5 " + std::to_string(columns) + " columns";
      w.file =
          (fs::path(dir) / ("wide" + std::to_string(columns) + ".db")).string();
      w.rows = o.wide_rows;
      w.count = o.wide_rows * columns;  // cells
      w.columns = columns;
      w.variants = {"ours", "raw"};
      workloads.push_back(w);
    }
  }
  for (Workload& w : workloads) {
    w.figures.resize(w.variants.size());
    if (fs::exists(w.file)) continue;
    if (w.name == "w4") {
      MakeLongFile(w.file, w.rows);
    } else if (w.name == "w5") {
      MakeWideFile(w.file, w.rows, w.columns);
    } else {
      MakeFile(w.file, w.rows);
    }
  }

  for (int rep = 0; rep < o.reps; ++rep) {
    for (Workload& w : workloads) {
      const std::string count = std::to_string(w.count);
      const std::string rows = std::to_string(w.rows);
      const std::string columns = std::to_string(w.columns);
      const bool python =
          o.python && (w.name == "w1" || w.name == "w2" || w.name == "w3");
      std::vector<std::function<void()>> steps;
      for (size_t i = 0; i < w.variants.size(); ++i) {
        steps.push_back([&, i] {
          const std::string& v = w.variants[i];
          ChildResult r =
              ParseChild(RunProcess({self, "--child", w.name + "-" + v, w.file,
                                     count, rows, columns}));
          Figures& f = w.figures[i];
          f.ms.push_back(r.ms);
          f.peak_mb.push_back(double(r.peak_kb) / 1024.0);
          NoteSum(f.sum, r.checksum, v.c_str(), w.title);
        });
      }
      if (python) {
        steps.push_back([&] {
          ChildResult r = ParseChild(RunProcess(
              {"python3", "-c", kPythonScript, w.name, w.file, count, rows}));
          w.python.ms.push_back(r.ms);
          w.python.peak_mb.push_back(double(r.peak_kb) / 1024.0);
          NoteSum(w.python.sum, w.name == "w2" ? "-" : r.checksum, "python",
                  w.title);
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
  for (Workload& w : workloads) {
    for (size_t i = 1; i < w.variants.size(); ++i) {
      if (w.variants[i] == "late-records") continue;  // makes records only
      if (w.figures[i].sum != w.figures[0].sum) {
        Fail(w.title + ": " + w.variants[i] + " read other cells than ours (" +
             w.figures[i].sum + " against " + w.figures[0].sum + ")");
      }
    }
    if (o.python && (w.name == "w1" || w.name == "w3") &&
        w.python.sum != w.figures[0].sum) {
      Fail(w.title + ": python read other cells than ours");
    }
  }
  if (instructions) {
    for (Workload& w : workloads) {
      // W5 counts cells; its size is its rows.
      if ((w.name == "w5" ? w.rows : w.count) > o.instructions_max) continue;
      for (size_t i = 0; i < w.variants.size(); ++i) {
        const std::string v = w.name + "-" + w.variants[i];
        w.figures[i].instructions =
            CountInstructions(self, v, w.file, w.count, w.rows, w.columns, dir);
        std::fprintf(stderr, "instructions of %s at %" PRId64 ": %.0f\n",
                     v.c_str(), w.count, w.figures[i].instructions);
      }
    }
  }

  // The floor: this program's peak when it runs nothing.
  const double peak_idle =
      double(ParseChild(RunProcess({self, "--child", "idle", "-", "0", "0"}))
                 .peak_kb) /
      1024.0;

  std::printf("\nmedians of %d runs (ms; peak MB is VmHWM of the run)\n",
              o.reps);
  std::printf("%-24s %-11s %10s %10s %14s\n", "workload", "variant", "ms",
              "peak MB", "instr/unit");
  for (Workload& w : workloads) {
    auto line = [&](const std::string& v, const Figures& f) {
      char per[32] = "-";
      if (f.instructions > 0) {
        std::snprintf(per, sizeof per, "%.0f",
                      f.instructions / double(w.count));
      }
      std::printf("%-24s %-11s %10.1f %10.1f %14s\n", w.title.c_str(),
                  v.c_str(), Median(f.ms), Median(f.peak_mb), per);
    };
    for (size_t i = 0; i < w.variants.size(); ++i) {
      line(w.variants[i], w.figures[i]);
    }
    if (!w.python.ms.empty()) line("python", w.python);
  }
  std::printf("this program idle: %.1f MB\n\n", peak_idle);

  for (Workload& w : workloads) {
    Figures& ours = w.Of("ours");
    Figures& raw = w.Of("raw");
    if (w.name == "w4") {
      if (ours.instructions > 0) {
        AddRow(w.title, "instructions ours/raw", ours.instructions / 1e6,
               raw.instructions / 1e6, "M", 0, false);
      }
      AddRow(w.title, "wall ours/raw (paired)",
             PairedRatio(ours, raw) * Median(raw.ms), Median(raw.ms), "ms", 1.2,
             false);
      // The texts' bytes against what the run held above the idle floor.
      const double data_mb = double(w.rows) * double(kLongText) / 1048576.0;
      AddRow(w.title, "peak above idle/data", Median(ours.peak_mb) - peak_idle,
             data_mb, "MB", 1.1, false);
      AddRow(w.title, "peak above idle/data, raw",
             Median(raw.peak_mb) - peak_idle, data_mb, "MB", 0, false);
      continue;
    }
    if (w.name == "w5") {
      if (ours.instructions > 0) {
        AddRow(w.title, "instructions per cell ours/raw",
               ours.instructions / double(w.count),
               raw.instructions / double(w.count), "", 1.0, false);
      }
      AddRow(w.title, "wall ours/raw (paired)",
             PairedRatio(ours, raw) * Median(raw.ms), Median(raw.ms), "ms", 0,
             false);
      continue;
    }
    // W2 writes and has no keys to make: no new-key variant.
    Figures none;
    Figures* found = w.Find("ours-newkey");
    Figures& newkey = found ? *found : none;
    const double instr_goal = w.name == "w1"   ? 1.30
                              : w.name == "w2" ? 1.05
                                               : 1.10;
    if (ours.instructions > 0) {
      AddRow(w.title, "instructions ours/raw", ours.instructions / 1e6,
             raw.instructions / 1e6, "M", instr_goal, false);
    }
    if (newkey.instructions > 0) {
      AddRow(w.title, "instructions ours-newkey/raw", newkey.instructions / 1e6,
             raw.instructions / 1e6, "M", w.name == "w1" ? 1.40 : instr_goal,
             false);
    }
    // W1's wall-time goal is against the streaming loop (below).
    AddRow(w.title, "wall ours/raw (paired)",
           PairedRatio(ours, raw) * Median(raw.ms), Median(raw.ms), "ms",
           w.name == "w1" ? 0 : instr_goal, false);
    if (w.name == "w3") {
      AddRow(w.title, "wall ours-newkey/raw (paired)",
             PairedRatio(newkey, raw) * Median(raw.ms), Median(raw.ms), "ms", 0,
             false);
    }
    if (w.name != "w1") continue;
    Figures& stream = w.Of("stream");
    AddRow(w.title, "wall ours/stream (paired)",
           PairedRatio(ours, stream) * Median(stream.ms), Median(stream.ms),
           "ms", 1.0, true);
    AddRow(w.title, "wall ours-newkey/stream (paired)",
           PairedRatio(newkey, stream) * Median(stream.ms), Median(stream.ms),
           "ms", 1.0, true);
    AddRow(w.title, "peak memory ours/raw", Median(ours.peak_mb),
           Median(raw.peak_mb), "MB", 1.0, false);
    if (!o.late) continue;
    Figures& late = w.Of("late");
    Figures& names = w.Of("late-names");
    if (late.instructions > 0) {
      AddRow(w.title, "instructions late/ours", late.instructions / 1e6,
             ours.instructions / 1e6, "M", 1.30, false);
      // A record made for every call, the host's cost of making them off.
      const double err =
          w.Of("late-err").instructions - w.Of("late-records").instructions;
      AddRow(w.title, "instructions late-err/ours", err / 1e6,
             ours.instructions / 1e6, "M", 1.30, false);
      AddRow(w.title, "instructions late-names/ours", names.instructions / 1e6,
             ours.instructions / 1e6, "M", 1.60, false);
    }
  }
  PrintTable();
  std::printf(
      "paired: the median of the ratios within each repetition, shown as "
      "that ratio times the base's median\n");
  // Memory per row at each W1 size: linear growth shows as a flat figure.
  bool first = true;
  for (Workload& w : workloads) {
    if (w.name != "w1") continue;
    if (first) std::printf("W1 peak memory above idle, per row:");
    first = false;
    std::printf(
        "  %" PRId64 " rows: ours %.0f B, raw %.0f B;", w.rows,
        (Median(w.Of("ours").peak_mb) - peak_idle) * 1048576.0 / double(w.rows),
        (Median(w.Of("raw").peak_mb) - peak_idle) * 1048576.0 / double(w.rows));
  }
  if (!first) std::printf("\n");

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
    if (args.size() < 4) {
      Fail("usage: --child VARIANT FILE COUNT [ROWS [COLUMNS]]");
    }
    const int64_t count = std::stoll(args[3]);
    const int64_t rows = args.size() > 4 ? std::stoll(args[4]) : count;
    const int64_t columns = args.size() > 5 ? std::stoll(args[5]) : 0;
    std::string sum;
    const double ms = RunVariant(args[1], args[2], count, rows, columns, sum);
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
    } else if (args[i] == "--sizes" || args[i] == "--rows") {
      o.sizes.clear();
      std::string list = value();
      for (size_t at = 0; at < list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        o.sizes.push_back(std::stoll(list.substr(at, end - at)));
        at = end + 1;
      }
    } else if (args[i] == "--long-rows") {
      o.long_rows = std::stoll(value());
    } else if (args[i] == "--wide-rows") {
      o.wide_rows = std::stoll(value());
    } else if (args[i] == "--wide-columns") {
      o.wide_columns.clear();
      std::string list = value();
      for (size_t at = 0; at < list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        o.wide_columns.push_back(std::stoll(list.substr(at, end - at)));
        at = end + 1;
      }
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
    } else if (args[i] == "--no-late") {
      o.late = false;
    } else if (args[i] == "--no-instructions") {
      o.instructions = false;
    } else if (args[i] == "--instructions-max") {
      o.instructions_max = std::stoll(value());
    } else {
      Fail("unknown argument " + args[i]);
    }
  }
  if (o.reps < 1 || o.sizes.empty()) Fail("--reps and --sizes must be given");
  for (int64_t n : o.sizes) {
    if (n < 1) Fail("--sizes must be positive");
  }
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
