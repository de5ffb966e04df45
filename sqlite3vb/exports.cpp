// The exported functions of sqlite3vb.h: the seven the core was specified
// with (sqlite3_open ... number_of_rows_from_last_call) and the
// prepared-statement extension. Each one hands its work to the file of its
// concern and settles every exception there, so none leaves the library.

#include "connections.h"
#include "handles.h"
#include "library.h"
#include "statements.h"
#include "table_run.h"

namespace {

using namespace sqlite3vb;

// Runs `body` and answers what it returns, or `failed` when it throws.
template <typename R, typename F>
R NoThrow(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

}  // namespace

// From here on the four names that collide with SQLite's are ours.
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes

extern "C" {

int32_t SQLITE3VB_CALL sqlite3_open(const char* path, int32_t* handle) {
  return NoThrow(int32_t{SQLITE_NOMEM}, [&] { return Open(path, handle); });
}

int32_t SQLITE3VB_CALL sqlite3_close(int32_t handle) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] { return Close(handle); });
}

int32_t SQLITE3VB_CALL sqlite3_last_insert_rowid(int32_t handle) {
  return NoThrow(int32_t{0}, [&] { return LastInsertRowid(handle); });
}

int32_t SQLITE3VB_CALL sqlite3_changes(int32_t handle) {
  return NoThrow(int32_t{0}, [&] { return Changes(handle); });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite_get_table(int32_t handle,
                                                 const char* sql, char** err) {
  try {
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
  return RowsFromLastCall();
}

int32_t SQLITE3VB_CALL sqlite3vb_prepare(int32_t connection, const char* sql,
                                         int32_t bytes, int32_t* statement,
                                         char** err) {
  try {
    return Prepare(connection, sql, bytes, statement, err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_parameter_count(int32_t statement) {
  return NoThrow(int32_t{-1}, [&] { return ParameterCount(statement); });
}

char* SQLITE3VB_CALL sqlite3vb_parameter_name(int32_t statement,
                                              int32_t index) {
  return NoThrow(static_cast<char*>(nullptr),
                 [&] { return ParameterName(statement, index); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_null(int32_t statement, int32_t index) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindNull(statement, index); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_int64(int32_t statement, int32_t index,
                                            int64_t value) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindInt64(statement, index, value); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_double(int32_t statement, int32_t index,
                                             double value) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindDouble(statement, index, value); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_text(int32_t statement, int32_t index,
                                           const char* utf8, int32_t bytes) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindText(statement, index, utf8, bytes); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_blob(int32_t statement, int32_t index,
                                           const void* data, int32_t bytes) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindBlob(statement, index, data, bytes); });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_values(int32_t statement, int32_t count,
                                             const sqlite3vb_value* values) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindValues(statement, count, values); });
}

int32_t SQLITE3VB_CALL sqlite3vb_clear_bindings(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return ClearBindings(statement); });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite3vb_run(int32_t statement,
                                              int64_t* changes, char** err) {
  try {
    return RunPrepared(statement, changes, err);
  } catch (...) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute(int32_t statement, int32_t count,
                                         const sqlite3vb_value* values,
                                         int64_t* rows, int64_t* changes,
                                         int64_t* rowid, char** err) {
  try {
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
    return ExecutePrepared(statement, count, values, rows, changes, rowid, err,
                           true);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute_rows(int32_t statement, int32_t rows,
                                              int32_t count,
                                              const sqlite3vb_value* values,
                                              int32_t* done, int64_t* changes,
                                              int64_t* rowid, char** err) {
  try {
    return ExecuteRows(statement, rows, count, values, done, changes, rowid,
                       err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_reset(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] { return Reset(statement); });
}

int32_t SQLITE3VB_CALL sqlite3vb_finalize(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] { return Finalize(statement); });
}

int64_t SQLITE3VB_CALL sqlite3vb_last_insert_rowid64(int32_t connection) {
  return NoThrow(int64_t{0}, [&] { return LastInsertRowid64(connection); });
}

int64_t SQLITE3VB_CALL sqlite3vb_changes64(int32_t connection) {
  return NoThrow(int64_t{0}, [&] { return Changes64(connection); });
}

int32_t SQLITE3VB_CALL sqlite3vb_autocommit(int32_t connection) {
  return NoThrow(int32_t{-1}, [&] { return Autocommit(connection); });
}

}  // extern "C"
