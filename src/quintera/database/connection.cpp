#include "quintera/database/connection.h"

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/errors/erros.h"

namespace quintera {

Connection::~Connection() {
  const Long handle = Handle();
  if (handle == 0) return;
  try {
    engine.sqlite_close(handle);
  } catch (...) {
    // Nothing can be reported from a destructor; the engine keeps the
    // connection as it would have without this close.
  }
}

void Connection::Open(StringView path) {
  Long handle = 0;
  // The engine writes the handle even when it raises afterwards.
  struct Keep {
    std::atomic<Long>& to;
    Long& from;
    ~Keep() { to.store(from, std::memory_order_relaxed); }
  } keep{handle_, handle};
  owed = OwedRollback::kNone;
  engine.sqlite_open(path, handle);
}

void Connection::Close() {
  engine.sqlite_close(Handle());
  handle_.store(0, std::memory_order_relaxed);
  owed = OwedRollback::kNone;
}

bool Connection::Run(StringView sql, String& error) {
  return engine.sqlite_getTable(Handle(), sql, error).HasTable();
}

void Connection::Settle(StringView source) {
  String error;
  const bool savepoint = owed == OwedRollback::kSavepoint;
  if (!Run(savepoint ? u"ROLLBACK TO quintera_rows" : u"ROLLBACK TRANSACTION",
           error)) {
    if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, source);
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
  // It ran: the rows are gone, or there was nothing left to roll back.
  owed = OwedRollback::kNone;
  if (savepoint) {
    // An empty savepoint that stays (its RELEASE failed) changes nothing
    // the caller's COMMIT or ROLLBACK does.
    try {
      error.clear();
      Run(u"RELEASE quintera_rows", error);
    } catch (const RaisedError&) {
    }
  }
}

}  // namespace quintera
