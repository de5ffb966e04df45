// Connection: the state of one engine connection, owned once and shared
// (reference counted) by the database that opens it and by every command
// prepared on it: the handle, the rollback a failure could not run, and the
// one lock under which everything that runs SQL on the connection runs.
// Internal: not an installed header.
//
// Whoever runs SQL on the connection (database::Execute, ExecuteAll, the
// command's Prepare, Execute and ExecuteRows) holds `lock` for the whole
// call, its failure road included, and settles an owed rollback before its
// own statement. So a statement from one object never lands inside another
// object's transaction, and work reported done is never undone afterwards
// by a rollback that was left for later.
#ifndef QUINTERA_DATABASE_CONNECTION_H_
#define QUINTERA_DATABASE_CONNECTION_H_

#include <atomic>
#include <cstdint>

#include "quintera/common/types.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/recursive_lock.h"

namespace quintera {

// What a failure on the connection left to roll back, because the engine
// could not run the rollback at the time.
enum class OwedRollback : uint8_t {
  kNone,
  // The transaction a batch or ExecuteRows began: ROLLBACK TRANSACTION.
  kTransaction,
  // ExecuteRows' savepoint inside the caller's transaction: ROLLBACK TO it,
  // then RELEASE it, so the caller's transaction stays open without the
  // rows.
  kSavepoint,
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the connection when it is still open: its last owner is gone.
  // Never throws.
  ~Connection();

  // The engine's handle; 0 when none is open. Read without the lock (a
  // command's check that its connection is still the one it prepared on);
  // written under it.
  Long Handle() const noexcept {
    return handle_.load(std::memory_order_relaxed);
  }

  // Opens `path` (under the lock); Handle holds what the engine wrote, and
  // nothing is owed on the new connection.
  void Open(StringView path);
  // Closes an open connection (under the lock); Handle reads 0 afterwards
  // and nothing is owed. When the engine raises, Handle keeps its value.
  void Close();

  // Rolls back what is owed, if anything (under the lock): raises the
  // engine's error with `source` (or out of memory, 7) when the rollback
  // did not run, and then stays owed.
  // (`source` a zero-terminated text, measured only when it is needed.)
  void SettleOwed(const char16_t* source) {
    if (owed != OwedRollback::kNone) Settle(source);
  }

  // Runs `sql` on the connection for its own sake (a rollback, a frame
  // statement), with no table kept: true when the engine ran it (returned
  // a table), whatever its error text; `error` receives that text.
  bool Run(StringView sql, String& error);

  sqlite engine;
  platform::RecursiveLock lock;
  OwedRollback owed = OwedRollback::kNone;  // under the lock

 private:
  void Settle(StringView source);

  std::atomic<Long> handle_{0};
};

}  // namespace quintera

#endif  // QUINTERA_DATABASE_CONNECTION_H_
