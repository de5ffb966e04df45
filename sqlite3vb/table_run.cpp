#include "table_run.h"

namespace sqlite3vb {

bool ReplaceError(char** err, const char* message) {
  if (err == nullptr) return true;
  char* copy = PlatformCopy(message);
  if (copy == nullptr) return false;
  *err = copy;
  return true;
}

namespace {

// A table with no rows beyond the header and no columns; null when memory
// runs out.
sqlite3vb_table* EmptyTable() {
  TableBuilder builder;
  return builder.Finish(1, 0);
}

}  // namespace

sqlite3vb_table* EmptyTableWithError(char** err, const char* message) {
  sqlite3vb_table* table = EmptyTable();
  if (table == nullptr) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
  if (!ReplaceError(err, message)) {
    PlatformFree(table);
    return nullptr;
  }
  return table;
}

sqlite3vb_table* WithFailure(Run& run, sqlite3vb_table* table, char** err) {
  char* message = run.failure.Release();
  if (message == nullptr) message = PlatformCopy(kOutOfMemory);
  if (message == nullptr) {
    PlatformFree(table);
    return nullptr;
  }
  if (err != nullptr) {
    *err = message;
  } else {
    PlatformFree(message);
  }
  return table;
}

}  // namespace sqlite3vb
