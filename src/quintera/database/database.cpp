#include "quintera/database/database.h"

#include "quintera/common/long_math.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/file_system.h"

namespace quintera {

namespace {
constexpr char16_t kSource[] = u"database";
constexpr StringView kExtension = u".db";
}  // namespace

database::database()
    : mobj_Engine(
          RaisingOutOfMemory([] { return std::make_unique<sqlite>(); })) {}

database::~database() {
  if (mlng_Handle == 0) return;
  try {
    mobj_Engine->sqlite_close(mlng_Handle);
  } catch (...) {
    // Nothing can be reported from a destructor; the engine keeps the
    // connection as it would have without this close.
  }
}

String database::DataBasePath() const {
  return RaisingOutOfMemory([&] { return mstr_DataBasePath; });
}

void database::DataBasePath(StringView valor) {
  RaisingOutOfMemory([&] { mstr_DataBasePath = valor; });
}

Boolean database::isBlank(StringView text) const {
  return ToBoolean(TrimSpaces(text).empty());
}

Boolean database::isNotBlank(StringView text) const {
  return static_cast<Boolean>(~isBlank(text));
}

Boolean database::CreateDataBase(StringView lstr_Path,
                                 StringView lstr_DataBaseName) {
  return Erros::WithHandler([&] {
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
    if (mlng_Handle != 0) {
      // Reopening over a connection this object holds: close it first, as
      // nothing else could ever close it once the handle is overwritten.
      mobj_Engine->sqlite_close(mlng_Handle);
      mlng_Handle = 0;
      mbln_RollbackOwed = false;
    }
    mbln_RollbackOwed = false;
    mobj_Engine->sqlite_open(mstr_DataBasePath, mlng_Handle);
    // Handle 0 is an open that failed, even over a file that exists.
    if (mlng_Handle == 0 || !platform::FileExists(mstr_DataBasePath)) {
      Erros::RaiseFileNotCreated(kSource);
    }
    return kTrue;
  });
}

Boolean database::OpenDataBase(StringView lstr_DataBasePath) {
  return Erros::WithHandler([&] {
    if (mlng_Handle != 0) return kTrue;
    if (isNotBlank(lstr_DataBasePath)) mstr_DataBasePath = lstr_DataBasePath;
    if (isBlank(mstr_DataBasePath)) Erros::RaiseCannotOpen(kSource);
    return CreateDataBase();
  });
}

Boolean database::CloseDataBase() {
  return Erros::WithHandler([&] {
    if (mlng_Handle == 0) return kTrue;
    mobj_Engine->sqlite_close(mlng_Handle);
    mlng_Handle = 0;
    mbln_RollbackOwed = false;
    return kTrue;
  });
}

Long database::addCommand(StringView lstr_Command) {
  // The count is advanced only when the text was stored, and the overflow
  // test comes first so a refused call leaves the queue as it was.
  return RaisingOutOfMemory([&] {
    Long next = CheckedAdd(mlng_CommandCount, 1);
    mstr_Commands.emplace_back(lstr_Command);
    Long index = mlng_CommandCount;
    mlng_CommandCount = next;
    return index;
  });
}

Boolean database::Execute(StringView lstr_Command, ResultTarget* lrs_Table,
                          Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    mbln_StatementRan = false;
    if (mbln_RollbackOwed) SettleOwedRollback();
    String error;
    EngineTable table =
        mobj_Engine->sqlite_getTable(mlng_Handle, lstr_Command, error);
    mbln_StatementRan = table.HasTable();
    if (!table.HasTable()) {
      // No table means the statement failed whatever the text holds; the
      // resultset keeps what it had, so the engine's failure is what the
      // caller receives.
      if (isNotBlank(error)) Erros::RaiseEngineError(error, kSource);
      RaisePlatformError(PlatformError::kOutOfMemory);
    }
    if (lrs_Table) lrs_Table->TakeCells(table.TakeCells());
    if (isNotBlank(error)) Erros::RaiseEngineError(error, kSource);
    Long rows = mobj_Engine->number_of_rows_from_the_last_call();
    if (llng_LinesAffected) *llng_LinesAffected = rows;
    return kTrue;
  });
}

void database::SettleOwedRollback() {
  String error;
  EngineTable table =
      mobj_Engine->sqlite_getTable(mlng_Handle, u"ROLLBACK TRANSACTION", error);
  if (!table.HasTable()) {
    if (isNotBlank(error)) Erros::RaiseEngineError(error, kSource);
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
  // It ran: the transaction is gone, or there was none to roll back.
  mbln_RollbackOwed = false;
}

Boolean database::ExecuteAll(Long* llng_ErrorLine,
                             Long* /*llng_LinesAffected*/) {
  Long index = 0;
  bool in_transaction = false;
  return Erros::WithHandler(
      [&] {
        Execute(u"BEGIN TRANSACTION");
        in_transaction = true;
        if (mlng_CommandCount == 0) {
          // The queue has never held a command, so it has no bounds to read.
          RaisePlatformError(PlatformError::kSubscriptOutOfRange);
        }
        const Long upper = mlng_CommandCount - 1;
        for (Long k = 0; k <= upper; ++k) {
          index = k;
          const String& command = mstr_Commands[static_cast<size_t>(k)];
          if (isNotBlank(command)) Execute(command);
        }
        index = mlng_CommandCount;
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
          if (!mbln_StatementRan) mbln_RollbackOwed = true;
          throw;
        }
      });
}

}  // namespace quintera
