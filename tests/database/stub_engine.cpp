// A scripted engine library for the statement and batch tests: it records
// every call, fails on request, and hands back whatever error text a test
// asks for. Built twice: complete, and without number_of_rows_from_last_call.
//
//   a statement containing FAIL         -> error text "failed: <statement>"
//   a statement starting with "error:"  -> error text = the rest, verbatim
//   a statement starting with "nomem:"  -> no table, error text = the rest
//   the statement "nomem"               -> no table, error text left alone
//   a statement containing NEXT-NOMEM   -> as FAIL, and the statement after
//                                          it is answered as "nomem"
//   anything else                       -> success, a table without columns
// Opening a path that contains "nohandle" creates the file but writes
// handle 0.
// sqlite_libversion returns the call log ("<handle>|<statement>" lines) and
// clears it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sqlite3vb.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_log;
bool g_next_nomem = false;

char* Copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}
}  // namespace

STUB_EXPORT int32_t sqlite3_open(const char* path, int32_t* handle) {
  std::FILE* f = std::fopen(path, "ab");
  if (f) std::fclose(f);
  if (f && std::strstr(path, "nohandle")) {
    *handle = 0;
    return 7;
  }
  *handle = f ? 1 : 0;
  return f ? 0 : 14;
}
STUB_EXPORT int32_t sqlite3_close(int32_t) { return 0; }
STUB_EXPORT int32_t sqlite3_last_insert_rowid(int32_t) { return 0; }
STUB_EXPORT int32_t sqlite3_changes(int32_t) { return 0; }

STUB_EXPORT sqlite3vb_table* sqlite_get_table(int32_t handle, const char* sql,
                                              char** err) {
  std::string text = sql;
  g_log += std::to_string(handle) + "|" + text + "\n";
  if (g_next_nomem) {
    g_next_nomem = false;
    return nullptr;
  }
  if (text.find("NEXT-NOMEM") != std::string::npos) g_next_nomem = true;
  if (text == "nomem") return nullptr;
  if (text.rfind("nomem:", 0) == 0) {
    *err = Copy(text.substr(6));
    return nullptr;
  }
  if (text.rfind("error:", 0) == 0) {
    *err = Copy(text.substr(6));
  } else if (text.find("FAIL") != std::string::npos || g_next_nomem) {
    *err = Copy("failed: " + text);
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

STUB_EXPORT char* sqlite_libversion() {
  char* log = Copy(g_log);
  g_log.clear();
  return log;
}

#ifndef STUB_WITHOUT_ROW_COUNT
STUB_EXPORT int32_t number_of_rows_from_last_call() { return 42; }
#endif
