#include "quintera/command/rows_runner.h"

#include <algorithm>
#include <exception>

#include "quintera/command/command_errors.h"
#include "quintera/command/parameter_slots.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"

namespace quintera {

using command_errors::kSource;

RowsGrid RowsGrid::Of(const VariantArray& array, Long layout,
                      std::optional<Long> row_count) {
  if (array.Dimensions() != 2) Erros::RaiseOutOfRange(kSource);
  if (layout != 0 && layout != 1) Erros::RaiseOutOfRange(kSource);
  // The dimension of the rows and that of the parameters.
  const int row_dim = layout == 0 ? 0 : 1;
  const Bound row_bound = array.Bounds()[size_t(row_dim)];
  const Bound column_bound = array.Bounds()[size_t(1 - row_dim)];
  RowsGrid grid;
  grid.rows = row_bound.Count();
  if (row_count) {
    if (*row_count < 0 || *row_count > grid.rows) {
      Erros::RaiseOutOfRange(kSource);
    }
    grid.rows = *row_count;
  }
  grid.columns = column_bound.Count();
  // Cell (row r, parameter c) of the row-major cells (the last dimension
  // varies fastest) is at r * row_step + c * column_step.
  grid.row_step = layout == 0 ? grid.columns : 1;
  grid.column_step = layout == 0 ? 1 : row_bound.Count();
  grid.cells = array.Cells().data();
  grid.first_row = row_bound.lower;
  return grid;
}

void RowsRunner::RunFrame(Connection& connection, StringView sql) {
  String message;
  EngineTable done =
      connection.engine.sqlite_getTable(connection.Handle(), sql, message);
  if (!done.HasTable() || !TrimSpaces(message).empty()) {
    if (!TrimSpaces(message).empty()) {
      Erros::RaiseEngineError(message, kSource);
    }
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
}

namespace {

// What a failure's Description gains when the engine ended the caller's
// transaction with it.
String WithCallerRolledBack(StringView description) {
  String text(TrimSpaces(description));
  if (!text.empty()) text += text.back() == u'.' ? u" " : u". ";
  text += u"The caller's transaction was rolled back.";
  return text;
}

}  // namespace

bool RowsRunner::RollBack(Connection& connection, bool own) noexcept {
  sqlite& engine = connection.engine;
  // Whether the connection is inside a transaction; when that cannot be
  // told, it is taken to be, so a rollback is tried or owed.
  auto inside = [&]() noexcept {
    try {
      return engine.autocommit(connection.Handle()) == 0;
    } catch (...) {
      return true;
    }
  };
  // Whether the engine ran `sql` (whatever its error text).
  auto ran = [&](StringView sql) noexcept {
    try {
      String error;
      return connection.Run(sql, error);
    } catch (...) {
      return false;
    }
  };
  if (own) {
    // The engine may have rolled the transaction back itself.
    if (inside() && !ran(u"ROLLBACK TRANSACTION") && inside()) {
      connection.owed = OwedRollback::kTransaction;
    }
    return false;
  }
  // Outside any transaction now: the engine rolled back the caller's, and
  // the savepoint with it.
  if (!inside()) return true;
  if (!ran(u"ROLLBACK TO quintera_rows")) {
    connection.owed = OwedRollback::kSavepoint;
    return false;
  }
  // An empty savepoint left open (its RELEASE failed) goes with the
  // caller's COMMIT or ROLLBACK and changes nothing either does.
  ran(u"RELEASE quintera_rows");
  return false;
}

RowsRunner::Outcome RowsRunner::Run(Connection& connection, Long statement,
                                    const RowsGrid& grid, ParameterSlots& slots,
                                    Long* error_line) {
  // Inside the caller's transaction a savepoint takes the place of a
  // transaction of our own.
  const bool own = connection.engine.autocommit(connection.Handle()) != 0;
  RunFrame(connection, own ? u"BEGIN TRANSACTION" : u"SAVEPOINT quintera_rows");
  // From here on a failure gives ErrorLine `index` and rolls the rows back.
  Long index = grid.first_row;
  try {
    // The statement holds the rows' values from here on; the slots' values
    // are bound again before the next run.
    slots.AllPending();
    const Outcome outcome = RunRows(connection, statement, grid, index);
    index = static_cast<Long>(grid.first_row + grid.rows);
    RunFrame(connection,
             own ? u"COMMIT TRANSACTION" : u"RELEASE quintera_rows");
    return outcome;
  } catch (...) {
    if (error_line) *error_line = index;
    // The failure is what the caller receives; a rollback that cannot run
    // on top of it is owed to the connection.
    if (RollBack(connection, own)) {
      RaisedError record = Erros::CaughtError();
      record.Description = WithCallerRolledBack(record.Description);
      throw record;
    }
    throw;
  }
}

RowsRunner::Outcome RowsRunner::RunRows(Connection& connection, Long statement,
                                        const RowsGrid& grid, Long& index) {
  // A value that cannot be bound fails its row after the rows before it
  // ran, as if each row were converted and run in turn: the conversion's
  // own failure is kept and raised, and nothing after the row runs. A
  // statement without parameters runs once per row.
  Outcome outcome;
  const int64_t columns = grid.columns;
  String error;
  for (int64_t first = 0; first < grid.rows; first += chunk_) {
    const int64_t chunk = std::min(chunk_, grid.rows - first);
    row_.resize(static_cast<size_t>(chunk * columns));
    int64_t converted = 0;
    std::exception_ptr refusal;
    for (; converted < chunk; ++converted) {
      bindings::Binding* to = row_.data() + converted * columns;
      try {
        for (int64_t c = 0; c < columns; ++c) {
          bindings::Convert(grid.At(first + converted, c), to[c]);
        }
      } catch (...) {
        refusal = std::current_exception();
        break;
      }
    }
    row_.resize(static_cast<size_t>(converted * columns));
    bindings::Fill(row_, views_);
    Long done = 0;
    int32_t rc = 0;
    if (converted > 0) {
      int64_t changes = 0;
      try {
        rc = connection.engine.statement_execute_rows(
            statement, static_cast<Long>(converted), static_cast<Long>(columns),
            views_, done, changes, outcome.rowid, error);
      } catch (...) {
        // A failure that raises on the way back (its message lost for want
        // of memory) still names the row the engine stopped at.
        index = static_cast<Long>(grid.first_row + first + done);
        throw;
      }
      outcome.changes += changes;
    }
    index = static_cast<Long>(grid.first_row + first + done);
    if (rc != 0) Erros::RaiseEngineError(error, kSource);
    if (refusal) std::rethrow_exception(refusal);
  }
  return outcome;
}

}  // namespace quintera
