// Running SQL into a result table: a statement's rows appended to a
// TableBuilder cell by cell, the statements of a text one after another,
// and the table and error text a table call answers with.
#ifndef SQLITE3VB_TABLE_RUN_H_
#define SQLITE3VB_TABLE_RUN_H_

#include <stdint.h>
#include <string.h>

#include <bit>
#include <charconv>

#include "library.h"
#include "table_builder.h"

namespace sqlite3vb {

inline constexpr char kColumnCountMismatch[] =
    "SQL statements in the text return different column counts";
inline constexpr char kTooManyRows[] = "too many rows in the result";

// The failure of a run, its message held in the platform allocator's memory
// so that it is handed to the caller as it is: nothing needs allocating
// after the failure but that one copy, and when even the copy cannot be
// made the failure is still known.
class Failure {
 public:
  Failure() = default;
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;
  ~Failure() {
    if (text_ != nullptr) PlatformFree(text_);
  }

  void Set(const char* message) {
    PlatformFree(text_);
    text_ = PlatformCopy(message);  // null when memory runs out
    failed_ = true;
  }
  bool failed() const { return failed_; }

  // The message, now the caller's; null when it could not be allocated.
  char* Release() {
    char* text = text_;
    text_ = nullptr;
    return text;
  }

 private:
  char* text_ = nullptr;
  bool failed_ = false;
};

// What running one SQL text produced.
struct Run {
  TableBuilder table;
  int32_t columns = 0;
  bool has_columns = false;
  int64_t data_rows = 0;
  int64_t changes = 0;
  Failure failure;
};

// True when a double holds the nonzero `value` exactly: its magnitude
// without its trailing zero bits fits the 53-bit significand. Decided on
// the integer alone: a round trip through double compares equal for an
// inexact value where optimized 32-bit x86 code keeps the converted value
// in an 80-bit x87 register and converts that back.
inline bool DoubleHoldsExactly(sqlite3_int64 value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  magnitude >>= std::countr_zero(magnitude);
  return magnitude < (uint64_t{1} << 53);
}

// INTEGER cells: Long when the value fits 32 bits, else Double when the
// double holds it exactly, else its decimal text.
inline bool SetInteger(Run& run, sqlite3vb_cell* cell, sqlite3_int64 value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    cell->type = SQLITE3VB_CELL_LONG;
    cell->size = 0;
    cell->u.integer = value;
    return true;
  }
  if (DoubleHoldsExactly(value)) {
    cell->type = SQLITE3VB_CELL_DOUBLE;
    cell->size = 0;
    cell->u.real = static_cast<double>(value);
    return true;
  }
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return run.table.SetPayload(cell, SQLITE3VB_CELL_TEXT, text,
                              static_cast<size_t>(result.ptr - text));
}

// Appends the current row of `stmt` (`columns` cells); false with the run's
// failure set when memory runs out.
// Inline in RunStatement's row loop, which it runs once per row.
[[gnu::always_inline]] inline bool AppendRow(Run& run, sqlite3* db,
                                             sqlite3_stmt* stmt, int columns) {
  if (run.data_rows >= INT32_MAX - 1) {
    run.failure.Set(kTooManyRows);
    return false;
  }
  const size_t row_start = run.table.cell_count();
  sqlite3vb_cell* cells = run.table.AppendCells(static_cast<size_t>(columns));
  if (cells == nullptr) {
    run.failure.Set(kOutOfMemory);
    return false;
  }
  for (int i = 0; i < columns; ++i) {
    sqlite3vb_cell* cell = cells + i;
    bool ok = true;
    // One look-up of the column serves its kind and its value: each
    // sqlite3_column_* call looks the column up again and settles a failed
    // allocation afterwards. The value is read at once, under the
    // connection's mutex, which is all the protection it needs here (SQLite
    // has no mutex of its own on our connections).
    sqlite3_value* value = sqlite3_column_value(stmt, i);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        ok = SetInteger(run, cell, sqlite3_value_int64(value));
        break;
      case SQLITE_FLOAT:
        cell->type = SQLITE3VB_CELL_DOUBLE;
        cell->size = 0;
        cell->u.real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        // No text means memory ran out (or an empty text without one):
        // sqlite3_column_text tries again and records a failed allocation
        // as the connection's error.
        if (text == nullptr) text = sqlite3_column_text(stmt, i);
        const int size = sqlite3_value_bytes(value);
        ok = (text != nullptr || sqlite3_errcode(db) != SQLITE_NOMEM) &&
             run.table.SetPayload(cell, SQLITE3VB_CELL_TEXT, text,
                                  static_cast<size_t>(size));
        break;
      }
      case SQLITE_BLOB: {
        // A zero-length BLOB comes back as a null pointer: still a BLOB.
        const void* blob = sqlite3_column_blob(stmt, i);
        const int size = sqlite3_column_bytes(stmt, i);
        ok = (blob != nullptr || size == 0) &&
             run.table.SetPayload(cell, SQLITE3VB_CELL_BLOB, blob,
                                  static_cast<size_t>(size));
        break;
      }
      default:
        cell->type = SQLITE3VB_CELL_NULL;
        cell->size = 0;
        cell->u.integer = 0;
        break;
    }
    if (!ok) {
      run.table.Truncate(row_start);
      run.failure.Set(kOutOfMemory);
      return false;
    }
  }
  ++run.data_rows;
  return true;
}

// Row 0: the column names of the first statement that has columns; false
// (and no cells) when memory runs out.
inline bool AppendNames(Run& run, sqlite3_stmt* stmt, int columns) {
  sqlite3vb_cell* cells = run.table.AppendCells(static_cast<size_t>(columns));
  if (cells == nullptr) return false;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    if (name == nullptr || !run.table.SetPayload(cells + i, SQLITE3VB_CELL_TEXT,
                                                 name, strlen(name))) {
      run.table.Truncate(0);
      return false;
    }
  }
  return true;
}

// Runs one statement to completion, appending its rows. False with the run's
// failure set on failure. Whatever the result needs apart from the rows (the
// block itself, the header row) is allocated before the first step, so once
// the statement has taken effect its result can always be handed over.
// Inline in its two callers: it runs once per statement of every call.
[[gnu::always_inline]] inline bool RunStatement(Run& run, sqlite3* db,
                                                sqlite3_stmt* stmt) {
  const int columns = sqlite3_column_count(stmt);
  if (columns > 0) {
    if (!run.has_columns) {
      if (!AppendNames(run, stmt, columns)) {
        // A partial header row would mislabel the table: drop the columns.
        run.failure.Set(kOutOfMemory);
        return false;
      }
      run.has_columns = true;
      run.columns = columns;
    } else if (columns != run.columns) {
      run.failure.Set(kColumnCountMismatch);
      return false;
    }
  }
  if (!run.table.ReserveFinish()) {
    run.failure.Set(kOutOfMemory);
    return false;
  }
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      if (columns > 0 && !AppendRow(run, db, stmt, columns)) return false;
      continue;
    }
    if (rc != SQLITE_DONE) {
      run.failure.Set(sqlite3_errmsg(db));
      return false;
    }
    break;
  }
  // sqlite3_changes64 keeps the count of the last INSERT/UPDATE/DELETE, even
  // across later DDL or BEGIN; count it only for a statement that changed
  // rows itself.
  if (sqlite3_total_changes64(db) != total_before) {
    run.changes += sqlite3_changes64(db);
  }
  return true;
}

// Runs every statement of `sql` in order, stopping at the first failure.
// Inline in GetTable, which runs it once per call.
inline void RunText(Run& run, sqlite3* db, const char* sql) {
  const char* tail = sql;
  while (*tail != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &stmt, &next) != SQLITE_OK) {
      run.failure.Set(sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
      return;
    }
    tail = next;
    if (stmt == nullptr) continue;  // only whitespace or a comment
    const bool ok = RunStatement(run, db, stmt);
    sqlite3_finalize(stmt);
    if (!ok) return;
  }
}

// The error protocol of sqlite_get_table: on failure *err becomes a new text
// (the caller's old one is the caller's to free); on success a non-empty
// *err is overwritten in place with the empty text. False when the new text
// cannot be allocated.
bool ReplaceError(char** err, const char* message);
inline void ClearError(char** err) {
  if (err != nullptr && *err != nullptr) (*err)[0] = '\0';
}

// The answer of a table call whose handle names nothing: an empty table (no
// rows beyond the header, no columns), with `message` in *err; null when
// memory runs out.
sqlite3vb_table* EmptyTableWithError(char** err, const char* message);

// The table a run built: its header row and its data rows, or the header
// row alone when the run returned no columns; null when memory runs out.
inline sqlite3vb_table* FinishTable(Run& run) {
  return run.table.Finish(
      static_cast<int32_t>(run.has_columns ? run.data_rows + 1 : 1),
      run.columns);
}

// The answer of a run that failed, or whose rows could not be handed over:
// `table` with the failure's message in *err. A null table says so when
// even the message cannot be allocated: then the caller's text stays.
sqlite3vb_table* WithFailure(Run& run, sqlite3vb_table* table, char** err);

}  // namespace sqlite3vb

#endif  // SQLITE3VB_TABLE_RUN_H_
