// The binary interface of the stand-in engine library (libSQLite3VB.so,
// SQLite3VB.dll): seven C functions over SQLite 3.
//
// Callers bind these functions by name at run time; this header gives their
// signatures and the layout of the result table so both sides agree on it.
// Nothing of SQLite's own API is exported by the library.
//
// Text is UTF-8, zero-terminated, in both directions.
//
// Memory returned by the library (a result table, a replaced error text, the
// version text) comes from the platform allocator: malloc() on POSIX,
// CoTaskMemAlloc() on Windows. The caller frees it with free() or
// CoTaskMemFree(); the library offers no free function.
#ifndef SQLITE3VB_SQLITE3VB_H_
#define SQLITE3VB_SQLITE3VB_H_

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SQLITE3VB_CALL __stdcall
#else
#define SQLITE3VB_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of a result cell.
enum {
  SQLITE3VB_CELL_NULL = 0,    // SQL NULL
  SQLITE3VB_CELL_LONG = 1,    // INTEGER that fits 32 bits: u.integer
  SQLITE3VB_CELL_DOUBLE = 2,  // REAL, or an INTEGER held exactly by a double
  SQLITE3VB_CELL_TEXT = 3,    // TEXT (and INTEGER too large for either)
  SQLITE3VB_CELL_BLOB = 4     // BLOB
};

// One cell: 16 bytes. For TEXT and BLOB the payload lives inside the same
// table block at byte offset u.offset from the block's start; `size` is its
// length in bytes (TEXT payloads are also zero-terminated, not counted).
typedef struct sqlite3vb_cell {
  int32_t type;
  uint32_t size;
  union {
    int64_t integer;
    double real;
    uint64_t offset;
  } u;
} sqlite3vb_cell;

#define SQLITE3VB_TABLE_MAGIC 0x54425651u /* "QVBT" little-endian */

// A result table: one contiguous block. `rows` counts row 0 (the column
// names, always TEXT cells) plus the data rows, so it is at least 1.
// `columns` may be 0. The rows * columns cells follow the header in
// row-major order: cell (r, c) is cells[r * columns + c].
typedef struct sqlite3vb_table {
  uint32_t magic;
  int32_t rows;
  int32_t columns;
  uint32_t reserved;
  uint64_t bytes;  // size of the whole block
} sqlite3vb_table;

static inline const sqlite3vb_cell* sqlite3vb_cells(
    const sqlite3vb_table* table) {
#ifdef __cplusplus
  return reinterpret_cast<const sqlite3vb_cell*>(table + 1);
#else
  return (const sqlite3vb_cell*)(table + 1);
#endif
}

// Opens (creating when absent) the database file at `path` and writes a new
// nonzero connection handle into *handle. On failure writes 0. Returns
// SQLite's result code (0 on success). Handles are never reused within a
// process.
int32_t SQLITE3VB_CALL sqlite3_open(const char* path, int32_t* handle);

// Closes the connection. An unknown, closed or 0 handle is ignored and
// returns SQLITE_MISUSE (21).
int32_t SQLITE3VB_CALL sqlite3_close(int32_t handle);

// The rowid of the most recent successful INSERT on the connection, when it
// fits 32 bits; 0 for an unknown handle or a rowid out of range.
int32_t SQLITE3VB_CALL sqlite3_last_insert_rowid(int32_t handle);

// Rows changed by the most recent INSERT, UPDATE or DELETE on the connection
// (saturated at INT32_MAX); 0 for an unknown handle.
int32_t SQLITE3VB_CALL sqlite3_changes(int32_t handle);

// Runs every statement of `sql` on the connection and returns the rows as a
// new table. Columns come from the first statement that has any; rows of
// later statements with the same column count are appended.
//
// `*err` is a zero-terminated text owned by the caller (or NULL). On failure
// the library replaces *err with a new non-blank message (SQLite's own) that
// the caller frees, and leaves the caller's old text alone; the rows read
// before the failure are still returned. On success, a non-empty *err is
// overwritten in place with the empty text. A 0, closed or unknown handle is
// a failure with a message, never a crash. Returns NULL only when memory
// runs out: NULL is always a failure, whatever *err holds. *err then holds
// the failure's message (a new text, as above) when that could be
// allocated, else it is left as it was.
//
// Everything a result needs apart from its data rows (the block, the header
// row) is allocated before a statement is stepped, so a statement that took
// effect, COMMIT included, is never reported as failed for want of memory;
// only a result whose rows cannot all be held is.
sqlite3vb_table* SQLITE3VB_CALL sqlite_get_table(int32_t handle,
                                                 const char* sql, char** err);

// A new copy of SQLite's version text, e.g. "3.53.2".
char* SQLITE3VB_CALL sqlite_libversion(void);

// For the calling thread's most recent sqlite_get_table call: the number of
// data rows when the text returned columns, else the rows changed directly
// by its INSERT, UPDATE and DELETE statements. Kept per thread without any
// allocation, so a thread's first call never fails for want of memory.
int32_t SQLITE3VB_CALL number_of_rows_from_last_call(void);

#ifdef __cplusplus
}
#endif

#endif  // SQLITE3VB_SQLITE3VB_H_
