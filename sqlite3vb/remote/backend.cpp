#include "remote/backend.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// library.h: the ABI's types, the platform allocator and SQLite's header,
// as the rest of the library has them.
#include "library.h"
#include "remote/connection.h"
#include "remote/descriptor.h"
#include "remote/leader.h"
#include "remote/statements.h"

namespace sqlite3vb::remote {

namespace {

constexpr int32_t kSqliteError = 1;
constexpr int32_t kSqliteMisuse = 21;
constexpr int32_t kSqliteNomem = 7;
constexpr uint64_t kSqliteBusy = 5;
constexpr int kBusyTimeoutMs = 5000;  // as the local back end's

constexpr char kBadHandle[] = "no open database connection for this handle";
constexpr char kColumnCountMismatch[] =
    "SQL statements in the text return different column counts";
constexpr char kTransactionLost[] =
    "leader changed during the transaction: it was rolled back";
constexpr char kCommitUnknown[] =
    "connection lost during COMMIT: the outcome is unknown";
constexpr char kNoReturning[] =
    "a cluster connection cannot run a write with RETURNING: run the write, "
    "then SELECT the rows";
constexpr char kWriteUnknown[] =
    "connection lost: the outcome of the statement is unknown";

char* PlatformCopy(const std::string& text) {
  auto* copy = static_cast<char*>(PlatformAlloc(text.size() + 1));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// One connection to a cluster's database, found by its descriptor.
struct Remote {
  std::mutex mutex;
  Descriptor descriptor;
  std::string unusable;  // why the descriptor cannot be used, if it cannot
  std::unique_ptr<Connection> link;
  uint32_t db = 0;
  bool in_transaction = false;
  int savepoints = 0;  // open savepoints of a transaction a SAVEPOINT began
  bool lost_transaction = false;
  int64_t last_insert_id = 0;
  int64_t changes = 0;
};

struct Prepared;

struct Table {
  std::mutex mutex;
  std::unordered_map<int32_t, std::shared_ptr<Remote>> remotes;
  std::unordered_map<int32_t, std::shared_ptr<Prepared>> statements;
  int32_t next = -1;  // counts down; local handles count up from 1
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: calls at exit find it
  return *table;
}

std::shared_ptr<Remote> Find(int32_t handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  const auto it = t.remotes.find(handle);
  return it == t.remotes.end() ? nullptr : it->second;
}

bool ReadFile(const char* path, std::string& text, size_t limit) {
#ifdef _WIN32
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
  FILE* f = _wfopen(wide.c_str(), L"rb");
#else
  FILE* f = std::fopen(path, "rb");
#endif
  if (f == nullptr) return false;
  text.resize(limit);
  const size_t got = std::fread(text.data(), 1, limit, f);
  std::fclose(f);
  text.resize(got);
  return true;
}

// The cell of one received value, by the local back end's rules: INTEGER
// is LONG when it fits 32 bits, else DOUBLE when a double holds it
// exactly, else its decimal text.
struct Cell {
  int32_t type = SQLITE3VB_CELL_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

bool DoubleHoldsExactly(int64_t value) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                       : static_cast<uint64_t>(value);
  if (magnitude == 0) return true;
  uint64_t m = magnitude;
  while ((m & 1) == 0) m >>= 1;
  return m < (uint64_t{1} << 53);
}

Cell ToCell(Value&& v) {
  Cell c;
  switch (v.type) {
    case ValueType::kInteger:
    case ValueType::kUnixTime:
    case ValueType::kBoolean:
      if (v.integer >= INT32_MIN && v.integer <= INT32_MAX) {
        c.type = SQLITE3VB_CELL_LONG;
        c.integer = v.integer;
      } else if (DoubleHoldsExactly(v.integer)) {
        c.type = SQLITE3VB_CELL_DOUBLE;
        c.real = static_cast<double>(v.integer);
      } else {
        c.type = SQLITE3VB_CELL_TEXT;
        c.bytes = std::to_string(v.integer);
      }
      break;
    case ValueType::kFloat:
      c.type = SQLITE3VB_CELL_DOUBLE;
      c.real = v.real;
      break;
    case ValueType::kText:
    case ValueType::kIso8601:
      c.type = SQLITE3VB_CELL_TEXT;
      c.bytes = std::move(v.bytes);
      break;
    case ValueType::kBlob:
      c.type = SQLITE3VB_CELL_BLOB;
      c.bytes = std::move(v.bytes);
      break;
    case ValueType::kNull:
      break;
  }
  return c;
}

// What one text's statements produced.
struct Result {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
  bool has_columns = false;
  int64_t changed_rows = 0;
  std::string error;  // empty on success
  int32_t code = 0;   // SQLite's primary code of the failure
  // For a row-by-row read: the rows as received (an INTEGER stays 64-bit)
  // in `values` instead of `rows`.
  bool keep_values = false;
  std::vector<std::vector<Value>> values;
};

sqlite3vb_table* BuildTable(const Result& r) {
  const size_t columns = r.columns.size();
  const size_t rows = r.rows.size() + 1;
  size_t payload = 0;
  for (const auto& name : r.columns) payload += name.size() + 1;
  for (const auto& row : r.rows) {
    for (const Cell& c : row) {
      if (c.type == SQLITE3VB_CELL_TEXT) payload += c.bytes.size() + 1;
      if (c.type == SQLITE3VB_CELL_BLOB) payload += c.bytes.size();
    }
  }
  const size_t cells_end =
      sizeof(sqlite3vb_table) + rows * columns * sizeof(sqlite3vb_cell);
  const size_t total = cells_end + payload;
  auto* block =
      static_cast<unsigned char*>(PlatformAlloc(total == 0 ? 1 : total));
  if (block == nullptr) return nullptr;
  auto* table = reinterpret_cast<sqlite3vb_table*>(block);
  table->magic = SQLITE3VB_TABLE_MAGIC;
  table->rows = static_cast<int32_t>(rows);
  table->columns = static_cast<int32_t>(columns);
  table->reserved = 0;
  table->bytes = total;
  auto* cells = reinterpret_cast<sqlite3vb_cell*>(table + 1);
  size_t at = cells_end;
  auto put = [&](sqlite3vb_cell& cell, int32_t type, const std::string& bytes) {
    cell.type = type;
    cell.size = static_cast<uint32_t>(bytes.size());
    cell.u.offset = at;
    if (!bytes.empty()) memcpy(block + at, bytes.data(), bytes.size());
    at += bytes.size();
    if (type == SQLITE3VB_CELL_TEXT) block[at++] = 0;
  };
  for (size_t c = 0; c < columns; ++c)
    put(cells[c], SQLITE3VB_CELL_TEXT, r.columns[c]);
  for (size_t i = 0; i < r.rows.size(); ++i) {
    for (size_t c = 0; c < columns; ++c) {
      const Cell& v = r.rows[i][c];
      sqlite3vb_cell& cell = cells[(i + 1) * columns + c];
      memset(&cell, 0, sizeof cell);
      cell.type = v.type;
      if (v.type == SQLITE3VB_CELL_LONG) cell.u.integer = v.integer;
      if (v.type == SQLITE3VB_CELL_DOUBLE) cell.u.real = v.real;
      if (v.type == SQLITE3VB_CELL_TEXT || v.type == SQLITE3VB_CELL_BLOB) {
        put(cell, v.type, v.bytes);
      }
    }
  }
  return table;
}

void Disconnect(Remote& r) {
  r.link.reset();
  if (r.in_transaction) r.lost_transaction = true;
  r.in_transaction = false;
  r.savepoints = 0;
}

// A connection to the leader with the database open; false with the
// message otherwise.
bool Connect(Remote& r, std::string& error) {
  if (r.link != nullptr && !r.link->broken()) return true;
  r.link.reset();
  Error e;
  auto link = ConnectToLeader(r.descriptor.nodes, r.descriptor.connect_timeout,
                              r.descriptor.request_timeout, e);
  if (link == nullptr) {
    error = e.message;
    return false;
  }
  uint32_t db = 0;
  if (!link->OpenDatabase(r.descriptor.database, db, e)) {
    error = "cluster " + JoinAddresses(r.descriptor.nodes) + ": cannot open " +
            r.descriptor.database + ": " + e.message;
    return false;
  }
  r.link = std::move(link);
  r.db = db;
  return true;
}

void Track(Remote& r, const StatementKind& kind) {
  using T = StatementKind::Transaction;
  switch (kind.transaction) {
    case T::kBegin:
      r.in_transaction = true;
      r.savepoints = 0;
      break;
    case T::kCommit:
    case T::kRollback:
      r.in_transaction = false;
      r.savepoints = 0;
      break;
    case T::kSavepoint:
      if (!r.in_transaction) {
        r.in_transaction = true;
        r.savepoints = 1;
      } else if (r.savepoints > 0) {
        ++r.savepoints;
      }
      break;
    case T::kRelease:
      if (r.savepoints > 0 && --r.savepoints == 0) r.in_transaction = false;
      break;
    case T::kNone:
      break;
  }
}

// Adds one batch of rows to the result; false with the error set when its
// column count differs from the first one's.
bool AddRows(Result& out, RowsBatch&& rows) {
  if (!out.has_columns) {
    out.columns = std::move(rows.columns);
    out.has_columns = true;
  } else if (rows.columns.size() != out.columns.size()) {
    out.error = kColumnCountMismatch;
    return false;
  }
  if (out.keep_values) {
    for (auto& row : rows.rows) out.values.push_back(std::move(row));
    return true;
  }
  for (auto& row : rows.rows) {
    if (out.rows.size() >= static_cast<size_t>(INT32_MAX - 1)) {
      out.error = "too many rows in the result";
      return false;
    }
    std::vector<Cell> cells;
    cells.reserve(row.size());
    for (Value& v : row) cells.push_back(ToCell(std::move(v)));
    out.rows.push_back(std::move(cells));
  }
  return true;
}

// Whether a query failed only because the statement returns no columns
// (the node refuses those before running them).
bool NoColumns(const Error& e) {
  return e.kind == Error::Kind::kFailure && e.code == kSqliteError &&
         e.message == "not an error";
}

// Whether the node refused the request before running anything because
// this connection no longer reaches the leader's database: the node does
// not lead, or it lost the lead since the connection opened the database
// (it then drops the database of every connection, and refuses its id even
// once it leads again). Either way a new connection to the leader serves.
bool Refused(const Error& e) {
  constexpr uint64_t kSqliteNotFound = 12;
  return e.kind == Error::Kind::kFailure &&
         (e.code == kNotLeader ||
          (e.code == kSqliteNotFound && e.message == "no database opened"));
}

// Runs one statement, with the retry rules of the header. False with
// out.error set on failure.
bool RunOne(Remote& r, std::string_view statement, Result& out,
            std::span<const Value> params = {}) {
  const StatementKind kind = Classify(statement);
  using T = StatementKind::Transaction;
  if (r.lost_transaction && kind.transaction == T::kRollback) {
    // The transaction already ended with the lost leader.
    r.lost_transaction = false;
    return true;
  }
  r.lost_transaction = false;
  if (kind.returning) {
    // Refused before anything is sent, as SQLite refuses a statement it
    // cannot compile: nothing ran.
    out.code = kSqliteError;
    out.error = kNoReturning;
    return false;
  }
  bool query = kind.send != StatementKind::Send::kExec;
  const auto busy_deadline =
      Clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  auto busy_pause = std::chrono::milliseconds(10);
  for (int attempt = 0;; ++attempt) {
    const bool in_transaction = r.in_transaction;
    std::string why;
    if (!Connect(r, why)) {
      out.error = in_transaction ? std::string(kTransactionLost) : why;
      Disconnect(r);
      return false;
    }
    Error e;
    bool ok = false;
    if (query) {
      RowsBatch rows;
      ok = r.link->QuerySql(r.db, statement, params, rows, e);
      if (!ok && NoColumns(e) &&
          kind.send == StatementKind::Send::kQueryIfColumns) {
        query = false;
        continue;
      }
      if (ok && !AddRows(out, std::move(rows))) return false;
    } else {
      ExecResult result;
      ok = r.link->ExecSql(r.db, statement, params, result, e);
      if (ok) {
        r.last_insert_id = result.last_insert_id;
        r.changes = result.rows_affected;
        if (kind.changes_rows) out.changed_rows += result.rows_affected;
      }
    }
    if (ok) {
      Track(r, kind);
      return true;
    }
    // A lock held by another connection (one the leader has not yet seen
    // close, say): waited out as the local back end's busy timeout does.
    if (e.kind == Error::Kind::kFailure && (e.code & 0xff) == kSqliteBusy &&
        Clock::now() < busy_deadline) {
      std::this_thread::sleep_for(busy_pause);
      busy_pause = std::min(busy_pause * 2, std::chrono::milliseconds(200));
      --attempt;
      continue;
    }
    const bool not_leader = Refused(e);
    const bool leadership_lost =
        e.kind == Error::Kind::kFailure && e.code == kLeadershipLost;
    const bool link_lost =
        e.kind == Error::Kind::kNetwork || e.kind == Error::Kind::kProtocol;
    if (!not_leader && !leadership_lost && !link_lost) {
      // A write that failed while running (not while compiling, SQLite's
      // plain SQLITE_ERROR) leaves SQLite's change count at 0.
      if (!query && kind.changes_rows && (e.code & 0xff) != kSqliteError)
        r.changes = 0;
      out.code = static_cast<int32_t>(e.code & 0xff);
      out.error = e.message;  // SQLite's own text, as the local back end gives
      return false;
    }
    Disconnect(r);
    if (in_transaction) {
      out.error = kind.transaction == T::kCommit && !not_leader
                      ? kCommitUnknown
                      : kTransactionLost;
      return false;
    }
    // Outside a transaction: a refusal changed nothing and a read changes
    // nothing, so either is sent once more; a write that was sent may have
    // taken effect and is not.
    const bool repeatable = not_leader || query || (link_lost && !e.sent);
    if (!repeatable) {
      out.error =
          kind.transaction == T::kCommit ? kCommitUnknown : kWriteUnknown;
      return false;
    }
    if (attempt >= 1) {
      out.error = not_leader ? "cluster " + JoinAddresses(r.descriptor.nodes) +
                                   ": the leader changed again while retrying"
                             : e.message;
      return false;
    }
  }
}

void ReplaceError(char** err, const std::string& message) {
  if (err == nullptr) return;
  char* copy = PlatformCopy(message);
  if (copy != nullptr) *err = copy;
}

// ---------------------------------------------------------------------------
// Prepared statements. The node compiles the statement once, to check it
// and count its parameters; each run then sends the text with its values,
// so a statement outlives a change of leader (statement ids are a node
// connection's) and needs no re-preparing.

// The columns of a statement's rows: count, names, declared types (null
// for an expression's).
struct Shape {
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> types;
};

// A row-by-row read under way: the whole result, received on its first
// step, handed out one row at a time.
struct Read {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  size_t next = 0;
  int64_t changes = 0;
};

struct Prepared {
  std::shared_ptr<Remote> remote;
  std::string sql;
  std::vector<std::string> names;  // per parameter; empty for a bare "?"
  std::vector<Value> values;       // bound, NULL until bound
  std::optional<Shape> shape;      // found on the first question about it
  std::optional<Read> read;
};

std::shared_ptr<Prepared> FindPrepared(int32_t handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  const auto it = t.statements.find(handle);
  return it == t.statements.end() ? nullptr : it->second;
}

// The parameter names of `sql` by SQLite's numbering: "?" takes the next
// index, "?N" index N, a name ":a", "@a", "$a" the next index the first time
// it appears and the same index after.
std::vector<std::string> ParameterNames(std::string_view sql, size_t count) {
  std::vector<std::string> names(count);
  size_t next = 0;
  size_t i = 0;
  auto ident = [&](size_t j) {
    while (j < sql.size() &&
           (std::isalnum(static_cast<unsigned char>(sql[j])) != 0 ||
            sql[j] == '_' || static_cast<unsigned char>(sql[j]) >= 0x80)) {
      ++j;
    }
    return j;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = sql.find(close, i + 1);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "--") {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '?') {
      size_t j = i + 1;
      while (j < sql.size() &&
             std::isdigit(static_cast<unsigned char>(sql[j])) != 0)
        ++j;
      if (j > i + 1) {
        const size_t index = static_cast<size_t>(
            std::atol(std::string(sql.substr(i + 1, j - i - 1)).c_str()));
        if (index >= 1 && index <= count)
          names[index - 1] = "?" + std::to_string(index);
        next = std::max(next, index);
      } else {
        ++next;
      }
      i = j;
    } else if ((c == ':' || c == '@' || c == '$') && i + 1 < sql.size() &&
               ident(i + 1) > i + 1) {
      const size_t j = ident(i + 1);
      const std::string name(sql.substr(i, j - i));
      const auto found = std::find(names.begin(), names.end(), name);
      if (found == names.end() && next < count) names[next++] = name;
      i = j;
    } else {
      ++i;
    }
  }
  return names;
}

// The UTF-8 of `units` UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string FromUtf16(const char16_t* p, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = p[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < units && p[i + 1] >= 0xdc00 &&
        p[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (p[i + 1] - 0xdc00u);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

constexpr int32_t kSqliteRange = 25;
constexpr int32_t kSqliteMismatch = 20;
constexpr int32_t kSqliteIoerr = 10;

// Binds values[0..count-1] to parameters 1..count (KEEP entries and, with
// `wide`, UTF-16 texts allowed). 0, SQLITE_RANGE or SQLITE_MISMATCH.
int32_t BindAll(Prepared& p, int32_t count, const sqlite3vb_value* values,
                bool wide) {
  if (count < 0 || (count > 0 && values == nullptr)) return kSqliteMisuse;
  if (static_cast<size_t>(count) > p.values.size()) return kSqliteRange;
  for (int32_t i = 0; i < count; ++i) {
    const sqlite3vb_value& v = values[i];
    Value& to = p.values[static_cast<size_t>(i)];
    switch (v.type) {
      case SQLITE3VB_CELL_NULL:
        to = Value::Null();
        break;
      case SQLITE3VB_CELL_LONG:
        to = Value::Integer(v.u.integer);
        break;
      case SQLITE3VB_CELL_DOUBLE:
        to = Value::Float(v.u.real);
        break;
      case SQLITE3VB_CELL_TEXT:
        to = Value::Text(
            std::string_view(static_cast<const char*>(v.u.data), v.size));
        break;
      case SQLITE3VB_CELL_BLOB:
        to = Value::Blob(
            std::string_view(static_cast<const char*>(v.u.data), v.size));
        break;
      case SQLITE3VB_VALUE_TEXT16:
        if (!wide) return kSqliteMismatch;
        to = Value::Text(
            FromUtf16(static_cast<const char16_t*>(v.u.data), v.size));
        break;
      case SQLITE3VB_VALUE_KEEP:
        if (!wide) return kSqliteMismatch;
        break;
      default:
        return kSqliteMismatch;
    }
  }
  return 0;
}

// One run of a prepared statement with its bound values.
Result RunPreparedOnce(Prepared& p) {
  p.read.reset();  // a run ends a row-by-row read under way
  Result out;
  Remote& r = *p.remote;
  if (!r.unusable.empty()) {
    out.error = r.unusable;
  } else {
    RunOne(r, p.sql, out, p.values);
  }
  if (!out.error.empty() && out.code == 0) out.code = kSqliteIoerr;
  return out;
}

int32_t Failed(char** err, int32_t code, const std::string& message) {
  if (err != nullptr) *err = PlatformCopy(message);
  return code;
}

// The statement's columns without running it: the database's schema (its
// tables and views, and the connection's temporary ones) is read from the
// leader and rebuilt in an in-memory database of this process, where SQLite
// compiles the statement and tells the count, names and declared types as it
// would on the node. Empty with `error` set when that cannot be done.
std::optional<Shape> FindShape(Remote& r, const std::string& sql,
                               std::string& error) {
  if (!r.unusable.empty()) {
    error = r.unusable;
    return std::nullopt;
  }
  std::vector<std::string> schema;
  for (const char* query :
       {"SELECT sql FROM sqlite_master WHERE type IN ('table', 'view') AND "
        "sql IS NOT NULL ORDER BY rowid",
        "SELECT sql FROM sqlite_temp_master WHERE type IN ('table', 'view') "
        "AND sql IS NOT NULL ORDER BY rowid"}) {
    Result out;
    out.keep_values = true;
    if (!RunOne(r, query, out)) {
      error = out.error;
      return std::nullopt;
    }
    for (auto& row : out.values) {
      if (!row.empty() && row[0].type == ValueType::kText)
        schema.push_back(std::move(row[0].bytes));
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    error = "out of memory";
    return std::nullopt;
  }
  // A definition this build cannot make (a virtual table of a module it
  // lacks, a table made again by the virtual table before it) is passed
  // over: only what the statement names matters.
  for (const std::string& definition : schema)
    sqlite3_exec(db, definition.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::optional<Shape> shape;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt,
                         nullptr) == SQLITE_OK &&
      stmt != nullptr) {
    shape.emplace();
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      const char* type = sqlite3_column_decltype(stmt, c);
      shape->names.emplace_back(name == nullptr ? "" : name);
      shape->types.push_back(
          type == nullptr ? std::nullopt : std::optional<std::string>(type));
    }
  } else {
    error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return shape;
}

// The statement's shape, found once; null when it cannot be found (no
// leader reachable). A statement sent as an execution has no columns; a
// read this process cannot compile (a function only the node has) is run
// once for its column names, its declared types unknown.
const Shape* ShapeOf(Prepared& p) {
  if (p.shape) return &*p.shape;
  const StatementKind kind = Classify(p.sql);
  if (kind.send == StatementKind::Send::kExec) {
    p.shape.emplace();
    return &*p.shape;
  }
  Remote& r = *p.remote;
  // Asking about the statement must not consume the note that the
  // transaction already ended with a lost leader.
  const bool lost = r.lost_transaction;
  std::string error;
  p.shape = FindShape(r, p.sql, error);
  if (!p.shape && r.link != nullptr) {
    Result out;
    out.keep_values = true;
    if (RunOne(r, p.sql, out, p.values) || out.has_columns) {
      p.shape.emplace();
      p.shape->names = std::move(out.columns);
      p.shape->types.resize(p.shape->names.size());
    }
  }
  if (!r.lost_transaction) r.lost_transaction = lost;
  return p.shape ? &*p.shape : nullptr;
}

}  // namespace

bool IsDescriptor(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
          SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return false;
  }
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return false;
  char start[kDescriptorHeader.size() + 2] = {};
  const auto n = static_cast<int>(std::min<sqlite3_int64>(size, sizeof start));
  if (n < static_cast<int>(kDescriptorHeader.size()) ||
      file->pMethods->xRead(file, start, n, 0) != SQLITE_OK) {
    return false;
  }
  return LooksLikeDescriptor(std::string_view(start, static_cast<size_t>(n)));
}

int32_t Open(const char* path, int32_t* handle) {
  auto r = std::make_shared<Remote>();
  std::string text;
  if (!ReadFile(path, text, kMaxDescriptorBytes + 1)) {
    r->unusable =
        std::string("cluster descriptor ") + path + ": cannot be read";
  } else if (std::string why; !ParseDescriptor(text, r->descriptor, why)) {
    r->unusable = std::string("cluster descriptor ") + path + ": " + why;
  }
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  if (t.next == INT32_MIN) {
    *handle = 0;
    return kSqliteNomem;
  }
  const int32_t h = t.next--;
  t.remotes.emplace(h, std::move(r));
  *handle = h;
  return 0;
}

int32_t Close(int32_t handle) {
  std::shared_ptr<Remote> r;
  {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    const auto it = t.remotes.find(handle);
    if (it == t.remotes.end()) return kSqliteMisuse;
    r = std::move(it->second);
    t.remotes.erase(it);
  }
  // Waits for a statement running on another thread; closing the link
  // ends an open transaction on the leader.
  std::lock_guard lock(r->mutex);
  r->link.reset();
  return 0;
}

int64_t LastInsertRowid64(int32_t handle) {
  const auto r = Find(handle);
  if (r == nullptr) return 0;
  std::lock_guard lock(r->mutex);
  return r->last_insert_id;
}

int64_t Changes64(int32_t handle) {
  const auto r = Find(handle);
  if (r == nullptr) return 0;
  std::lock_guard lock(r->mutex);
  return r->changes;
}

int32_t Autocommit(int32_t handle) {
  const auto r = Find(handle);
  if (r == nullptr) return -1;
  std::lock_guard lock(r->mutex);
  return r->in_transaction ? 0 : 1;
}

sqlite3vb_table* GetTable(int32_t handle, const char* sql, char** err,
                          int32_t& rows_from_call) {
  rows_from_call = 0;
  Result out;
  const auto r = Find(handle);
  if (r == nullptr) {
    out.error = kBadHandle;
  } else {
    std::lock_guard lock(r->mutex);
    if (!r->unusable.empty()) {
      out.error = r->unusable;
    } else {
      for (const std::string_view statement :
           SplitStatements(sql == nullptr ? "" : sql)) {
        if (!RunOne(*r, statement, out)) break;
      }
    }
  }
  rows_from_call = out.has_columns ? static_cast<int32_t>(out.rows.size())
                                   : static_cast<int32_t>(std::clamp<int64_t>(
                                         out.changed_rows, 0, INT32_MAX));
  sqlite3vb_table* table = BuildTable(out);
  if (table == nullptr) {
    ReplaceError(err,
                 out.error.empty() ? std::string("out of memory") : out.error);
    return nullptr;
  }
  if (!out.error.empty()) {
    ReplaceError(err, out.error);
  } else if (err != nullptr && *err != nullptr && **err != '\0') {
    **err = '\0';
  }
  return table;
}

int32_t Prepare(int32_t connection, const char* sql, int32_t bytes,
                int32_t* statement, char** err) {
  if (statement == nullptr) return kSqliteMisuse;
  *statement = 0;
  if (sql == nullptr || bytes < 0)
    return Failed(err, kSqliteMisuse, "bad SQL text");
  const std::string_view text(sql, static_cast<size_t>(bytes));
  if (text.find('\0') != std::string_view::npos) {
    return Failed(err, kSqliteMisuse, "the SQL text holds a NUL character");
  }
  const auto r = Find(connection);
  if (r == nullptr) return Failed(err, kSqliteMisuse, kBadHandle);
  const auto statements = SplitStatements(text);
  if (statements.empty()) {
    return Failed(err, SQLITE3VB_NO_STATEMENT,
                  "the text holds no SQL statement");
  }
  if (statements.size() > 1) {
    return Failed(err, SQLITE3VB_MORE_STATEMENTS,
                  "the text holds more than one SQL statement");
  }
  if (Classify(statements.front()).returning) {
    return Failed(err, kSqliteError, kNoReturning);
  }
  auto p = std::make_shared<Prepared>();
  p->remote = r;
  p->sql = std::string(statements.front());
  {
    std::lock_guard lock(r->mutex);
    if (!r->unusable.empty()) return Failed(err, kSqliteIoerr, r->unusable);
    std::string why;
    if (!Connect(*r, why)) {
      const std::string message = r->in_transaction ? kTransactionLost : why;
      Disconnect(*r);
      return Failed(err, kSqliteIoerr, message);
    }
    // Compiled once by the node: its verdict and parameter count. A
    // refusal by a node that no longer leads (or has dropped the
    // connection's database) is sent once more to the leader found anew.
    Statement compiled;
    Error e;
    bool prepared = r->link->Prepare(r->db, p->sql, compiled, e);
    if (!prepared && Refused(e) && !r->in_transaction) {
      Disconnect(*r);
      if (!Connect(*r, why)) return Failed(err, kSqliteIoerr, why);
      e = Error{};
      prepared = r->link->Prepare(r->db, p->sql, compiled, e);
    }
    if (!prepared) {
      if (e.kind == Error::Kind::kFailure && !Refused(e)) {
        return Failed(err, static_cast<int32_t>(e.code & 0xff), e.message);
      }
      const std::string message =
          r->in_transaction ? kTransactionLost : e.message;
      Disconnect(*r);
      return Failed(err, kSqliteIoerr, message);
    }
    r->link->Finalize(compiled, e);
    if (compiled.parameters > kMaxParameters) {
      return Failed(
          err, kSqliteRange,
          "a statement of a cluster connection takes at most 255 parameters");
    }
    p->values.assign(static_cast<size_t>(compiled.parameters), Value::Null());
    p->names = ParameterNames(p->sql, p->values.size());
  }
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  if (t.next == INT32_MIN) return Failed(err, kSqliteNomem, "out of memory");
  const int32_t h = t.next--;
  t.statements.emplace(h, std::move(p));
  *statement = h;
  return 0;
}

int32_t ParameterCount(int32_t statement) {
  const auto p = FindPrepared(statement);
  return p == nullptr ? -1 : static_cast<int32_t>(p->values.size());
}

char* ParameterName(int32_t statement, int32_t index) {
  const auto p = FindPrepared(statement);
  if (p == nullptr || index < 1 ||
      static_cast<size_t>(index) > p->names.size() ||
      p->names[static_cast<size_t>(index) - 1].empty()) {
    return nullptr;
  }
  return PlatformCopy(p->names[static_cast<size_t>(index) - 1]);
}

int32_t Bind(int32_t statement, int32_t index, const sqlite3vb_value& value) {
  const auto p = FindPrepared(statement);
  if (p == nullptr) return kSqliteMisuse;
  std::lock_guard lock(p->remote->mutex);
  if (index < 1 || static_cast<size_t>(index) > p->values.size())
    return kSqliteRange;
  std::vector<sqlite3vb_value> row(static_cast<size_t>(index));
  for (auto& v : row) v.type = SQLITE3VB_VALUE_KEEP;
  row.back() = value;
  return BindAll(*p, index, row.data(), true);
}

int32_t BindValues(int32_t statement, int32_t count,
                   const sqlite3vb_value* values) {
  const auto p = FindPrepared(statement);
  if (p == nullptr) return kSqliteMisuse;
  std::lock_guard lock(p->remote->mutex);
  return BindAll(*p, count, values, false);
}

int32_t ClearBindings(int32_t statement) {
  const auto p = FindPrepared(statement);
  if (p == nullptr) return kSqliteMisuse;
  std::lock_guard lock(p->remote->mutex);
  for (Value& v : p->values) v = Value::Null();
  return 0;
}

int32_t Reset(int32_t statement) {
  const auto p = FindPrepared(statement);
  if (p == nullptr) return kSqliteMisuse;
  std::lock_guard lock(p->remote->mutex);
  p->read.reset();
  return 0;
}

int32_t Finalize(int32_t statement) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.statements.erase(statement) == 1 ? 0 : kSqliteMisuse;
}

sqlite3vb_table* Run(int32_t statement, int64_t* changes, char** err) {
  if (changes != nullptr) *changes = 0;
  const auto p = FindPrepared(statement);
  Result out;
  if (p == nullptr) {
    out.error = "no prepared statement for this handle";
  } else {
    std::lock_guard lock(p->remote->mutex);
    out = RunPreparedOnce(*p);
  }
  if (changes != nullptr) *changes = out.changed_rows;
  sqlite3vb_table* table = BuildTable(out);
  if (table == nullptr) {
    if (err != nullptr)
      *err = PlatformCopy(out.error.empty() ? std::string("out of memory")
                                            : out.error);
    return nullptr;
  }
  if (!out.error.empty() && err != nullptr) *err = PlatformCopy(out.error);
  return table;
}

int32_t Execute(int32_t statement, int32_t count, const sqlite3vb_value* values,
                int64_t* rows, int64_t* changes, int64_t* rowid, char** err,
                bool wide) {
  if (rows != nullptr) *rows = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  const auto p = FindPrepared(statement);
  if (p == nullptr)
    return Failed(err, kSqliteMisuse, "no prepared statement for this handle");
  std::lock_guard lock(p->remote->mutex);
  const int32_t bound = BindAll(*p, count, values, wide);
  if (bound != 0)
    return Failed(err, bound,
                  bound == kSqliteRange ? "more values than parameters"
                                        : "datatype mismatch");
  const Result out = RunPreparedOnce(*p);
  if (rows != nullptr) *rows = static_cast<int64_t>(out.rows.size());
  if (changes != nullptr) *changes = out.changed_rows;
  if (!out.error.empty()) return Failed(err, out.code, out.error);
  if (rowid != nullptr) *rowid = p->remote->last_insert_id;
  return 0;
}

int32_t ExecuteRows(int32_t statement, int32_t rows, int32_t count,
                    const sqlite3vb_value* values, int32_t* done,
                    int64_t* changes, int64_t* rowid, char** err) {
  if (done != nullptr) *done = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  const auto p = FindPrepared(statement);
  if (p == nullptr)
    return Failed(err, kSqliteMisuse, "no prepared statement for this handle");
  if (rows < 0 || count < 0 || (rows > 0 && count > 0 && values == nullptr)) {
    return Failed(err, kSqliteMisuse, "bad rows");
  }
  std::lock_guard lock(p->remote->mutex);
  int64_t changed = 0;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t bound =
        BindAll(*p, count, values + static_cast<ptrdiff_t>(row) * count, false);
    if (bound != 0) {
      if (changes != nullptr) *changes = changed;
      return Failed(err, bound,
                    bound == kSqliteRange ? "more values than parameters"
                                          : "datatype mismatch");
    }
    const Result out = RunPreparedOnce(*p);
    changed += out.changed_rows;
    if (changes != nullptr) *changes = changed;
    if (!out.error.empty()) return Failed(err, out.code, out.error);
    if (done != nullptr) *done = row + 1;
  }
  if (rowid != nullptr) *rowid = p->remote->last_insert_id;
  return 0;
}

int32_t Step(int32_t statement, int32_t count, const sqlite3vb_value* values,
             int32_t capacity, sqlite3vb_value* row, int32_t* columns,
             int64_t* changes, char** err) {
  if (columns != nullptr) *columns = 0;
  if (changes != nullptr) *changes = 0;
  if (capacity < 0 || (capacity > 0 && row == nullptr))
    return Failed(err, kSqliteMisuse, "bad row");
  const auto p = FindPrepared(statement);
  if (p == nullptr)
    return Failed(err, kSqliteMisuse, "no prepared statement for this handle");
  std::lock_guard lock(p->remote->mutex);
  if (!p->read) {
    // A new run: bound first, then the whole result received at once.
    const int32_t bound = BindAll(*p, count, values, true);
    if (bound != 0)
      return Failed(err, bound,
                    bound == kSqliteRange ? "more values than parameters"
                                          : "datatype mismatch");
    Result out;
    out.keep_values = true;
    Remote& r = *p->remote;
    if (!r.unusable.empty()) {
      out.error = r.unusable;
    } else {
      RunOne(r, p->sql, out, p->values);
    }
    if (!out.error.empty()) {
      return Failed(err, out.code == 0 ? kSqliteIoerr : out.code, out.error);
    }
    Read& read = p->read.emplace();
    read.columns = std::move(out.columns);
    read.rows = std::move(out.values);
    read.changes = out.changed_rows;
    if (p->shape && p->shape->names != read.columns) {
      // The schema changed since the shape was found: the run's columns
      // hold.
      p->shape->names = read.columns;
      p->shape->types.assign(read.columns.size(), std::nullopt);
    }
  }
  Read& read = *p->read;
  if (read.next == read.rows.size()) {
    if (changes != nullptr) *changes = read.changes;
    p->read.reset();
    return SQLITE_DONE;
  }
  const std::vector<Value>& got = read.rows[read.next++];
  const auto n = static_cast<int32_t>(got.size());
  if (columns != nullptr) *columns = n;
  for (int32_t c = 0; c < std::min(n, capacity); ++c) {
    const Value& v = got[static_cast<size_t>(c)];
    sqlite3vb_value& out = row[c];
    out.size = 0;
    switch (v.type) {
      case ValueType::kInteger:
      case ValueType::kUnixTime:
      case ValueType::kBoolean:
        out.type = SQLITE3VB_CELL_LONG;
        out.u.integer = v.integer;
        break;
      case ValueType::kFloat:
        out.type = SQLITE3VB_CELL_DOUBLE;
        out.u.real = v.real;
        break;
      case ValueType::kText:
      case ValueType::kIso8601:
        out.type = SQLITE3VB_CELL_TEXT;
        out.u.data = v.bytes.c_str();
        out.size = static_cast<uint32_t>(v.bytes.size());
        break;
      case ValueType::kBlob:
        out.type = SQLITE3VB_CELL_BLOB;
        out.u.data = v.bytes.data();
        out.size = static_cast<uint32_t>(v.bytes.size());
        break;
      case ValueType::kNull:
        out.type = SQLITE3VB_CELL_NULL;
        out.u.integer = 0;
        break;
    }
  }
  return SQLITE_ROW;
}

int32_t ColumnCount(int32_t statement) {
  const auto p = FindPrepared(statement);
  if (p == nullptr) return -1;
  std::lock_guard lock(p->remote->mutex);
  if (p->read) return static_cast<int32_t>(p->read->columns.size());
  const Shape* shape = ShapeOf(*p);
  return shape == nullptr ? -1 : static_cast<int32_t>(shape->names.size());
}

int32_t ColumnText(int32_t statement, int32_t index, char** text,
                   bool declared) {
  if (text == nullptr) return kSqliteMisuse;
  *text = nullptr;
  const auto p = FindPrepared(statement);
  if (p == nullptr) return kSqliteMisuse;
  std::lock_guard lock(p->remote->mutex);
  const Shape* shape = ShapeOf(*p);
  if (shape == nullptr) return kSqliteIoerr;
  if (index < 0 || static_cast<size_t>(index) >= shape->names.size())
    return kSqliteRange;
  const auto at = static_cast<size_t>(index);
  if (declared && !shape->types[at]) return 0;
  *text = PlatformCopy(declared ? *shape->types[at] : shape->names[at]);
  return *text == nullptr ? kSqliteNomem : 0;
}

}  // namespace sqlite3vb::remote
