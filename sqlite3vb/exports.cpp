// The exported functions of sqlite3vb.h: the seven the core was specified
// with (sqlite3_open ... number_of_rows_from_last_call) and the
// prepared-statement extension. Each one hands its work to the file of its
// concern and settles every exception there, so none leaves the library.

#include "connections.h"
#include "handles.h"
#include "library.h"
#include "reader.h"
#include "remote/backend.h"
#include "statements.h"
#include "table_run.h"

namespace {

using namespace sqlite3vb;

// Runs `body` and answers what it returns, or `failed` when it throws.
template <typename R, typename F>
R NoThrow(R failed, F&& body) noexcept {
  // NoThrow is noexcept, so an exception that got past this block would end the process. R is
  // deduced from `failed` alone, which is why callers write int64_t{0}: a plain 0 would make R an
  // int and narrow a 64-bit rowid.
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// A call on a remote handle (negative: a cluster descriptor's connection or
// one of its statements) goes to the remote back end.
#define SQLITE3VB_REMOTE(handle, call) \
  if (remote::IsRemoteHandle(handle)) return call

// A value for the remote back end's single binds.
sqlite3vb_value Value(int32_t type, uint32_t size, const void* data) {
  sqlite3vb_value v{type, size, {}};
  // A null pointer becomes an empty string, so a zero-length text or blob still carries a non-null
  // pointer. Only the pointer is stored, so the caller's bytes must outlive the value.
  v.u.data = data == nullptr ? "" : data;
  return v;
}

}  // namespace

// From here on the four names that collide with SQLite's are ours.
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes

extern "C" {

int32_t SQLITE3VB_CALL sqlite3_open(const char* path, int32_t* handle) {
  // There is no handle to test yet, so the choice between local and remote is made inside Open,
  // which passes a cluster descriptor on to remote::Open.
  return NoThrow(int32_t{SQLITE_NOMEM}, [&] { return Open(path, handle); });
}

int32_t SQLITE3VB_CALL sqlite3_close(int32_t handle) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // The macro expands to a return from the lambda, so the local call below is reached only for
    // other handles. Both returns must have the same type, because the lambda's return type is
    // deduced from them.
    SQLITE3VB_REMOTE(handle, remote::Close(handle));
    return Close(handle);
  });
}

int32_t SQLITE3VB_CALL sqlite3_last_insert_rowid(int32_t handle) {
  return NoThrow(int32_t{0}, [&] {
    if (remote::IsRemoteHandle(handle)) {
      const int64_t rowid = remote::LastInsertRowid64(handle);
      // A rowid that does not fit 32 bits answers 0 instead of being cut: 2147483647 is returned
      // as it is, 2147483648 gives 0. LastInsertRowid applies the same rule to local connections,
      // so the two must change together.
      return rowid >= INT32_MIN && rowid <= INT32_MAX
                 ? static_cast<int32_t>(rowid)
                 : 0;
    }
    return LastInsertRowid(handle);
  });
}

int32_t SQLITE3VB_CALL sqlite3_changes(int32_t handle) {
  return NoThrow(int32_t{0}, [&] {
    // The 64-bit count goes through the same Saturate as in the local Changes, so both kinds of
    // handle narrow it alike.
    SQLITE3VB_REMOTE(handle, Saturate(remote::Changes64(handle)));
    return Changes(handle);
  });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite_get_table(int32_t handle,
                                                 const char* sql, char** err) {
  try {
    if (remote::IsRemoteHandle(handle)) {
      // The remote call hands its row count back through this variable and it is stored here; the
      // local GetTable stores its own count.
      int32_t rows = 0;
      sqlite3vb_table* table = remote::GetTable(handle, sql, err, rows);
      SetRowsFromLastCall(rows);
      return table;
    }
    return GetTable(handle, sql, err);
  } catch (...) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
}

char* SQLITE3VB_CALL sqlite_libversion(void) {
  return PlatformCopy(sqlite3_libversion());
}

int32_t SQLITE3VB_CALL number_of_rows_from_last_call(void) {
  // The count is not tied to a handle: a later table call on the same thread replaces it, even
  // when that call uses another connection.
  return RowsFromLastCall();
}

int32_t SQLITE3VB_CALL sqlite3vb_prepare(int32_t connection, const char* sql,
                                         int32_t bytes, int32_t* statement,
                                         char** err) {
  // A plain try block instead of NoThrow, because a failure here has to fill err as well as choose
  // the return value. The other exports with an err parameter do the same.
  try {
    SQLITE3VB_REMOTE(connection,
                     remote::Prepare(connection, sql, bytes, statement, err));
    return Prepare(connection, sql, bytes, statement, err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_parameter_count(int32_t statement) {
  // The failure value is -1 because 0 is a valid answer, for a statement without parameters.
  return NoThrow(int32_t{-1}, [&] {
    SQLITE3VB_REMOTE(statement, remote::ParameterCount(statement));
    return ParameterCount(statement);
  });
}

char* SQLITE3VB_CALL sqlite3vb_parameter_name(int32_t statement,
                                              int32_t index) {
  // The cast lets R be deduced as char*; a bare nullptr would make it std::nullptr_t.
  return NoThrow(static_cast<char*>(nullptr), [&] {
    SQLITE3VB_REMOTE(statement, remote::ParameterName(statement, index));
    return ParameterName(statement, index);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_null(int32_t statement, int32_t index) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // The empty braces make a zeroed value, which is how NULL reaches the remote side.
    SQLITE3VB_REMOTE(statement, remote::Bind(statement, index, {}));
    return BindNull(statement, index);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_int64(int32_t statement, int32_t index,
                                            int64_t value) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    SQLITE3VB_REMOTE(
        statement,
        remote::Bind(statement, index, {SQLITE3VB_CELL_LONG, 0, {value}}));
    return BindInt64(statement, index, value);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_double(int32_t statement, int32_t index,
                                             double value) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // Braces fill the first member of u, which holds the integer in sqlite3vb_bind_int64, so the
    // double has to be assigned by name.
    sqlite3vb_value v{SQLITE3VB_CELL_DOUBLE, 0, {}};
    v.u.real = value;
    SQLITE3VB_REMOTE(statement, remote::Bind(statement, index, v));
    return BindDouble(statement, index, value);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_text(int32_t statement, int32_t index,
                                           const char* utf8, int32_t bytes) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    if (remote::IsRemoteHandle(statement)) {
      // The size is tested before the cast to uint32_t, where -1 would turn into 4294967295. A
      // null pointer is accepted only with 0 bytes, and Value then makes it an empty text, not
      // NULL.
      if (bytes < 0 || (utf8 == nullptr && bytes != 0))
        return int32_t{SQLITE_MISUSE};
      return remote::Bind(
          statement, index,
          Value(SQLITE3VB_CELL_TEXT, static_cast<uint32_t>(bytes), utf8));
    }
    return BindText(statement, index, utf8, bytes);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_blob(int32_t statement, int32_t index,
                                           const void* data, int32_t bytes) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    if (remote::IsRemoteHandle(statement)) {
      // The same rule as for text: null with 0 bytes binds an empty blob, null with 4 bytes is
      // SQLITE_MISUSE.
      if (bytes < 0 || (data == nullptr && bytes != 0))
        return int32_t{SQLITE_MISUSE};
      return remote::Bind(
          statement, index,
          Value(SQLITE3VB_CELL_BLOB, static_cast<uint32_t>(bytes), data));
    }
    return BindBlob(statement, index, data, bytes);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_values(int32_t statement, int32_t count,
                                             const sqlite3vb_value* values) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    SQLITE3VB_REMOTE(statement, remote::BindValues(statement, count, values));
    return BindValues(statement, count, values);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_clear_bindings(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    SQLITE3VB_REMOTE(statement, remote::ClearBindings(statement));
    return ClearBindings(statement);
  });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite3vb_run(int32_t statement,
                                              int64_t* changes, char** err) {
  try {
    SQLITE3VB_REMOTE(statement, remote::Run(statement, changes, err));
    return RunPrepared(statement, changes, err);
  } catch (...) {
    // ReplaceError and not Fail, since this function returns a table pointer and Fail returns a
    // result code.
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute(int32_t statement, int32_t count,
                                         const sqlite3vb_value* values,
                                         int64_t* rows, int64_t* changes,
                                         int64_t* rowid, char** err) {
  try {
    // The last argument, false here and true in sqlite3vb_execute16, is the only difference
    // between the two exports, so a change to one belongs in the other too.
    SQLITE3VB_REMOTE(statement, remote::Execute(statement, count, values, rows,
                                                changes, rowid, err, false));
    return ExecutePrepared(statement, count, values, rows, changes, rowid, err,
                           false);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute16(int32_t statement, int32_t count,
                                           const sqlite3vb_value* values,
                                           int64_t* rows, int64_t* changes,
                                           int64_t* rowid, char** err) {
  try {
    SQLITE3VB_REMOTE(statement, remote::Execute(statement, count, values, rows,
                                                changes, rowid, err, true));
    return ExecutePrepared(statement, count, values, rows, changes, rowid, err,
                           true);
  } catch (...) {
    // Only err and the result code are set here; rows, changes and rowid keep whatever the call
    // had written before it threw.
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute_rows(int32_t statement, int32_t rows,
                                              int32_t count,
                                              const sqlite3vb_value* values,
                                              int32_t* done, int64_t* changes,
                                              int64_t* rowid, char** err) {
  try {
    // rows and count are both int32_t, so swapping them would still compile; the local and the
    // remote function both take rows first.
    SQLITE3VB_REMOTE(statement,
                     remote::ExecuteRows(statement, rows, count, values, done,
                                         changes, rowid, err));
    return ExecuteRows(statement, rows, count, values, done, changes, rowid,
                       err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_reset(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    SQLITE3VB_REMOTE(statement, remote::Reset(statement));
    return Reset(statement);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_finalize(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // Closing a local connection also finalizes the statements still prepared on it, so this call
    // serves to give up a single statement while its connection stays open.
    SQLITE3VB_REMOTE(statement, remote::Finalize(statement));
    return Finalize(statement);
  });
}

int64_t SQLITE3VB_CALL sqlite3vb_last_insert_rowid64(int32_t connection) {
  // Unlike sqlite3_last_insert_rowid, this passes the full 64-bit value on. A 0 does not prove a
  // failure, since SQLite also answers 0 before the first insert on a connection.
  return NoThrow(int64_t{0}, [&] {
    SQLITE3VB_REMOTE(connection, remote::LastInsertRowid64(connection));
    return LastInsertRowid64(connection);
  });
}

int64_t SQLITE3VB_CALL sqlite3vb_changes64(int32_t connection) {
  return NoThrow(int64_t{0}, [&] {
    SQLITE3VB_REMOTE(connection, remote::Changes64(connection));
    return Changes64(connection);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_autocommit(int32_t connection) {
  // -1 keeps a failure apart from the two real answers: 1 in autocommit mode, 0 inside a
  // transaction.
  return NoThrow(int32_t{-1}, [&] {
    SQLITE3VB_REMOTE(connection, remote::Autocommit(connection));
    return Autocommit(connection);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_step(int32_t statement, int32_t count,
                                      const sqlite3vb_value* values,
                                      int32_t capacity, sqlite3vb_value* row,
                                      int32_t* columns, int64_t* changes,
                                      char** err) {
  try {
    SQLITE3VB_REMOTE(statement, remote::Step(statement, count, values, capacity,
                                             row, columns, changes, err));
    return Step(statement, count, values, capacity, row, columns, changes, err);
  } catch (...) {
    // Cells already written to row are not cleared, so the caller has to look at the result code
    // before reading them.
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_column_count(int32_t statement) {
  // 0 is a real answer here, for a statement such as a plain INSERT that returns no columns, so
  // failure needs -1.
  return NoThrow(int32_t{-1}, [&] {
    SQLITE3VB_REMOTE(statement, remote::ColumnCount(statement));
    return ColumnCount(statement);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_column_name(int32_t statement, int32_t index,
                                             char** name) {
  return NoThrow(int32_t{SQLITE_NOMEM}, [&] {
    // Cleared before the handle is even looked at, so an exception or an early error return cannot
    // leave a stale pointer that the caller takes for a new string. A null name skips this and is
    // passed on as it is.
    if (name != nullptr) *name = nullptr;
    SQLITE3VB_REMOTE(statement,
                     remote::ColumnText(statement, index, name, false));
    return ColumnName(statement, index, name);
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_column_decltype(int32_t statement,
                                                 int32_t index, char** type) {
  return NoThrow(int32_t{SQLITE_NOMEM}, [&] {
    if (type != nullptr) *type = nullptr;
    // One remote function serves both column texts; true asks for the declared type, false in
    // sqlite3vb_column_name for the name.
    SQLITE3VB_REMOTE(statement,
                     remote::ColumnText(statement, index, type, true));
    return ColumnDecltype(statement, index, type);
  });
}

}  // extern "C"
