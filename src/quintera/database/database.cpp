#include "quintera/database/database.h"

#include <mutex>

#include "quintera/common/platform_errors.h"
#include "quintera/database/connection.h"
#include "quintera/database/database_internals.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/file_system.h"

namespace quintera {

namespace {
constexpr char16_t kSource[] = u"database";
constexpr StringView kExtension = u".db";

// Whether `text` holds a unit other than U+0020.
inline bool HasNonSpace(StringView text) {
  for (auto unit : text) {
    if (unit != ' ') return true;
  }
  return false;
}

// A statement's failure as Execute reports it, once the engine has
// answered: an error text that is not blank is the engine's error; no table
// without one is out of memory. Returns when neither holds.
void RaiseStatementFailure(bool has_table, const String& error) {
  if (HasNonSpace(StringView(error))) {
    Erros::RaiseEngineError(error, kSource);
  }
  if (!has_table) RaisePlatformError(PlatformError::kOutOfMemory);
}

// Runs one queued command inside ExecuteAll: Execute's statement and its
// tests of the engine's answer, without a handler of its own (the batch's
// handler receives what it raises unchanged), a table or a row count.
// Nothing is owed here: BEGIN settled it, and only a batch's failure road
// owes one.
void RunQueued(Connection& connection, const CommandQueue::Entry& command) {
  String error;
  EngineTable table =
      command.Run(connection.engine, connection.Handle(), error);
  if (!table.HasTable() || !error.empty()) {
    RaiseStatementFailure(table.HasTable(), error);
  }
}
}  // namespace

database::database()
    : mobj_Connection(
          RaisingOutOfMemory([] { return std::make_shared<Connection>(); })),
      mobj_Internals(
          RaisingOutOfMemory([] { return std::make_unique<Internals>(); })) {}

database::~database() = default;

Long database::Handle() const { return mobj_Connection->Handle(); }

String database::DataBasePath() const {
  return RaisingOutOfMemory([&] { return mstr_DataBasePath; });
}

void database::DataBasePath(StringView valor) {
  RaisingOutOfMemory([&] { mstr_DataBasePath = valor; });
}

Boolean database::isBlank(StringView text) const {
  return ToBoolean(!HasNonSpace(text));
}

Boolean database::isNotBlank(StringView text) const {
  return static_cast<Boolean>(~isBlank(text));
}

Boolean database::CreateDataBase(StringView lstr_Path,
                                 StringView lstr_DataBaseName) {
  return Erros::WithHandler([&] {
    Connection& connection = *mobj_Connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    if (isBlank(mstr_DataBasePath)) {
      if ((isNotBlank(lstr_Path) & isNotBlank(lstr_DataBaseName)) == kFalse) {
        Erros::RaiseCannotCreate(kSource);
      }
      String name(lstr_DataBaseName);
      StringView tail = StringView(name).substr(
          name.size() >= kExtension.size() ? name.size() - kExtension.size()
                                           : 0);
      if (tail != kExtension) name += kExtension;
      mstr_DataBasePath = String(lstr_Path) + name;
    }
    if (connection.Handle() != 0) {
      // Reopening over a connection this object holds: close it first, as
      // nothing else could ever close it once the handle is overwritten.
      connection.Close();
    }
    connection.Open(mstr_DataBasePath);
    // Handle 0 is an open that failed, even over a file that exists.
    if (connection.Handle() == 0 || !platform::FileExists(mstr_DataBasePath)) {
      Erros::RaiseFileNotCreated(kSource);
    }
    return kTrue;
  });
}

Boolean database::OpenDataBase(StringView lstr_DataBasePath) {
  return Erros::WithHandler([&] {
    std::lock_guard<platform::RecursiveLock> entered(mobj_Connection->lock);
    if (Handle() != 0) return kTrue;
    if (isNotBlank(lstr_DataBasePath)) mstr_DataBasePath = lstr_DataBasePath;
    if (isBlank(mstr_DataBasePath)) Erros::RaiseCannotOpen(kSource);
    return CreateDataBase();
  });
}

Boolean database::CloseDataBase() {
  return Erros::WithHandler([&] {
    Connection& connection = *mobj_Connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    if (connection.Handle() == 0) return kTrue;
    connection.Close();
    return kTrue;
  });
}

Long database::addCommand(StringView lstr_Command) {
  return RaisingOutOfMemory(
      [&] { return mobj_Internals->commands.Append(lstr_Command); });
}

Boolean database::Execute(StringView lstr_Command, ResultTarget* lrs_Table,
                          Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    Connection& connection = *mobj_Connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    Internals& internals = *mobj_Internals;
    internals.statement_ran = false;
    connection.SettleOwed(kSource);
    String error;
    EngineTable table = connection.engine.sqlite_getTable(connection.Handle(),
                                                          lstr_Command, error);
    internals.statement_ran = table.HasTable();
    // No table means the statement failed whatever the text holds; the
    // resultset keeps what it had, so the engine's failure is what the
    // caller receives.
    if (!table.HasTable()) RaiseStatementFailure(false, error);
    if (lrs_Table) lrs_Table->TakeCells(table.TakeCells());
    if (!error.empty()) RaiseStatementFailure(true, error);
    Long rows = connection.engine.number_of_rows_from_the_last_call();
    if (llng_LinesAffected) *llng_LinesAffected = rows;
    return kTrue;
  });
}

Boolean database::ExecuteAll(Long* llng_ErrorLine,
                             Long* /*llng_LinesAffected*/) {
  Long index = 0;
  bool in_transaction = false;
  // The lock covers the failure road too: the rollback runs before another
  // thread's statement can.
  Connection& connection = *mobj_Connection;
  std::lock_guard<platform::RecursiveLock> entered(connection.lock);
  return Erros::WithHandler(
      [&] {
        Execute(u"BEGIN TRANSACTION");
        in_transaction = true;
        const CommandQueue& commands = mobj_Internals->commands;
        const Long count = commands.Count();
        if (count == 0) {
          // The queue has never held a command, so it has no bounds to read.
          RaisePlatformError(PlatformError::kSubscriptOutOfRange);
        }
        for (Long k = 0; k < count; ++k) {
          index = k;
          if (!commands[k].Blank()) RunQueued(connection, commands[k]);
        }
        index = count;
        Execute(u"COMMIT TRANSACTION");
        return kTrue;
      },
      [&] {
        if (llng_ErrorLine) *llng_ErrorLine = index;
        if (!in_transaction) return;
        // A failing rollback leaves from here with its own error. One the
        // engine did not run is owed to the connection.
        try {
          Execute(u"ROLLBACK TRANSACTION");
        } catch (const RaisedError&) {
          if (!mobj_Internals->statement_ran)
            connection.owed = OwedRollback::kTransaction;
          throw;
        }
      });
}

}  // namespace quintera
