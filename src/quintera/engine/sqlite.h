// Class sqlite: the only code that calls the engine library. Each of the
// library's seven functions is bound by name on its first call and stays
// bound for the process; text is converted between the system's UTF-16 and
// the engine's UTF-8.
//
// No operation arms a handler: a missing library (53), a missing entry
// point (453) or a text that cannot be passed (an embedded NUL, 5) reaches
// the caller as raised.
#ifndef QUINTERA_ENGINE_SQLITE_H_
#define QUINTERA_ENGINE_SQLITE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "quintera/common/cell_table.h"
#include "quintera/common/types.h"
#include "quintera/common/variant_array.h"

// A value to bind, as the engine library takes it (sqlite3vb.h).
struct sqlite3vb_value;

namespace quintera {

namespace platform {
class LibraryLoader;
}

// The table the engine library returned for one statement, kept as the
// library's block until someone takes it as a VariantTable, so a table
// nobody receives (a batch statement, a query without a resultset) is never
// converted. Move-only; frees the block with the platform allocator.
class EngineTable {
 public:
  EngineTable() = default;
  explicit EngineTable(void* block) : block_(block) {}

  // The block as a VariantTable (row 0 = column names), or null when the
  // library returned none. A malformed block raises type mismatch.
  std::unique_ptr<VariantTable> ToVariantTable() const;

  // The block itself as a CellTable, which then owns it; null when the
  // library returned none. Checks the block as ToVariantTable does (type
  // mismatch for a malformed one, which is then freed). Leaves this empty.
  std::unique_ptr<CellTable> TakeCells();

  // False when the library returned no table: the statement failed, whatever
  // the error text says.
  bool HasTable() const { return block_ != nullptr; }

 private:
  struct Free {
    void operator()(void* p) const noexcept;
  };
  static void Release(void* p) noexcept;
  std::unique_ptr<void, Free> block_;
};

class sqlite {
 public:
  sqlite() = default;
  sqlite(const sqlite&) = delete;
  sqlite& operator=(const sqlite&) = delete;

  // Opens `FileName`; the library writes the new handle into `Handle`
  // (0 when the open failed). The library's status is not reported.
  void sqlite_open(StringView FileName, Long& Handle);

  // Closes the connection behind `DB_Handle`.
  void sqlite_close(Long DB_Handle);

  Long sqlite_last_insert_rowid(Long DB_Handle);
  Long sqlite_changes(Long DB_Handle);

  // Runs `SQLString` and returns the library's table (row 0 = column names),
  // which may hold none. `ErrStr` is passed to the library as it is (not
  // cleared) and receives what the library leaves in it: empty on success,
  // the engine's message on failure. No table is a failure: when the library
  // returns none and leaves the text as it was (it could not even allocate
  // a message), the call raises out of memory (7).
  EngineTable sqlite_getTable(Long DB_Handle, StringView SQLString,
                              String& ErrStr);

  // sqlite_getTable for a text already in the engine's form, zero-terminated
  // (made by ToPlainEngineText).
  EngineTable sqlite_getTablePlain(Long DB_Handle, const char* SQLText,
                                   String& ErrStr);

  // When every unit of `text` is plain ASCII (1..0x7F, which maps unit for
  // unit), writes its engine form, zero-terminated, at `to` (room for
  // text.size() + 1 bytes) and returns true; otherwise returns false with
  // `to` unfinished (the text needs the full conversion of sqlite_getTable).
  static bool ToPlainEngineText(StringView text, char* to);

  // The engine's version text; "" when it gives none.
  String sqlite_version();

  // The library's row count of this thread's most recent sqlite_getTable.
  Long number_of_rows_from_the_last_call();

  // Prepared statements, through the library's extension functions
  // (sqlite3vb.h), each bound by name on its first call like the seven
  // above: a library without them raises 453 naming the function, and only
  // when a statement is used. Texts are UTF-8 with explicit lengths. Codes
  // are the library's (0 for success).

  // Compiles the one statement of `sql`. Writes the new handle into
  // `Statement` (0 on failure) and, on failure, the library's message into
  // `ErrStr`; returns the library's code.
  int32_t statement_prepare(Long DB_Handle, std::string_view sql,
                            Long& Statement, String& ErrStr);
  Long statement_parameter_count(Long Statement);
  // The parameter's name with its prefix; "" for a nameless one.
  String statement_parameter_name(Long Statement, Long Index);
  int32_t statement_bind_null(Long Statement, Long Index);
  int32_t statement_bind_int64(Long Statement, Long Index, int64_t Value);
  int32_t statement_bind_double(Long Statement, Long Index, double Value);
  int32_t statement_bind_text(Long Statement, Long Index,
                              std::string_view Utf8);
  int32_t statement_bind_blob(Long Statement, Long Index,
                              std::span<const uint8_t> Bytes);
  // Binds values[i] to parameter i + 1, all in one call.
  int32_t statement_bind_values(Long Statement,
                                std::span<const sqlite3vb_value> Values);
  int32_t statement_clear_bindings(Long Statement);
  // Runs the statement and returns its table (as sqlite_getTable does);
  // `ErrStr` receives the library's message on failure, else is cleared.
  // No table and no message raises out of memory (7).
  EngineTable statement_run(Long Statement, int64_t& Changes, String& ErrStr);
  // Binds `Values` (none: the values bound before stay) and runs the
  // statement keeping no rows, in one call; `RowId` receives the
  // connection's last inserted rowid afterwards, `ErrStr` as for
  // statement_run.
  int32_t statement_execute(Long Statement,
                            std::span<const sqlite3vb_value> Values,
                            int64_t& Rows, int64_t& Changes, int64_t& RowId,
                            String& ErrStr);
  // statement_execute through the library's sqlite3vb_execute16: `Values`
  // may also hold UTF-16 texts (SQLITE3VB_VALUE_TEXT16) and values left as
  // bound (SQLITE3VB_VALUE_KEEP).
  int32_t statement_execute16(Long Statement,
                              std::span<const sqlite3vb_value> Values,
                              int64_t& Rows, int64_t& Changes, int64_t& RowId,
                              String& ErrStr);
  // Runs the statement once per row of `Values` (`Count` values a row) in
  // one call; `Done` receives the rows that ran (the failing row's index on
  // failure), `Changes` the rows changed in all.
  int32_t statement_execute_rows(Long Statement, Long Count,
                                 std::span<const sqlite3vb_value> Values,
                                 Long& Done, int64_t& Changes, int64_t& RowId,
                                 String& ErrStr);
  int32_t statement_finalize(Long Statement);
  int64_t last_insert_rowid64(Long DB_Handle);
  // 1 outside a transaction, 0 inside one, -1 for an unknown handle.
  int32_t autocommit(Long DB_Handle);
};

// The loader the engine binding uses: the platform's default unless
// replaced (tests point it at a folder of their own). Replacing it drops
// every binding made so far, so the next engine call binds again through
// `loader` (null: the default). Returns the previous one. Not to be called
// while another thread is inside an engine call.
platform::LibraryLoader* SetEngineLoader(platform::LibraryLoader* loader);

// For tests: forgets the library and every function bound so far, as in a
// new process, so the next engine call binds again. The library stays
// loaded. Not to be called while another thread is inside an engine call.
void ResetEngineBinding();

}  // namespace quintera

#endif  // QUINTERA_ENGINE_SQLITE_H_
