// An engine library that treats the error text passed to sqlite_get_table
// as another engine might: it succeeds and
//   "keep"        leaves the text as it was passed;
//   "inplace:X"   writes X over the text passed, in place (X no longer).
// The other functions do nothing.
#include <cstdlib>
#include <cstring>

#include "sqlite3vb.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int32_t sqlite3_open(const char*, int32_t* handle) {
  *handle = 1;
  return 0;
}
STUB_EXPORT int32_t sqlite3_close(int32_t) { return 0; }
STUB_EXPORT int32_t sqlite3_last_insert_rowid(int32_t) { return 0; }
STUB_EXPORT int32_t sqlite3_changes(int32_t) { return 0; }
STUB_EXPORT int32_t number_of_rows_from_last_call() { return 0; }
STUB_EXPORT char* sqlite_libversion() {
  char* text = static_cast<char*>(std::malloc(1));
  text[0] = '\0';
  return text;
}

STUB_EXPORT sqlite3vb_table* sqlite_get_table(int32_t, const char* sql,
                                              char** err) {
  if (std::strncmp(sql, "inplace:", 8) == 0 && err != nullptr &&
      *err != nullptr && std::strlen(sql + 8) <= std::strlen(*err)) {
    std::strcpy(*err, sql + 8);
  }
  auto* table =
      static_cast<sqlite3vb_table*>(std::malloc(sizeof(sqlite3vb_table)));
  table->magic = SQLITE3VB_TABLE_MAGIC;
  table->rows = 1;
  table->columns = 0;
  table->reserved = 0;
  table->bytes = sizeof(sqlite3vb_table);
  return table;
}
