// What every file of the engine library shares: the ABI header, SQLite's own
// header, the platform allocator and the messages the library answers with.
//
// SQLite is compiled with its sqlite3_open, sqlite3_close,
// sqlite3_last_insert_rowid and sqlite3_changes renamed (compile definitions
// that these files receive too), because this library exports those names
// with its own signatures. The ABI header is therefore read with the renames
// suspended; everywhere else the four names mean SQLite's, and only
// exports.cpp, which withdraws the renames, defines ours. Nothing in the
// library calls an exported name.
#ifndef SQLITE3VB_LIBRARY_H_
#define SQLITE3VB_LIBRARY_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#endif

#pragma push_macro("sqlite3_open")
#pragma push_macro("sqlite3_close")
#pragma push_macro("sqlite3_last_insert_rowid")
#pragma push_macro("sqlite3_changes")
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
#include "sqlite3vb.h"
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
#pragma pop_macro("sqlite3_changes")
#pragma pop_macro("sqlite3_last_insert_rowid")
#pragma pop_macro("sqlite3_close")
#pragma pop_macro("sqlite3_open")

#include "sqlite3.h"

namespace sqlite3vb {

static_assert(sizeof(sqlite3vb_cell) == 16, "cell layout is part of the ABI");
static_assert(sizeof(sqlite3vb_table) == 24,
              "header layout is part of the ABI");
static_assert(sizeof(sqlite3vb_table) % alignof(sqlite3vb_cell) == 0,
              "cells follow the header without padding");

inline constexpr char kOutOfMemory[] = "out of memory";
inline constexpr char kBadHandle[] =
    "no open database connection for this handle";
inline constexpr char kBadStatement[] = "no prepared statement for this handle";

// The platform allocator: what the caller frees returned memory with.
#ifdef _WIN32
inline void* PlatformAlloc(size_t n) { return CoTaskMemAlloc(n); }
inline void* PlatformRealloc(void* p, size_t n) {
  return CoTaskMemRealloc(p, n);
}
inline void PlatformFree(void* p) { CoTaskMemFree(p); }
#else
inline void* PlatformAlloc(size_t n) { return malloc(n); }
inline void* PlatformRealloc(void* p, size_t n) { return realloc(p, n); }
inline void PlatformFree(void* p) { free(p); }
#endif

// A new zero-terminated copy of `text` from the platform allocator, or null.
inline char* PlatformCopy(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(PlatformAlloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

// Writes a new copy of `message` into *err (null when it cannot be
// allocated) and returns `rc`.
inline int32_t Fail(char** err, int32_t rc, const char* message) {
  if (err != nullptr) *err = PlatformCopy(message);
  return rc;
}

// `n` clamped to the 32-bit range.
inline int32_t Saturate(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace sqlite3vb

#endif  // SQLITE3VB_LIBRARY_H_
