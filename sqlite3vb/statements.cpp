#include "statements.h"

#include <string.h>

#include <utility>

#include "handles.h"
#include "table_run.h"
#include "text_conversion.h"

namespace sqlite3vb {

namespace {

constexpr char kNoStatement[] = "the text holds no SQL statement";
constexpr char kMoreStatements[] = "the text holds more than one SQL statement";

// Binds `v`, one of the kinds BindInto takes, to parameter `index` of
// `stmt`, whose connection the caller holds.
inline int BindOne(sqlite3_stmt* stmt, int index, const sqlite3vb_value& v) {
  switch (v.type) {
    case SQLITE3VB_CELL_NULL:
      return sqlite3_bind_null(stmt, index);
    case SQLITE3VB_CELL_LONG:
      return sqlite3_bind_int64(stmt, index, v.u.integer);
    case SQLITE3VB_CELL_DOUBLE:
      return sqlite3_bind_double(stmt, index, v.u.real);
    case SQLITE3VB_CELL_TEXT:
      // Bytes claimed at no address are refused, not read from elsewhere.
      if (v.size != 0 && v.u.data == nullptr) return SQLITE_MISUSE;
      // A null pointer would bind NULL: an empty text is a text.
      return sqlite3_bind_text64(
          stmt, index,
          v.u.data == nullptr ? "" : static_cast<const char*>(v.u.data), v.size,
          SQLITE_TRANSIENT, SQLITE_UTF8);
    case SQLITE3VB_CELL_BLOB:
      return v.size == 0 || v.u.data == nullptr
                 ? sqlite3_bind_zeroblob(stmt, index, 0)
                 : sqlite3_bind_blob64(stmt, index, v.u.data, v.size,
                                       SQLITE_TRANSIENT);
    default:
      return SQLITE_MISMATCH;
  }
}

// Binds values[0..count-1] to parameters 1..count of `stmt`, whose
// connection the caller holds.
int32_t BindInto(sqlite3_stmt* stmt, int32_t count,
                 const sqlite3vb_value* values) {
  if (count > sqlite3_bind_parameter_count(stmt)) return SQLITE_RANGE;
  for (int32_t i = 0; i < count; ++i) {
    const int rc = BindOne(stmt, i + 1, values[i]);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Room of at least `bytes` bytes in the statement's spare buffer, which
// keeps what it held when it is large enough. May throw std::bad_alloc.
char* SpareRoom(Statement& statement, size_t bytes) {
  Statement::Text& spare = statement.spare;
  if (spare.capacity < bytes) {
    spare.data.reset(new char[bytes]);
    spare.capacity = bytes;
  }
  return spare.data.get();
}

// Binds the spare buffer's first `bytes` bytes to parameter `index` by
// `bind` (a sqlite3_bind_* call given SQLITE_STATIC, so SQLite reads them
// in place) and, bound, makes them the text the parameter's slot keeps.
// Refused, the parameter holds NULL or what it held before, whose text is
// still in its place.
template <typename F>
int BindSpare(Statement& statement, int index, F bind) {
  const int rc = bind(statement.spare.data.get());
  if (rc == SQLITE_OK) {
    Statement::Text& held = statement.texts[static_cast<size_t>(index - 1)];
    held.data.swap(statement.spare.data);
    std::swap(held.capacity, statement.spare.capacity);
  }
  return rc;
}

// Binds the UTF-16 text of `v` to parameter `index` as UTF-8 kept by the
// statement (no copy inside SQLite). May throw std::bad_alloc.
int BindText16(Statement& statement, int index, const sqlite3vb_value& v) {
  if (v.size != 0 && v.u.data == nullptr) return SQLITE_MISUSE;
  const size_t units = v.size;
  if (units > (SIZE_MAX - 1) / 3) return SQLITE_TOOBIG;
  char* out = SpareRoom(statement, units * 3 + 1);
  const size_t bytes =
      Utf8FromUtf16(static_cast<const uint16_t*>(v.u.data), units, out);
  out[bytes] = 0;
  return BindSpare(statement, index, [&](const char* data) {
    return sqlite3_bind_text64(statement.stmt, index, data, bytes,
                               SQLITE_STATIC, SQLITE_UTF8);
  });
}

// The largest UTF-8 text or BLOB BindKept copies into the statement; a
// larger one SQLite copies itself (its copy costs the same, and a slot
// then never holds more than this for a value of these kinds).
constexpr uint32_t kLargestKept = 64 * 1024;

// Binds the UTF-8 text or the BLOB of `v` (0 < size <= kLargestKept, data
// not null) from a copy the statement keeps, as BindText16 keeps its
// UTF-8, rather than by SQLite's own copy (SQLITE_TRANSIENT), which is
// freed and allocated again each time the parameter is bound: SQLite then
// only points at it. Gain: W2 (100k inserts of 4 values, one a text) 58
// instructions an insert, 472,991,039 to 467,189,654 (bash bench/cpp/run.sh,
// instructions of w2-layer). May throw std::bad_alloc.
int BindKept(Statement& statement, int index, const sqlite3vb_value& v) {
  const size_t bytes = v.size;
  char* out = SpareRoom(statement, bytes);
  memcpy(out, v.u.data, bytes);
  return BindSpare(statement, index, [&](const char* data) {
    return v.type == SQLITE3VB_CELL_TEXT
               ? sqlite3_bind_text64(statement.stmt, index, data, bytes,
                                     SQLITE_STATIC, SQLITE_UTF8)
               : sqlite3_bind_blob64(statement.stmt, index, data, bytes,
                                     SQLITE_STATIC);
  });
}

// sqlite3vb_execute16's binding: as BindInto, and also UTF-16 texts and
// values left as they were bound.
int32_t BindInto16(Statement& statement, int32_t count,
                   const sqlite3vb_value* values) {
  sqlite3_stmt* stmt = statement.stmt;
  // `texts` grows only to a count the statement was found to take, and is
  // emptied when it is finalized.
  if (statement.texts.size() < static_cast<size_t>(count)) {
    if (count > sqlite3_bind_parameter_count(stmt)) return SQLITE_RANGE;
    statement.texts.resize(static_cast<size_t>(count));
  }
  for (int32_t i = 0; i < count; ++i) {
    const sqlite3vb_value& v = values[i];
    // One switch over every kind, numbers bound here rather than through
    // BindOne's own switch. Gain: W2 12 instructions an insert, 467,189,654
    // to 465,989,644 (bash bench/cpp/run.sh, instructions of w2-layer).
    int rc;
    switch (v.type) {
      case SQLITE3VB_VALUE_KEEP:
        continue;
      case SQLITE3VB_CELL_LONG:
        rc = sqlite3_bind_int64(stmt, i + 1, v.u.integer);
        break;
      case SQLITE3VB_CELL_DOUBLE:
        rc = sqlite3_bind_double(stmt, i + 1, v.u.real);
        break;
      case SQLITE3VB_VALUE_TEXT16:
        rc = BindText16(statement, i + 1, v);
        break;
      case SQLITE3VB_CELL_TEXT:
      case SQLITE3VB_CELL_BLOB:
        rc = v.size != 0 && v.size <= kLargestKept && v.u.data != nullptr
                 ? BindKept(statement, i + 1, v)
                 : BindOne(stmt, i + 1, v);
        break;
      default:
        rc = BindOne(stmt, i + 1, v);
        break;
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// The answer of a bind that failed.
int32_t BindFailed(char** err, int32_t rc) {
  return Fail(
      err, rc,
      rc == SQLITE_RANGE ? "more values than parameters" : sqlite3_errstr(rc));
}

// One parameter bound by `bind(stmt, index)`, a sqlite3_bind_* call.
template <typename F>
int32_t Bind(int32_t handle, int32_t index, F bind) {
  return WithStatement(handle, int32_t{SQLITE_MISUSE},
                       [&](Statement& s, Connection&) {
                         return static_cast<int32_t>(bind(s.stmt, index));
                       });
}

}  // namespace

int32_t BindPending(Statement& statement, int32_t count,
                    const sqlite3vb_value* values, char** err) {
  if (count == 0) return SQLITE_OK;
  if (count < 0 || values == nullptr) {
    return Fail(err, SQLITE_MISUSE, "bad values");
  }
  const int32_t bound = BindInto16(statement, count, values);
  return bound == SQLITE_OK ? bound : BindFailed(err, bound);
}

int32_t Prepare(int32_t connection_handle, const char* sql, int32_t bytes,
                int32_t* out, char** err) {
  if (out == nullptr) return SQLITE_MISUSE;
  *out = 0;
  if (bytes < 0 || (sql == nullptr && bytes != 0)) {
    return Fail(err, SQLITE_MISUSE, "bad SQL text");
  }
  const char* text = sql == nullptr ? "" : sql;
  // SQLite stops reading at a NUL: what follows it would be dropped unseen.
  if (memchr(text, 0, static_cast<size_t>(bytes)) != nullptr) {
    return Fail(err, SQLITE_MISUSE, "the SQL text holds a NUL character");
  }
  Connection* connection = LockConnection(connection_handle);
  if (connection == nullptr) return Fail(err, SQLITE_MISUSE, kBadHandle);
  Held held(connection);
  sqlite3* db = connection->db;

  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, text, bytes, &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Fail(err, rc, sqlite3_errmsg(db));
  }
  if (stmt == nullptr) return Fail(err, SQLITE3VB_NO_STATEMENT, kNoStatement);
  const char* end = text + bytes;
  if (tail != nullptr && tail < end) {
    // Anything but white space and comments after the statement is a second
    // one (a text that does not even compile included).
    sqlite3_stmt* next = nullptr;
    const int next_rc = sqlite3_prepare_v2(
        db, tail, static_cast<int>(end - tail), &next, nullptr);
    const bool more = next_rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) {
      sqlite3_finalize(stmt);
      return Fail(err, SQLITE3VB_MORE_STATEMENTS, kMoreStatements);
    }
  }
  const int32_t added = AddStatement(connection, stmt, out);
  if (added != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Fail(err, added,
                added == SQLITE_FULL ? "every handle has been handed out"
                                     : kOutOfMemory);
  }
  return SQLITE_OK;
}

int32_t Finalize(int32_t handle) {
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return SQLITE_MISUSE;
  Held held(statement->connection.load(std::memory_order_relaxed));
  sqlite3_finalize(statement->stmt);
  statement->stmt = nullptr;
  statement->ReleaseTexts();
  RemoveStatement(statement, handle);
  return SQLITE_OK;
}

int32_t ParameterCount(int32_t handle) {
  return WithStatement(handle, int32_t{-1}, [](Statement& s, Connection&) {
    return sqlite3_bind_parameter_count(s.stmt);
  });
}

char* ParameterName(int32_t handle, int32_t index) {
  return WithStatement(
      handle, static_cast<char*>(nullptr), [&](Statement& s, Connection&) {
        const char* name = sqlite3_bind_parameter_name(s.stmt, index);
        return name == nullptr ? nullptr : PlatformCopy(name);
      });
}

int32_t BindNull(int32_t handle, int32_t index) {
  return Bind(handle, index, [](sqlite3_stmt* stmt, int i) {
    return sqlite3_bind_null(stmt, i);
  });
}

int32_t BindInt64(int32_t handle, int32_t index, int64_t value) {
  return Bind(handle, index, [&](sqlite3_stmt* stmt, int i) {
    return sqlite3_bind_int64(stmt, i, value);
  });
}

int32_t BindDouble(int32_t handle, int32_t index, double value) {
  return Bind(handle, index, [&](sqlite3_stmt* stmt, int i) {
    return sqlite3_bind_double(stmt, i, value);
  });
}

int32_t BindText(int32_t handle, int32_t index, const char* utf8,
                 int32_t bytes) {
  if (bytes < 0 || (utf8 == nullptr && bytes != 0)) return SQLITE_MISUSE;
  // A null pointer would bind NULL: an empty text is still a text.
  return Bind(handle, index, [&](sqlite3_stmt* stmt, int i) {
    return sqlite3_bind_text64(stmt, i, utf8 == nullptr ? "" : utf8,
                               static_cast<sqlite3_uint64>(bytes),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
  });
}

int32_t BindBlob(int32_t handle, int32_t index, const void* data,
                 int32_t bytes) {
  if (bytes < 0 || (data == nullptr && bytes != 0)) return SQLITE_MISUSE;
  // A null pointer would bind NULL: an empty BLOB is still a BLOB.
  return Bind(handle, index, [&](sqlite3_stmt* stmt, int i) {
    return bytes == 0 ? sqlite3_bind_zeroblob(stmt, i, 0)
                      : sqlite3_bind_blob64(stmt, i, data,
                                            static_cast<sqlite3_uint64>(bytes),
                                            SQLITE_TRANSIENT);
  });
}

int32_t BindValues(int32_t handle, int32_t count,
                   const sqlite3vb_value* values) {
  if (count < 0 || (count > 0 && values == nullptr)) return SQLITE_MISUSE;
  return WithStatement(handle, int32_t{SQLITE_MISUSE},
                       [&](Statement& s, Connection&) {
                         return BindInto(s.stmt, count, values);
                       });
}

int32_t ClearBindings(int32_t handle) {
  return WithStatement(
      handle, int32_t{SQLITE_MISUSE},
      [](Statement& s, Connection&) { return sqlite3_clear_bindings(s.stmt); });
}

int32_t Reset(int32_t handle) {
  return WithStatement(handle, int32_t{SQLITE_MISUSE},
                       [](Statement& s, Connection&) {
                         sqlite3_reset(s.stmt);
                         return SQLITE_OK;
                       });
}

sqlite3vb_table* RunPrepared(int32_t handle, int64_t* changes, char** err) {
  if (changes != nullptr) *changes = 0;
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return EmptyTableWithError(err, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  Run run;
  RunStatement(run, connection->db, statement->stmt);
  sqlite3_reset(statement->stmt);
  held.Release();

  if (changes != nullptr) *changes = run.changes;
  sqlite3vb_table* table = FinishTable(run);
  if (!run.failure.failed() && table != nullptr) return table;
  return WithFailure(run, table, err);
}

// sqlite3vb_execute, and sqlite3vb_execute16 when `wide`.
int32_t ExecutePrepared(int32_t handle, int32_t count,
                        const sqlite3vb_value* values, int64_t* rows,
                        int64_t* changes, int64_t* rowid, char** err,
                        bool wide) {
  if (rows != nullptr) *rows = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return Fail(err, SQLITE_MISUSE, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_stmt* stmt = statement->stmt;
  sqlite3* db = connection->db;
  if (count != 0) {
    if (count < 0 || values == nullptr) {
      return Fail(err, SQLITE_MISUSE, "bad values");
    }
    const int32_t bound = wide ? BindInto16(*statement, count, values)
                               : BindInto(stmt, count, values);
    if (bound != SQLITE_OK) return BindFailed(err, bound);
  }
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);
  int64_t stepped = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      ++stepped;
      continue;
    }
    if (rc != SQLITE_DONE) {
      const int32_t result = Fail(err, rc, sqlite3_errmsg(db));
      sqlite3_reset(stmt);
      return result;
    }
    break;
  }
  if (rows != nullptr) *rows = stepped;
  if (changes != nullptr && sqlite3_total_changes64(db) != total_before) {
    *changes = sqlite3_changes64(db);
  }
  // SQLite's, renamed for the build (see library.h).
  if (rowid != nullptr) *rowid = sqlite3_last_insert_rowid(db);
  sqlite3_reset(stmt);
  return SQLITE_OK;
}

int32_t ExecuteRows(int32_t handle, int32_t rows, int32_t count,
                    const sqlite3vb_value* values, int32_t* done,
                    int64_t* changes, int64_t* rowid, char** err) {
  if (done != nullptr) *done = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  if (rows < 0 || count < 0 || (rows > 0 && count > 0 && values == nullptr)) {
    return Fail(err, SQLITE_MISUSE, "bad values");
  }
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return Fail(err, SQLITE_MISUSE, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_stmt* stmt = statement->stmt;
  sqlite3* db = connection->db;
  int64_t total = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t bound =
        BindInto(stmt, count,
                 values + static_cast<size_t>(r) * static_cast<size_t>(count));
    if (bound != SQLITE_OK) return BindFailed(err, bound);
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      const int32_t result = Fail(err, rc, sqlite3_errmsg(db));
      sqlite3_reset(stmt);
      return result;
    }
    if (sqlite3_total_changes64(db) != total_before) {
      total += sqlite3_changes64(db);
    }
    sqlite3_reset(stmt);
    if (done != nullptr) *done = r + 1;
    if (changes != nullptr) *changes = total;
  }
  // SQLite's, renamed for the build (see library.h).
  if (rowid != nullptr) *rowid = sqlite3_last_insert_rowid(db);
  return SQLITE_OK;
}

}  // namespace sqlite3vb
