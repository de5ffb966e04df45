#include "quintera/command/command.h"

#include <climits>
#include <cstdint>
#include <mutex>
#include <string>

#include "quintera/command/cell_values.h"
#include "quintera/command/command_errors.h"
#include "quintera/command/command_internals.h"
#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "sqlite3vb.h"

namespace quintera {

using cell_values::IntegerCell;
using command_errors::Handled;
using command_errors::kNotOneStatement;
using command_errors::kNotPrepared;
using command_errors::kSource;
using command_errors::Raise;
using command_errors::RaiseNotReady;
using command_errors::RaiseOwn;

namespace {

int32_t SaturateLong(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// The name without its prefix (":", "@" or "$").
StringView Bare(StringView name) {
  if (!name.empty() &&
      (name[0] == u':' || name[0] == u'@' || name[0] == u'$')) {
    name.remove_prefix(1);
  }
  return name;
}

}  // namespace

command::command()
    : mobj_Internals(RaisingOutOfMemory(
          [] { return std::make_unique<CommandInternals>(); })) {}

command::~command() = default;

void CommandInternals::Release() noexcept {
  EndRead();
  if (statement != 0) {
    try {
      // A statement whose connection closed is gone already: the engine
      // refuses the stale handle, which is fine.
      engine.statement_finalize(statement);
    } catch (...) {
      // Nothing can be reported here; the engine releases the statement
      // with its connection.
    }
  }
  statement = 0;
  connection_handle = 0;
  names.clear();
  count = 0;
  slots.Release();
}

void command::Prepare(database* lobj_Database, StringView lstr_Command) {
  Erros::WithHandler([&] {
    if (lobj_Database == nullptr) RaiseOwn(PlatformError::kObjectRequired);
    CommandInternals& in = *mobj_Internals;
    // The database's connection, not the object: the command works on as
    // long as it lives, whoever owns the database and for how long.
    std::shared_ptr<Connection> shared = lobj_Database->mobj_Connection;
    in.Release();
    in.text = lstr_Command;
    in.connection = std::move(shared);
    in.changes = 0;
    in.has_rowid = false;
    std::lock_guard<platform::RecursiveLock> entered(in.connection->lock);
    const Long connection = in.connection->Handle();
    if (connection == 0) {
      Raise(kNotPrepared,
            u"The database has no open connection: open it, then call "
            u"Prepare");
    }
    in.connection->SettleOwed(kSource);
    String error;
    Long statement = 0;
    const int32_t rc = in.engine.statement_prepare(
        connection, Utf16ToUtf8(lstr_Command), statement, error);
    if (rc == SQLITE3VB_NO_STATEMENT || rc == SQLITE3VB_MORE_STATEMENTS) {
      Raise(kNotOneStatement,
            u"The command text must hold exactly one SQL statement");
    }
    if (rc != 0 || statement == 0) Erros::RaiseEngineError(error, kSource);
    in.statement = statement;
    in.connection_handle = connection;
    try {
      const Long count = in.engine.statement_parameter_count(statement);
      std::vector<String> names;
      names.reserve(static_cast<size_t>(count > 0 ? count : 0));
      for (Long i = 1; i <= count; ++i) {
        names.push_back(in.engine.statement_parameter_name(statement, i));
      }
      // A new statement holds NULL everywhere, as Empty values bind.
      in.slots.Reset(names.size());
      in.names = std::move(names);
      in.count = static_cast<Long>(in.names.size());
    } catch (...) {
      in.Release();
      throw;
    }
    return kTrue;
  });
}

Long CommandInternals::PositionOfOther(const Variant& index) const {
  switch (index.Type()) {
    case VarType::kString: {
      // The name as written first, then without its prefix on either side.
      const StringView wanted = index.AsString();
      for (Long i = 0; i < count; ++i) {
        if (names[static_cast<size_t>(i)] == wanted) return i + 1;
      }
      for (Long i = 0; i < count; ++i) {
        const String& name = names[static_cast<size_t>(i)];
        if (!name.empty() && name[0] != u'?' && Bare(name) == Bare(wanted)) {
          return i + 1;
        }
      }
      RaiseOwn(PlatformError::kInvalidProcedureCall);
    }
    case VarType::kLong: {
      const Long position = index.AsLong();
      if (position < 1 || position > count) Erros::RaiseOutOfRange(kSource);
      return position;
    }
    case VarType::kInteger:
    case VarType::kByte:
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency:
    case VarType::kLongLong:
    case VarType::kULongLong:
    case VarType::kDecimal: {
      const Long position = ToLong(index);
      if (position < 1 || position > count) Erros::RaiseOutOfRange(kSource);
      return position;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
}

// The two Parameter members arm no handler (they are properties, called
// once per value in a loop); what they raise reaches the caller as it is.
Variant command::Parameter(const Variant& Index) const {
  return RaisingOutOfMemory([&] {
    const CommandInternals& in = *mobj_Internals;
    in.Ready();
    return in.slots.Read(static_cast<size_t>(in.PositionOf(Index) - 1));
  });
}

void command::Parameter(const Variant& Index, const Variant& Value) {
  RaisingOutOfMemory([&] {
    CommandInternals& in = *mobj_Internals;
    in.Ready();
    const size_t at = static_cast<size_t>(in.PositionOf(Index) - 1);
    // The kind is checked here and the value converted when the statement
    // runs, so what is refused is refused now, before anything changed.
    in.slots.Check(Value);
    in.slots.Write(at, Value);
  });
}

void command::ClearParameters() {
  Erros::WithHandler([&] {
    CommandInternals& in = *mobj_Internals;
    if (in.statement == 0) RaiseNotReady(0);
    std::lock_guard<platform::RecursiveLock> entered(in.connection->lock);
    const Long statement = in.ReadyToRun();
    const int32_t rc = in.engine.statement_clear_bindings(statement);
    if (rc != 0) {
      Erros::RaiseEngineError(u"the engine could not clear the parameters",
                              kSource);
    }
    // The statement holds NULL everywhere now, as Empty values bind.
    in.slots.Clear();
    return kTrue;
  });
}

Long command::ParameterCount() const {
  return Erros::WithHandler([&] {
    const CommandInternals& in = *mobj_Internals;
    in.Ready();
    return in.count;
  });
}

String command::ParameterName(Long Position) const {
  return Erros::WithHandler([&] {
    const CommandInternals& in = *mobj_Internals;
    in.Ready();
    if (Position < 1 || Position > in.count) Erros::RaiseOutOfRange(kSource);
    return in.names[static_cast<size_t>(Position - 1)];
  });
}

String command::CommandText() const {
  return RaisingOutOfMemory([&] { return mobj_Internals->text; });
}

Long command::Changes() const { return mobj_Internals->changes; }

Variant command::LastInsertRowId() const {
  return RaisingOutOfMemory([&] {
    const CommandInternals& in = *mobj_Internals;
    return in.has_rowid ? IntegerCell(in.rowid) : Variant();
  });
}

void CommandInternals::Ran(int64_t changes_now, int64_t rowid_now) noexcept {
  changes = SaturateLong(changes_now);
  rowid = rowid_now;
  has_rowid = true;
}

void CommandInternals::RunOnce(ResultTarget* table, Long* lines_affected) {
  int64_t changes_now = 0;
  int64_t lines = 0;
  int64_t rowid_now = 0;
  String error;
  if (table != nullptr) {
    if (slots.AnyPending()) {
      // Every value in one engine call, in the engine's form.
      const int32_t rc = engine.statement_bind_values(statement, slots.All());
      if (rc != 0) {
        Erros::RaiseEngineError(u"the engine refused the parameters (code " +
                                    Widen(std::to_string(rc)) + u")",
                                kSource);
      }
      slots.MarkSent();
    }
    EngineTable result = engine.statement_run(statement, changes_now, error);
    if (!result.HasTable()) {
      if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, kSource);
      RaisePlatformError(PlatformError::kOutOfMemory);
    }
    // The resultset takes the engine's block as database::Execute hands it
    // over, and reads its cells as they are asked for.
    std::unique_ptr<CellTable> cells = result.TakeCells();
    const int64_t data_rows = int64_t{cells->Rows()} - 1;
    const bool has_columns = cells->Columns() > 0;
    table->TakeCells(std::move(cells));
    if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, kSource);
    lines = has_columns ? data_rows : changes_now;
    rowid_now = engine.last_insert_rowid64(connection_handle);
  } else {
    // The values written since the last run go with the run, in one
    // engine call; the others stay as the statement holds them.
    const std::span<const sqlite3vb_value> values = slots.Pending();
    int64_t rows_now = 0;
    const int32_t rc = engine.statement_execute16(
        statement, values, rows_now, changes_now, rowid_now, error);
    // Refused, the values stay pending: some may be bound, some not.
    if (rc != 0) Erros::RaiseEngineError(error, kSource);
    slots.MarkSent();
    lines = rows_now > 0 ? rows_now : changes_now;
  }
  Ran(changes_now, rowid_now);
  if (lines_affected) *lines_affected = SaturateLong(lines);
}

Boolean command::Execute(ResultTarget* lrs_Table, Long* llng_LinesAffected) {
  return Handled([&] {
    CommandInternals& in = *mobj_Internals;
    if (in.statement == 0) RaiseNotReady(0);
    Connection& connection = *in.connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    in.ReadyToRun();
    connection.SettleOwed(kSource);
    in.RunOnce(lrs_Table, llng_LinesAffected);
    return kTrue;
  });
}

}  // namespace quintera
