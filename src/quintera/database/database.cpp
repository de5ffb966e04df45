#include "quintera/database/database.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "quintera/common/long_math.h"
#include "quintera/common/platform_errors.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/file_system.h"

namespace quintera {

namespace {
constexpr char16_t kSource[] = u"database";
constexpr StringView kExtension = u".db";

// Whether `text` holds a unit other than U+0020. A command usually starts
// with one, so the test usually reads a single unit.
template <class Text>
inline bool HasNonSpace(Text text) {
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
}  // namespace

database::database()
    : mobj_Connection(
          RaisingOutOfMemory([] { return std::make_shared<Connection>(); })) {}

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
    std::lock_guard<ConnectionLock> entered(connection.lock);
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
    std::lock_guard<ConnectionLock> entered(mobj_Connection->lock);
    if (Handle() != 0) return kTrue;
    if (isNotBlank(lstr_DataBasePath)) mstr_DataBasePath = lstr_DataBasePath;
    if (isBlank(mstr_DataBasePath)) Erros::RaiseCannotOpen(kSource);
    return CreateDataBase();
  });
}

Boolean database::CloseDataBase() {
  return Erros::WithHandler([&] {
    Connection& connection = *mobj_Connection;
    std::lock_guard<ConnectionLock> entered(connection.lock);
    if (connection.Handle() == 0) return kTrue;
    connection.Close();
    return kTrue;
  });
}

Long database::addCommand(StringView lstr_Command) {
  // The count is advanced only when the text was stored, and the overflow
  // test comes first so a refused call leaves the queue as it was.
  return RaisingOutOfMemory([&] {
    Long next = CheckedAdd(mlng_CommandCount, 1);
    // The entry's room first, so the text, once copied, is queued by a
    // step that cannot fail.
    if (mvec_Commands.size() == mvec_Commands.capacity()) {
      mvec_Commands.reserve(std::max<size_t>(16, 2 * mvec_Commands.size()));
    }
    mvec_Commands.push_back(QueueText(lstr_Command));
    Long index = mlng_CommandCount;
    mlng_CommandCount = next;
    return index;
  });
}

Boolean database::Execute(StringView lstr_Command, ResultTarget* lrs_Table,
                          Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    Connection& connection = *mobj_Connection;
    std::lock_guard<ConnectionLock> entered(connection.lock);
    mbln_StatementRan = false;
    connection.SettleOwed(kSource);
    String error;
    EngineTable table = connection.engine.sqlite_getTable(connection.Handle(),
                                                          lstr_Command, error);
    mbln_StatementRan = table.HasTable();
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

char* database::NewCommandRoom(size_t bytes, bool& shared) {
  // A long text is kept in a block of its own; the last block keeps
  // taking short ones.
  const bool own = bytes > kCommandBlockBytes / 4;
  auto block =
      std::make_unique_for_overwrite<char[]>(own ? bytes : kCommandBlockBytes);
  char* p = block.get();
  mvec_CommandBlocks.push_back(std::move(block));
  shared = !own;
  if (shared) {
    mp_BlockNext = p;
    mlng_BlockFree = kCommandBlockBytes;
  }
  return p;
}

database::QueuedText database::QueueText(StringView text) {
  const size_t n = text.size();
  // Room for either form; what a shared block gives is taken only as far
  // as the form written needs, in whole units so every text starts where a
  // unit may.
  const size_t room = 2 * n + 2;
  bool shared = room <= mlng_BlockFree;
  char* to = shared ? mp_BlockNext : NewCommandRoom(room, shared);
  QueuedText queued{to, n, sqlite::ToPlainEngineText(text, to)};
  size_t used = n + 1;
  if (!queued.plain) {
    std::memcpy(to, text.data(), n * sizeof(char16_t));
    used = n * sizeof(char16_t);
  }
  if (shared) {
    used += used & 1;
    mp_BlockNext += used;
    mlng_BlockFree -= used;
  }
  return queued;
}

void database::RunQueued(const QueuedText& command) {
  // Nothing is owed here: BEGIN settled it, and only a batch's failure road
  // owes one.
  Connection& connection = *mobj_Connection;
  String error;
  EngineTable table =
      command.plain ? connection.engine.sqlite_getTablePlain(
                          connection.Handle(),
                          static_cast<const char*>(command.data), error)
                    : connection.engine.sqlite_getTable(
                          connection.Handle(),
                          StringView(static_cast<const char16_t*>(command.data),
                                     command.units),
                          error);
  mbln_StatementRan = table.HasTable();
  if (!table.HasTable() || !error.empty()) {
    RaiseStatementFailure(table.HasTable(), error);
  }
}

Boolean database::ExecuteAll(Long* llng_ErrorLine,
                             Long* /*llng_LinesAffected*/) {
  Long index = 0;
  bool in_transaction = false;
  // The lock covers the failure road too: the rollback runs before another
  // thread's statement can.
  Connection& connection = *mobj_Connection;
  std::lock_guard<ConnectionLock> entered(connection.lock);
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
          const QueuedText& command = mvec_Commands[static_cast<size_t>(k)];
          if (command.plain
                  ? HasNonSpace(std::string_view(
                        static_cast<const char*>(command.data), command.units))
                  : HasNonSpace(
                        StringView(static_cast<const char16_t*>(command.data),
                                   command.units))) {
            RunQueued(command);
          }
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
          if (!mbln_StatementRan) connection.owed = OwedRollback::kTransaction;
          throw;
        }
      });
}

}  // namespace quintera
