// RowsRunner: runs a prepared statement once per row of a table of values,
// all rows applied or none (the road of ExecuteRows). Internal to the
// command class.
//
// Rows go to the engine in chunks, each chunk converted to the engine's form
// first and run in one engine call, so a row costs no call of its own. The
// rows run inside one transaction of the runner's own (BEGIN ... COMMIT) or,
// inside the caller's open transaction, under a savepoint, so a failure
// undoes this call's rows only and the caller's transaction stays open.
#ifndef QUINTERA_COMMAND_ROWS_RUNNER_H_
#define QUINTERA_COMMAND_ROWS_RUNNER_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "quintera/command/bindings.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "sqlite3vb.h"

namespace quintera {

class Connection;
class ParameterSlots;

// The rows of a two-dimensional array as ExecuteRows reads them.
struct RowsGrid {
  // `array` read in `layout` 0 (rows x parameters) or 1 (parameters x
  // rows), its first `row_count` rows (all when omitted). Raises 9 when the
  // array is not two-dimensional, for any other layout, and for a row count
  // outside 0 to the array's rows.
  static RowsGrid Of(const VariantArray& array, Long layout,
                     std::optional<Long> row_count);

  // The value of row `r`, column `c` (both from 0).
  const Variant& At(int64_t r, int64_t c) const {
    return cells[r * row_step + c * column_step];
  }

  const Variant* cells = nullptr;  // row-major, the last dimension fastest
  int64_t rows = 0;
  int64_t columns = 0;
  int64_t row_step = 0;
  int64_t column_step = 0;
  Long first_row = 0;  // the index of row 0 (the rows' lower bound)
};

class RowsRunner {
 public:
  // Chunks of 256 rows: 416.8M instructions against 450.7M with one row per
  // engine call (-7.5%; 100k rows, valgrind --tool=callgrind
  // --toggle-collect=RowsInserts build/release/bin/command_bench rows DIR).
  static constexpr int64_t kChunk = 256;

  // `chunk`: the most rows converted and run in one engine call (tests
  // lower it to reach the chunks' edges with a few rows).
  explicit RowsRunner(int64_t chunk = kChunk) : chunk_(chunk) {}

  struct Outcome {
    int64_t changes = 0;  // in all rows
    int64_t rowid = 0;    // the connection's last inserted rowid afterwards
  };

  // Runs `statement`, prepared on `connection`, once per row of `grid`, the
  // row's column c bound to parameter c + 1 (converted as the Parameter
  // write converts it). REQUIRES: the connection's lock is held, nothing is
  // owed on it, grid.rows > 0. Once the transaction or savepoint is open the
  // statement holds the rows' values, and `slots` are made pending, so the
  // next run binds them again.
  //
  // At the first failure nothing after the failing row runs, *error_line
  // (when given) receives the row's index (grid.first_row + r; the index
  // after the last row when the COMMIT fails), the rows are rolled back and
  // the failure is raised again: the engine's as -9995, a value that cannot
  // be bound with its own error, after the rows before it ran. A rollback
  // that cannot run is owed to the connection. When the engine had ended
  // the caller's transaction, the Description gains a sentence saying so. A
  // failure before the transaction opened is raised as it is, *error_line
  // untouched.
  Outcome Run(Connection& connection, Long statement, const RowsGrid& grid,
              ParameterSlots& slots, Long* error_line);

 private:
  // Runs one statement of the transaction's frame (BEGIN, COMMIT, ...),
  // raising its failure.
  static void RunFrame(Connection& connection, StringView sql);
  // Rolls back the rows after a failure: the runner's own transaction
  // (`own`) or its savepoint. A rollback that does not run is owed to the
  // connection. Returns true when the engine had already ended the caller's
  // transaction. Never throws.
  static bool RollBack(Connection& connection, bool own) noexcept;
  // Runs the rows inside the open transaction or savepoint; `index`
  // follows the row that runs or fails.
  Outcome RunRows(Connection& connection, Long statement, const RowsGrid& grid,
                  Long& index);

  int64_t chunk_;
  std::vector<bindings::Binding> row_;  // one chunk's values, reused
  std::vector<sqlite3vb_value> views_;  // the engine's view of them
};

}  // namespace quintera

#endif  // QUINTERA_COMMAND_ROWS_RUNNER_H_
