// Class statement_reader: the engine library's reader functions
// (sqlite3vb.h), a prepared statement's rows one at a time and its
// columns' names and declared types, for the `command` class. Each
// function is bound by name on its first call, as the wrapper's others are
// (a library without it raises 453 naming it, and only when it is used).
// Keeps no state.
#ifndef QUINTERA_ENGINE_STATEMENT_READER_H_
#define QUINTERA_ENGINE_STATEMENT_READER_H_

#include <cstdint>
#include <span>

#include "quintera/common/types.h"

struct sqlite3vb_value;

namespace quintera {

class statement_reader {
 public:
  // The library's codes of a step.
  static constexpr int32_t kRow = 100;
  static constexpr int32_t kDone = 101;

  // Moves the statement one row on, binding `Values` first (none: the
  // values bound before stay). kRow: `Row` holds the row's first values
  // (as many as it has room for; texts and BLOBs valid until the
  // statement's next step or reset) and `Columns` the column count. kDone
  // after the last row (`Changes` the rows the run changed itself); any
  // other code is the engine's failure, with its
  // message in `ErrStr` (a failure without one raises out of memory, 7).
  // The statement is reset at kDone and on failure.
  int32_t step(Long Statement, std::span<const sqlite3vb_value> Values,
               std::span<sqlite3vb_value> Row, Long& Columns, int64_t& Changes,
               String& ErrStr);
  // Resets the statement, its bound values kept.
  int32_t reset(Long Statement);
  // The number of columns; -1 for a handle the engine does not know.
  Long column_count(Long Statement);
  // The name of column `Index` (0-based). Out of memory raises 7; any other
  // refusal gives false.
  bool column_name(Long Statement, Long Index, String& Name);
  // The declared type of column `Index` (0-based), "" for an expression;
  // as column_name otherwise.
  bool column_decltype(Long Statement, Long Index, String& Type);
};

}  // namespace quintera

#endif  // QUINTERA_ENGINE_STATEMENT_READER_H_
