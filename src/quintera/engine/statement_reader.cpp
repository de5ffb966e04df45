/*
 * Walks a prepared statement's rows through the engine library and reads its columns' names and
 * declared types. A caller repeats step while it returns kRow; kDone or a failure ends the run.
 * Both column texts share ColumnText, which takes over the library's memory and sorts its codes
 * into a raise, false or a text.
 */
#include "quintera/engine/statement_reader.h"

#include <climits>

#include "quintera/common/platform_errors.h"
#include "quintera/engine/engine_binding.h"
#include "quintera/platform/engine_text.h"
#include "sqlite3vb.h"

namespace quintera {

using engine_binding::BindAs;
using engine_binding::EngineMemory;

namespace {

constexpr int32_t kNoMemory = 7;  // SQLITE_NOMEM

int32_t Length(size_t n) {
  if (n > INT32_MAX) RaisePlatformError(PlatformError::kOverflow);
  return static_cast<int32_t>(n);
}

// A column's text through `fn` (the name or the declared type).
template <class Fn>
bool ColumnText(Fn* fn, Long Statement, Long Index, String& out) {
  char* text = nullptr;
  const int32_t rc = fn(Statement, Index, &text);
  // Owned before the code is looked at, so the text is freed on each way out, the raise included.
  EngineMemory owned{text};
  if (rc == kNoMemory) RaisePlatformError(PlatformError::kOutOfMemory);
  // `out` keeps its old value here; only a true result means it was written.
  if (rc != 0) return false;
  // Success without a text is a valid answer and gives "", as for an expression's declared type.
  out = text == nullptr ? String() : platform::FromEngineText(text);
  return true;
}

}  // namespace

int32_t statement_reader::step(Long Statement,
                               std::span<const sqlite3vb_value> Values,
                               std::span<sqlite3vb_value> Row, Long& Columns,
                               int64_t& Changes, String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_step)>(engine_binding::kStep);
  char* message = nullptr;
  int32_t columns = 0;
  int64_t changes = 0;
  const int32_t rc =
      fn(Statement, Length(Values.size()), Values.data(), Length(Row.size()),
         Row.data(), &columns, &changes, &message);
  // Columns can exceed Row.size(): with room for 4 values and 6 columns, only the first 4 are in
  // Row.
  Columns = columns;
  Changes = changes;
  // ErrStr is not touched on this path and may hold an older text, so callers must go by the code.
  if (rc == kRow || rc == kDone) return rc;
  EngineMemory owned{message};
  if (message == nullptr) RaisePlatformError(PlatformError::kOutOfMemory);
  ErrStr = platform::FromEngineText(message);
  return rc;
}

int32_t statement_reader::reset(Long Statement) {
  return BindAs<decltype(::sqlite3vb_reset)>(engine_binding::kReset)(Statement);
}

Long statement_reader::column_count(Long Statement) {
  return BindAs<decltype(::sqlite3vb_column_count)>(
      engine_binding::kColumnCount)(Statement);
}

bool statement_reader::column_name(Long Statement, Long Index, String& Name) {
  return ColumnText(
      BindAs<decltype(::sqlite3vb_column_name)>(engine_binding::kColumnName),
      Statement, Index, Name);
}

bool statement_reader::column_decltype(Long Statement, Long Index,
                                       String& Type) {
  return ColumnText(BindAs<decltype(::sqlite3vb_column_decltype)>(
                        engine_binding::kColumnDecltype),
                    Statement, Index, Type);
}

}  // namespace quintera
