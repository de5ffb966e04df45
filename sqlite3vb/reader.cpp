#include "reader.h"

#include <string.h>

#include <new>

#include "handles.h"
#include "statements.h"

namespace sqlite3vb {

namespace {

// The row SQLite holds for `stmt` in `row` (its first `n` columns). TEXT
// and BLOB payloads point at SQLite's copies in the statement's own
// registers (it copies each column's bytes out of the page it reads them
// from), valid until the statement's next step, reset or finalize, as
// SQLite documents: other statements on the connection, writes included,
// leave them alone. May throw std::bad_alloc.
void ReadRow(sqlite3_stmt* stmt, int32_t n, sqlite3vb_value* row) {
  for (int32_t c = 0; c < n; ++c) {
    // One look-up of the column; its value's reads go to the value itself.
    sqlite3_value* value = sqlite3_column_value(stmt, c);
    sqlite3vb_value& v = row[c];
    v.size = 0;
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        v.type = SQLITE3VB_CELL_LONG;
        v.u.integer = sqlite3_value_int64(value);
        break;
      case SQLITE_FLOAT:
        v.type = SQLITE3VB_CELL_DOUBLE;
        v.u.real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT:
        v.type = SQLITE3VB_CELL_TEXT;
        v.u.data = sqlite3_value_text(value);
        v.size = static_cast<uint32_t>(sqlite3_value_bytes(value));
        // A text SQLite could not make (out of memory) reads as null.
        if (v.u.data == nullptr) throw std::bad_alloc();
        break;
      case SQLITE_BLOB:
        v.type = SQLITE3VB_CELL_BLOB;
        v.u.data = sqlite3_value_blob(value);
        v.size = static_cast<uint32_t>(sqlite3_value_bytes(value));
        break;
      default:
        v.type = SQLITE3VB_CELL_NULL;
        v.u.integer = 0;
        break;
    }
  }
}

}  // namespace

int32_t Step(int32_t handle, int32_t count, const sqlite3vb_value* values,
             int32_t capacity, sqlite3vb_value* row, int32_t* columns,
             int64_t* changes, char** err) {
  if (columns != nullptr) *columns = 0;
  if (changes != nullptr) *changes = 0;
  if (capacity < 0 || (capacity > 0 && row == nullptr)) {
    return Fail(err, SQLITE_MISUSE, "bad row");
  }
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return Fail(err, SQLITE_MISUSE, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_stmt* stmt = statement->stmt;
  sqlite3* db = connection->db;
  if (!sqlite3_stmt_busy(stmt)) {
    // A new run: bound first, as it starts.
    const int32_t bound = BindPending(*statement, count, values, err);
    if (bound != SQLITE_OK) return bound;
    statement->run_total = sqlite3_total_changes64(db);
  }
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const int32_t n = sqlite3_column_count(stmt);
    if (columns != nullptr) *columns = n;
    try {
      ReadRow(stmt, n < capacity ? n : capacity, row);
    } catch (...) {
      // The row is lost: the read ends here, its lock released.
      sqlite3_reset(stmt);
      throw;
    }
    return SQLITE_ROW;
  }
  // At the end, or failed: the statement is reset at once, so it holds no
  // lock on the database file while the caller looks at the outcome.
  int32_t result = SQLITE_DONE;
  if (rc != SQLITE_DONE) {
    result = Fail(err, rc, sqlite3_errmsg(db));
  } else if (changes != nullptr && !sqlite3_stmt_readonly(stmt) &&
             sqlite3_total_changes64(db) != statement->run_total) {
    // (A statement that only reads changed nothing, whatever other
    // statements changed on the connection while it was read.)
    *changes = sqlite3_changes64(db);
  }
  sqlite3_reset(stmt);
  return result;
}

int32_t ColumnCount(int32_t handle) {
  return WithStatement(handle, int32_t{-1}, [](Statement& s, Connection&) {
    return sqlite3_column_count(s.stmt);
  });
}

namespace {

// The text `read(stmt, index)` gives for column `index`, as a new copy in
// *out; null when it gives none (`none_ok`: a column without one, else out
// of memory).
template <typename F>
int32_t ColumnText(int32_t handle, int32_t index, char** out, bool none_ok,
                   F read) {
  if (out == nullptr) return SQLITE_MISUSE;
  *out = nullptr;
  return WithStatement(
      handle, int32_t{SQLITE_MISUSE}, [&](Statement& s, Connection&) {
        if (index < 0 || index >= sqlite3_column_count(s.stmt)) {
          return int32_t{SQLITE_RANGE};
        }
        const char* text = read(s.stmt, index);
        if (text == nullptr) return none_ok ? SQLITE_OK : SQLITE_NOMEM;
        *out = PlatformCopy(text);
        return *out == nullptr ? SQLITE_NOMEM : SQLITE_OK;
      });
}

}  // namespace

int32_t ColumnName(int32_t handle, int32_t index, char** name) {
  return ColumnText(handle, index, name, false, [](sqlite3_stmt* stmt, int i) {
    return sqlite3_column_name(stmt, i);
  });
}

int32_t ColumnDecltype(int32_t handle, int32_t index, char** type) {
  // No declared type for an expression.
  return ColumnText(handle, index, type, true, [](sqlite3_stmt* stmt, int i) {
    return sqlite3_column_decltype(stmt, i);
  });
}

}  // namespace sqlite3vb
