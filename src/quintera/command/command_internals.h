// What a command object keeps beyond the members of its object model: the
// statement and the connection it was prepared on, the parameters' values,
// the rows runner's buffers, the read under way and the outcome of the last
// run. Behind one pointer, so that the installed header shows none of it and
// it can change without changing the class's layout. A type of its own at
// namespace scope (not nested in the exported class), so that none of its
// functions leaves the library. Internal: not an installed header.
#ifndef QUINTERA_COMMAND_COMMAND_INTERNALS_H_
#define QUINTERA_COMMAND_COMMAND_INTERNALS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quintera/command/command_errors.h"
#include "quintera/command/parameter_slots.h"
#include "quintera/command/rows_runner.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "sqlite3vb.h"

namespace quintera {

// The reader's state (command_reader.cpp), made on its first use.
struct CommandReader;
struct CommandReaderDeleter {
  void operator()(CommandReader* reader) const noexcept;
};

struct CommandInternals {
  CommandInternals() = default;
  CommandInternals(const CommandInternals&) = delete;
  CommandInternals& operator=(const CommandInternals&) = delete;
  // Releases the statement. Never throws.
  ~CommandInternals() { Release(); }

  // The statement handle, or raises -9994 when there is none or its
  // connection is gone (closed or reopened: the engine released the
  // statement with it).
  Long Ready() const {
    if (statement == 0 || connection->Handle() != connection_handle) {
      command_errors::RaiseNotReady(statement);
    }
    return statement;
  }
  // The statement's handle for a member that runs it (Ready, under the
  // connection's rules for running SQL), the read under way ended first.
  Long ReadyToRun() {
    const Long handle = Ready();
    EndRead();
    return handle;
  }
  // The position (1-based) `index` names, or raises 9, 5 or 13.
  Long PositionOf(const Variant& index) const {
    if (index.Type() == VarType::kLong) {
      const Long position = index.AsLong();
      if (position >= 1 && position <= count) {
        return position;
      }
    }
    return PositionOfOther(index);
  }
  // PositionOf for an index that is no Long in range.
  Long PositionOfOther(const Variant& index) const;
  // The slot (0-based) `index` names; raises as PositionOf does.
  size_t SlotOf(const Variant& index) const {
    return static_cast<size_t>(PositionOf(index) - 1);
  }

  // Execute's work, raising what fails (no handler of its own): with a
  // resultset, binds what is pending, runs the statement and hands `table`
  // its rows; else sends the pending values with the run. REQUIRES: the
  // statement is ready to run, the connection's lock is held and nothing
  // is owed.
  void RunOnce(ResultTarget* table, Long* lines_affected);
  // The outcome of a run that ended: Changes and LastInsertRowId.
  void Ran(int64_t changes_now, int64_t rowid_now) noexcept;

  // Finalizes the statement and forgets it and its values. Never throws.
  void Release() noexcept;

  // Ends the read under way, if any (resets the statement); forgets the
  // column names read. Never throws.
  void EndRead() noexcept;
  CommandReader& TheReader();

  sqlite engine;
  // The connection of the database last given to Prepare, and its handle
  // at Prepare.
  std::shared_ptr<Connection> connection;
  Long connection_handle = 0;
  Long statement = 0;
  String text;                // last given to Prepare
  std::vector<String> names;  // per position, prefix included
  Long count = 0;             // their number
  ParameterSlots slots;       // one per position
  RowsRunner rows;
  std::unique_ptr<CommandReader, CommandReaderDeleter> reader;
  Long changes = 0;
  // The last inserted rowid after the last successful run, when there was
  // one (LastInsertRowId types it when it is read).
  int64_t rowid = 0;
  bool has_rowid = false;
};

}  // namespace quintera

#endif  // QUINTERA_COMMAND_COMMAND_INTERNALS_H_
