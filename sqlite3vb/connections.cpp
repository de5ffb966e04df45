#include "connections.h"

#include "handles.h"
#include "remote/backend.h"
#include "table_run.h"

namespace sqlite3vb {

namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

sqlite3vb_table* GetTable(int32_t handle, const char* sql, char** err) {
  SetRowsFromLastCall(0);
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return EmptyTableWithError(err, kBadHandle);
  Held held(connection);

  Run run;
  // The automation runtime passes an empty String as a null pointer.
  RunText(run, connection->db, sql == nullptr ? "" : sql);
  held.Release();

  SetRowsFromLastCall(Saturate(run.has_columns ? run.data_rows : run.changes));
  sqlite3vb_table* table = FinishTable(run);
  if (!run.failure.failed() && table != nullptr) {
    ClearError(err);
    return table;
  }
  return WithFailure(run, table, err);
}

int32_t Open(const char* path, int32_t* handle) {
  if (handle == nullptr) return SQLITE_MISUSE;
  *handle = 0;
  if (path == nullptr) return SQLITE_MISUSE;
  sqlite3* db = nullptr;
  // URI file names stay off: a path is a path. Each connection has its own
  // mutex here, so SQLite's is not needed.
  const int rc = sqlite3_open_v2(
      path, &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  // A cluster descriptor opens a remote connection (negative handles).
  if (remote::IsDescriptor(db)) {
    sqlite3_close_v2(db);
    return remote::Open(path, handle);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  const int32_t added = AddConnection(db, handle);
  if (added != SQLITE_OK) sqlite3_close_v2(db);
  return added;
}

int32_t Close(int32_t handle) {
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return SQLITE_MISUSE;
  Held held(connection);
  // The statements prepared on the connection go with it, so it closes at
  // once and none of them can reach a closed connection; the statements
  // sqlite_get_table prepares are finalized before its call returns.
  for (Statement* statement : connection->statements) {
    sqlite3_finalize(statement->stmt);
    statement->stmt = nullptr;
    statement->ReleaseTexts();
  }
  const int rc = sqlite3_close_v2(connection->db);
  // Nothing from here on allocates: the slots go back to the free lists.
  RemoveConnection(connection, handle);
  return rc;
}

int32_t LastInsertRowid(int32_t handle) {
  return WithConnection(handle, 0, [](Connection& c) {
    // SQLite's, renamed for the build (see library.h).
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(c.db);
    return rowid >= INT32_MIN && rowid <= INT32_MAX
               ? static_cast<int32_t>(rowid)
               : 0;
  });
}

int32_t Changes(int32_t handle) {
  return WithConnection(handle, 0, [](Connection& c) {
    return Saturate(sqlite3_changes64(c.db));
  });
}

int64_t LastInsertRowid64(int32_t handle) {
  return WithConnection(handle, int64_t{0}, [](Connection& c) {
    return static_cast<int64_t>(sqlite3_last_insert_rowid(c.db));
  });
}

int64_t Changes64(int32_t handle) {
  return WithConnection(handle, int64_t{0}, [](Connection& c) {
    return static_cast<int64_t>(sqlite3_changes64(c.db));
  });
}

int32_t Autocommit(int32_t handle) {
  return WithConnection(handle, int32_t{-1}, [](Connection& c) {
    return sqlite3_get_autocommit(c.db) != 0 ? 1 : 0;
  });
}

}  // namespace sqlite3vb
