// The binary interface of the stand-in engine library (libSQLite3VB.so,
// SQLite3VB.dll): seven C functions over SQLite 3, and the prepared-statement
// extension (sqlite3vb_*) at the end.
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

// ---------------------------------------------------------------------------
// Prepared statements: extension functions under names of our own. A caller
// that does not use them never binds them, so a library without them still
// serves the seven functions above.
//
// Statement handles come from the same handle table as connection handles
// (nonzero, never reused, never equal to a connection's handle). A 0,
// finalized, stale or foreign handle (a connection's, or one never handed
// out) is refused with SQLITE_MISUSE (21) or an error text, never a crash.
// Closing a connection finalizes every statement prepared on it; their
// handles are stale from then on.
//
// Texts passed in carry explicit byte lengths, so NUL characters inside a
// bound text survive.

// Results of sqlite3vb_prepare besides SQLite's own codes.
enum {
  SQLITE3VB_NO_STATEMENT = -1,    // the text holds no statement
  SQLITE3VB_MORE_STATEMENTS = -2  // the text holds a second statement
};

// Compiles the one statement in the `bytes` bytes of UTF-8 at `sql` on the
// connection and writes its new handle into *statement (0 on failure).
// Returns 0 on success; SQLite's code when compiling fails (with *err
// receiving SQLite's message as a new text), SQLITE3VB_NO_STATEMENT or
// SQLITE3VB_MORE_STATEMENTS when the text holds none or more than one
// (*err then receives a new text saying so), SQLITE_MISUSE for an unknown
// connection. *err is written only on failure, with null when even the
// message cannot be allocated. `err` may be null.
int32_t SQLITE3VB_CALL sqlite3vb_prepare(int32_t connection, const char* sql,
                                         int32_t bytes, int32_t* statement,
                                         char** err);

// The number of parameters of the statement (the largest index); -1 for an
// unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_parameter_count(int32_t statement);

// The name of parameter `index` (1-based) with its prefix (":a", "@a",
// "$a", "?2") as a new text, or null for a nameless "?" parameter, an index
// out of range or an unknown handle.
char* SQLITE3VB_CALL sqlite3vb_parameter_name(int32_t statement, int32_t index);

// Bind a value to parameter `index` (1-based). Return 0, SQLITE_RANGE (25)
// for an index out of range, SQLITE_NOMEM, or SQLITE_MISUSE for an unknown
// handle. Texts and blobs are copied.
int32_t SQLITE3VB_CALL sqlite3vb_bind_null(int32_t statement, int32_t index);
int32_t SQLITE3VB_CALL sqlite3vb_bind_int64(int32_t statement, int32_t index,
                                            int64_t value);
int32_t SQLITE3VB_CALL sqlite3vb_bind_double(int32_t statement, int32_t index,
                                             double value);
int32_t SQLITE3VB_CALL sqlite3vb_bind_text(int32_t statement, int32_t index,
                                           const char* utf8, int32_t bytes);
int32_t SQLITE3VB_CALL sqlite3vb_bind_blob(int32_t statement, int32_t index,
                                           const void* data, int32_t bytes);

// One value for sqlite3vb_bind_values: 16 bytes. `type` is one of the cell
// kinds: NULL, LONG (any 64-bit INTEGER in u.integer), DOUBLE (u.real),
// TEXT or BLOB (`size` bytes at u.data; a text need not be zero-terminated
// and may hold NUL bytes).
typedef struct sqlite3vb_value {
  int32_t type;
  uint32_t size;
  union {
    int64_t integer;
    double real;
    const void* data;
  } u;
} sqlite3vb_value;

// Binds values[0..count-1] to parameters 1..count in one call (texts and
// blobs copied). Returns 0; SQLITE_RANGE when count exceeds the parameters,
// SQLITE_MISMATCH (20) for an unknown type, SQLITE_NOMEM, or SQLITE_MISUSE
// for an unknown handle. On failure the parameters before the failing one
// keep their new values.
int32_t SQLITE3VB_CALL sqlite3vb_bind_values(int32_t statement, int32_t count,
                                             const sqlite3vb_value* values);

// Sets every parameter to NULL. Returns 0 or SQLITE_MISUSE.
int32_t SQLITE3VB_CALL sqlite3vb_clear_bindings(int32_t statement);

// Runs the statement to completion with its bound values and returns its
// rows as a table block laid out as sqlite_get_table's (row 0 = column
// names, also when no row comes back). The statement is reset afterwards,
// its bound values kept. *changes (when not null) receives the rows the
// statement changed itself (0 for one that changed none). On failure *err
// receives a new text (SQLite's message, or one about the handle) and the
// rows read before the failure are still returned; on success *err is left
// alone. Returns null only when memory runs out (then *err holds a new
// "out of memory" text when that could be allocated, else null). `err`
// must not be null.
sqlite3vb_table* SQLITE3VB_CALL sqlite3vb_run(int32_t statement,
                                              int64_t* changes, char** err);

// Binds values[0..count-1] as sqlite3vb_bind_values does (count 0: the
// values bound before stay), then runs the statement as sqlite3vb_run
// does, keeping no rows: one call per row of a bulk load. *rows (when not
// null) receives the number of rows it returned, *changes the rows it
// changed, *rowid the connection's last inserted rowid afterwards. Returns
// 0 or SQLite's code (a refused value's too), with *err then a new text
// (null when it cannot be allocated); SQLITE_MISUSE for an unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_execute(int32_t statement, int32_t count,
                                         const sqlite3vb_value* values,
                                         int64_t* rows, int64_t* changes,
                                         int64_t* rowid, char** err);

// Value kinds that only sqlite3vb_execute16 takes, besides the kinds of
// sqlite3vb_value above.
enum {
  // UTF-16 text: `size` code units (not bytes) at u.data, in the machine's
  // byte order, NUL units included; a surrogate without its partner is
  // stored as U+FFFD.
  SQLITE3VB_VALUE_TEXT16 = 16,
  // No value: the parameter keeps the value bound before.
  SQLITE3VB_VALUE_KEEP = 17
};

// sqlite3vb_execute, whose values may also be SQLITE3VB_VALUE_TEXT16 (the
// library keeps the text's UTF-8 with the statement, so SQLite binds it
// without a copy of its own) and SQLITE3VB_VALUE_KEEP (the parameter is
// not bound again): a caller that knows which values changed since the
// last run sends only those. Returns and writes as sqlite3vb_execute does.
int32_t SQLITE3VB_CALL sqlite3vb_execute16(int32_t statement, int32_t count,
                                           const sqlite3vb_value* values,
                                           int64_t* rows, int64_t* changes,
                                           int64_t* rowid, char** err);

// Runs the statement once per row, `rows` rows of `count` values each
// (row r binds values[r * count .. r * count + count - 1] as
// sqlite3vb_bind_values does), keeping no result rows, under one lock of
// the connection: the bulk load's call. Stops at the first failing row.
// *done (when not null) receives the rows that ran, so on failure the
// index of the failing row; *changes the rows changed in all, *rowid the
// connection's last inserted rowid afterwards. Returns 0 or SQLite's code,
// with *err then a new text (null when it cannot be allocated);
// SQLITE_MISUSE for an unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_execute_rows(int32_t statement, int32_t rows,
                                              int32_t count,
                                              const sqlite3vb_value* values,
                                              int32_t* done, int64_t* changes,
                                              int64_t* rowid, char** err);

// Resets the statement (bound values kept). Returns 0 or SQLITE_MISUSE.
int32_t SQLITE3VB_CALL sqlite3vb_reset(int32_t statement);

// Finalizes the statement; its handle is stale from then on. Returns 0, or
// SQLITE_MISUSE for a handle that names no statement (finalizing twice
// included).
int32_t SQLITE3VB_CALL sqlite3vb_finalize(int32_t statement);

// The connection's most recent inserted rowid and the rows changed by its
// most recent INSERT, UPDATE or DELETE, in 64 bits; 0 for an unknown
// handle.
int64_t SQLITE3VB_CALL sqlite3vb_last_insert_rowid64(int32_t connection);
int64_t SQLITE3VB_CALL sqlite3vb_changes64(int32_t connection);

// 1 when the connection is outside any transaction, 0 inside one, -1 for
// an unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_autocommit(int32_t connection);

// ---------------------------------------------------------------------------
// The reader: a statement's rows one at a time, and its columns.

// Moves the statement to its next row. On the call that starts a run (the
// first after prepare, a reset, the end or a failure) `values[0..count-1]`
// are bound first as sqlite3vb_execute16 binds them (count 0: the values
// bound before stay); later calls' values are ignored. Returns SQLITE_ROW (100)
// with row[0..] receiving the row's first min(capacity, columns) values as
// sqlite3vb_value kinds (LONG holds any 64-bit INTEGER; a TEXT's `size`
// bytes are also zero-terminated) and *columns the statement's column
// count; TEXT and BLOB payloads point into the statement's own copies,
// valid until its next step, reset or finalize, whatever else runs on the
// connection meanwhile. Returns SQLITE_DONE (101) after the last row, with
// *changes (when not null) the rows the run changed itself (0 for one that
// changed none), or SQLite's code (a refused value's too) with *err a new
// text (null when it cannot be allocated); either way the statement is
// reset at once (bound values kept), so it holds no lock on the file
// afterwards. SQLITE_MISUSE for an unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_step(int32_t statement, int32_t count,
                                      const sqlite3vb_value* values,
                                      int32_t capacity, sqlite3vb_value* row,
                                      int32_t* columns, int64_t* changes,
                                      char** err);

// The number of columns of the statement's rows (0 for one that returns
// none); -1 for an unknown handle.
int32_t SQLITE3VB_CALL sqlite3vb_column_count(int32_t statement);

// The name of column `index` (0-based) into *name as a new text. Returns 0,
// SQLITE_RANGE (25) for an index out of range, SQLITE_NOMEM, or
// SQLITE_MISUSE for an unknown handle; *name is null unless 0 is returned.
int32_t SQLITE3VB_CALL sqlite3vb_column_name(int32_t statement, int32_t index,
                                             char** name);

// The declared type of column `index` (0-based) as written in its table's
// definition ("DATETIME", "VARCHAR(20)") into *type as a new text, or null
// for a column that has none (an expression). Returns as
// sqlite3vb_column_name does.
int32_t SQLITE3VB_CALL sqlite3vb_column_decltype(int32_t statement,
                                                 int32_t index, char** type);

#ifdef __cplusplus
}
#endif

#endif  // SQLITE3VB_SQLITE3VB_H_
