// Transaction and Savepoint: guards that undo their work unless it is
// committed.
//
//   {
//     quintera::Transaction t(db, quintera::Transaction::Immediate);
//     insert.Exec();             // an exception here rolls everything back
//     t.Commit();
//   }                            // not committed: rolled back here
//
// The constructor begins (a failure to begin throws Error and leaves no
// guard); Commit() (Release() for a savepoint) makes the work stay;
// Rollback() undoes it at once; the destructor rolls back whatever is
// still open and never throws (a failing rollback is ignored: the engine
// has then ended the transaction itself, or the connection is gone). A
// failing Commit() throws and leaves the guard open, so the destructor
// still rolls back.
//
// A Transaction cannot nest (the engine refuses a second BEGIN: Error
// -9995); Savepoints nest, inside a Transaction or on their own. Guards
// hold their database open; they can be neither copied nor moved, so each
// ends in the scope that made it. Threads: as Database.
#ifndef QUINTERA_CPP_TRANSACTION_H_
#define QUINTERA_CPP_TRANSACTION_H_

#include <string>
#include <string_view>

#include "quintera/common/export.h"
#include "quintera/cpp/database.h"

namespace quintera {

class QUINTERA_API Transaction {
 public:
  // How the transaction takes its locks: at the first read or write
  // (Deferred), a write lock at once (Immediate, so a writer never meets a
  // busy database half-way), or an exclusive one at once (Exclusive).
  enum Mode { Deferred, Immediate, Exclusive };

  explicit Transaction(const Database& db, Mode mode = Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();
  void Rollback();
  // True until Commit or Rollback succeeds.
  bool IsActive() const noexcept { return active_; }

 private:
  Database db_;
  bool active_ = false;
};

class QUINTERA_API Savepoint {
 public:
  // A savepoint named `name` (any text: it is quoted as an identifier),
  // or with a name of its own when `name` is empty.
  explicit Savepoint(const Database& db, std::string_view name = {});
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  // Keeps the work (RELEASE): it becomes part of the enclosing
  // transaction, or is committed when there is none.
  void Release();
  // Undoes the work since the savepoint began, and ends it.
  void Rollback();
  bool IsActive() const noexcept { return active_; }
  const std::string& Name() const noexcept { return name_; }

 private:
  Database db_;
  std::string name_;
  std::string quoted_;  // the name as an SQL identifier
  bool active_ = false;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_TRANSACTION_H_
