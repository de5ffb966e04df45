// Class prepared_statements: the engine library's prepared-statement
// extension (sqlite3vb.h), the part of the engine wrapper that only the
// `command` class uses. Each function is bound by name on its first call,
// as the wrapper's seven are (sqlite.h): a library without them raises 453
// naming the function, and only when a statement is used. Texts are UTF-8
// with explicit lengths. Codes are the library's (0 for success). Keeps no
// state.
#ifndef QUINTERA_ENGINE_PREPARED_STATEMENTS_H_
#define QUINTERA_ENGINE_PREPARED_STATEMENTS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "quintera/common/types.h"
#include "quintera/engine/engine_table.h"

// A value to bind, as the engine library takes it (sqlite3vb.h).
struct sqlite3vb_value;

namespace quintera {

class prepared_statements {
 public:
  // Compiles the one statement of `sql`. Writes the new handle into
  // `Statement` (0 on failure) and, on failure, the library's message into
  // `ErrStr`; returns the library's code.
  int32_t statement_prepare(Long DB_Handle, std::string_view sql,
                            Long& Statement, String& ErrStr);
  Long statement_parameter_count(Long Statement);
  // The parameter's name with its prefix; "" for a nameless one.
  String statement_parameter_name(Long Statement, Long Index);
  // Binds values[i] to parameter i + 1, all in one call.
  int32_t statement_bind_values(Long Statement,
                                std::span<const sqlite3vb_value> Values);
  int32_t statement_clear_bindings(Long Statement);
  // Runs the statement and returns its table (as sqlite::sqlite_getTable
  // does); `ErrStr` receives the library's message on failure, else is
  // cleared. No table and no message raises out of memory (7).
  EngineTable statement_run(Long Statement, int64_t& Changes, String& ErrStr);
  // Binds `Values` (none: the values bound before stay; UTF-16 texts,
  // SQLITE3VB_VALUE_TEXT16, and values left as bound, SQLITE3VB_VALUE_KEEP,
  // among them) and runs the statement keeping no rows, in one call;
  // `RowId` receives the connection's last inserted rowid afterwards,
  // `ErrStr` as for statement_run.
  int32_t statement_execute16(Long Statement,
                              std::span<const sqlite3vb_value> Values,
                              int64_t& Rows, int64_t& Changes, int64_t& RowId,
                              String& ErrStr);
  // Runs the statement once per row, `Rows` rows of `Count` values each
  // (`Values` holds Rows * Count of them; a statement without parameters
  // takes rows of none), in one call; `Done` receives the rows that ran
  // (the failing row's index on failure), `Changes` the rows changed in
  // all.
  int32_t statement_execute_rows(Long Statement, Long Rows, Long Count,
                                 std::span<const sqlite3vb_value> Values,
                                 Long& Done, int64_t& Changes, int64_t& RowId,
                                 String& ErrStr);
  int32_t statement_finalize(Long Statement);
  int64_t last_insert_rowid64(Long DB_Handle);
  // 1 outside a transaction, 0 inside one, -1 for an unknown handle.
  int32_t autocommit(Long DB_Handle);
};

}  // namespace quintera

#endif  // QUINTERA_ENGINE_PREPARED_STATEMENTS_H_
