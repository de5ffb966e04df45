/*
 * Forwards each prepared-statement operation to the engine library through a function bound by
 * name, and turns the C results into the program's own types. Sizes go through Length, and message
 * texts through TakeMessage, which also frees them. A statement's handle comes from
 * statement_prepare and is what the bind, run, execute and finalize calls take. A failure the
 * library explains is returned with its text in ErrStr; one it leaves unexplained is raised as out
 * of memory where a message was expected.
 */
#include "quintera/engine/prepared_statements.h"

#include <climits>
#include <cstdint>

#include "quintera/common/platform_errors.h"
#include "quintera/engine/engine_binding.h"
#include "quintera/platform/engine_text.h"
#include "sqlite3vb.h"

namespace quintera {

using engine_binding::BindAs;
using engine_binding::EngineMemory;

namespace {

// The library's message for a failed call: a new text it allocated, now
// ours; "" when it gave none.
String TakeMessage(char* message) {
  // Owned before the conversion, so the library's memory is freed even when FromEngineText throws.
  EngineMemory owned{message};
  return platform::FromEngineText(message);
}

int32_t Length(size_t n) {
  // The library takes 32-bit counts: 2147483647 passes, while 2147483648 would wrap to a negative
  // count and raises overflow instead.
  if (n > INT32_MAX) RaisePlatformError(PlatformError::kOverflow);
  return static_cast<int32_t>(n);
}

// The error text an execute call leaves: the engine's message, taken over,
// or the empty text when there is none. A failure without a message is a
// failed allocation.
String ExecuteMessage(int32_t rc, char* message) {
  // The message is looked at before the code, so a text that comes with code 0 is still taken over
  // and freed.
  if (message != nullptr) return TakeMessage(message);
  if (rc != 0) RaisePlatformError(PlatformError::kOutOfMemory);
  return String();
}

}  // namespace

int32_t prepared_statements::statement_prepare(Long DB_Handle,
                                               std::string_view sql,
                                               Long& Statement,
                                               String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_prepare)>(engine_binding::kPrepare);
  char* message = nullptr;
  int32_t handle = 0;
  const int32_t rc =
      fn(DB_Handle, sql.data(), Length(sql.size()), &handle, &message);
  // Set before the code is examined, so once the library has returned, the caller's handle is the
  // new one even if the lines below raise.
  Statement = handle;
  if (rc != 0) {
    if (message == nullptr) RaisePlatformError(PlatformError::kOutOfMemory);
    ErrStr = TakeMessage(message);
  } else {
    // On success a text is of no use to the caller, but the memory would still be ours to free.
    platform::FreeEngineMemory(message);
    ErrStr.clear();
  }
  return rc;
}

Long prepared_statements::statement_parameter_count(Long Statement) {
  return BindAs<decltype(::sqlite3vb_parameter_count)>(
      engine_binding::kParameterCount)(Statement);
}

String prepared_statements::statement_parameter_name(Long Statement,
                                                     Long Index) {
  EngineMemory name(BindAs<decltype(::sqlite3vb_parameter_name)>(
      engine_binding::kParameterName)(Statement, Index));
  return platform::FromEngineText(name.get());
}

int32_t prepared_statements::statement_bind_values(
    Long Statement, std::span<const sqlite3vb_value> Values) {
  return BindAs<decltype(::sqlite3vb_bind_values)>(engine_binding::kBindValues)(
      Statement, Length(Values.size()), Values.data());
}

int32_t prepared_statements::statement_clear_bindings(Long Statement) {
  return BindAs<decltype(::sqlite3vb_clear_bindings)>(
      engine_binding::kClearBindings)(Statement);
}

EngineTable prepared_statements::statement_run(Long Statement, int64_t& Changes,
                                               String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_run)>(engine_binding::kRun);
  char* message = nullptr;
  int64_t changes = 0;
  // Wrapped at once, so the table is freed if a raise or the conversion of the message leaves this
  // function early.
  EngineTable table(fn(Statement, &changes, &message));
  Changes = changes;
  // This call returns no code, so the outcome is read from the message and the table together: no
  // message with a table is success, no message without one is a failed allocation.
  if (message == nullptr) {
    if (!table.HasTable()) RaisePlatformError(PlatformError::kOutOfMemory);
    ErrStr.clear();
  } else {
    ErrStr = TakeMessage(message);
  }
  return table;
}

int32_t prepared_statements::statement_execute16(
    Long Statement, std::span<const sqlite3vb_value> Values, int64_t& Rows,
    int64_t& Changes, int64_t& RowId, String& ErrStr) {
  auto* fn =
      BindAs<decltype(::sqlite3vb_execute16)>(engine_binding::kExecute16);
  char* message = nullptr;
  const int32_t rc = fn(Statement, Length(Values.size()), Values.data(), &Rows,
                        &Changes, &RowId, &message);
  // The plain success clears ErrStr in place; ExecuteMessage would give the same empty text, but
  // as a new String to assign.
  if (rc == 0 && message == nullptr) {
    ErrStr.clear();
  } else {
    ErrStr = ExecuteMessage(rc, message);
  }
  return rc;
}

int32_t prepared_statements::statement_execute_rows(
    Long Statement, Long Rows, Long Count,
    std::span<const sqlite3vb_value> Values, Long& Done, int64_t& Changes,
    int64_t& RowId, String& ErrStr) {
  auto* fn =
      BindAs<decltype(::sqlite3vb_execute_rows)>(engine_binding::kExecuteRows);
  char* message = nullptr;
  int32_t done = 0;
  int64_t changes = 0;
  int64_t rowid = 0;
  // Negative counts are refused first, since the casts would make them huge. Dividing avoids a
  // product Rows * Count that could overflow: with 10 values and Count 3, 10 / 3 is 3, so 3 rows
  // pass and 4 raise. Count 0 skips the division, and then any Rows from 0 up passes.
  if (Rows < 0 || Count < 0 ||
      (Count > 0 && Values.size() / static_cast<size_t>(Count) <
                        static_cast<size_t>(Rows))) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  const int32_t rc = fn(Statement, Rows, Count, Values.data(), &done, &changes,
                        &rowid, &message);
  // Copied out before ExecuteMessage, which can raise, so the caller learns how far the rows got
  // in that case too.
  Done = done;
  Changes = changes;
  RowId = rowid;
  ErrStr = ExecuteMessage(rc, message);
  return rc;
}

int32_t prepared_statements::statement_finalize(Long Statement) {
  return BindAs<decltype(::sqlite3vb_finalize)>(engine_binding::kFinalize)(
      Statement);
}

// SQLite's rowids are 64-bit, hence int64_t here where sqlite::sqlite_last_insert_rowid gives a
// Long.
int64_t prepared_statements::last_insert_rowid64(Long DB_Handle) {
  return BindAs<decltype(::sqlite3vb_last_insert_rowid64)>(
      engine_binding::kLastInsertRowid64)(DB_Handle);
}

// Compare the result with 1 or 0 rather than testing it as a truth value: the -1 of an unknown
// handle would count as true.
int32_t prepared_statements::autocommit(Long DB_Handle) {
  return BindAs<decltype(::sqlite3vb_autocommit)>(engine_binding::kAutocommit)(
      DB_Handle);
}

}  // namespace quintera
