// Database: a shared handle on one open database file.
//
//   auto db = quintera::Database::Open("/data/shop.db");
//   db.Execute("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name)");
//   for (const auto& row : db.Query("SELECT id, name FROM t")) ...
//
// Texts are UTF-8 (std::string_view); every member that takes text has a
// UTF-16 overload too. Failures throw Error.
//
// Handles: a copy shares the connection (reference-counted); a move leaves
// the source empty, and an empty handle (also one made by the default
// constructor) throws Error 91 from every member but IsOpen and the
// assignments. The connection closes when Close() is called or when the
// last handle, Statement, Transaction or Savepoint that holds it goes.
//
// Threads: a connection is not safe for concurrent use. Use one database,
// with everything made from it, from one thread at a time; handles may be
// copied on any thread, but the last handle of a connection or statement
// releases it there, so drop it where the connection is used.
#ifndef QUINTERA_CPP_DATABASE_H_
#define QUINTERA_CPP_DATABASE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/cpp/rows.h"
#include "quintera/database/database.h"

namespace quintera {

class Statement;

class QUINTERA_API Database {
 public:
  // Opens the file at `path` (the engine creates it when it is missing).
  static Database Open(std::string_view path);
  static Database Open(std::u16string_view path);
  // Creates or opens `name` in `folder`: the path is `folder` followed
  // directly by `name` (so `folder` ends in its separator), ".db" appended
  // unless `name` ends in it. Both must be non-blank (else Error -9999).
  static Database Create(std::string_view folder, std::string_view name);
  static Database Create(std::u16string_view folder, std::u16string_view name);

  // An empty handle.
  Database() noexcept = default;
  // The handle of a core database object (which must be owned through Ref).
  explicit Database(Ref<database> core) noexcept : db_(std::move(core)) {}

  // True when the handle holds a database whose connection is open.
  bool IsOpen() const noexcept { return db_ && db_->Handle() != 0; }

  // Runs one statement; returns the rows it changed (for a query, the rows
  // it returned).
  int64_t Execute(std::string_view sql);
  int64_t Execute(std::u16string_view sql);

  // Runs one statement and returns its rows.
  Rows Query(std::string_view sql);
  Rows Query(std::u16string_view sql);

  // Compiles one statement for repeated runs with parameters.
  Statement Prepare(std::string_view sql);
  Statement Prepare(std::u16string_view sql);

  // Queues a copy of `sql` for ExecuteAll (nothing is tested until it runs)
  // and returns its index: 0 for the first. The queue is never cleared, so
  // a batch usually has a Database of its own.
  int64_t AddCommand(std::string_view sql);
  int64_t AddCommand(std::u16string_view sql);
  // Runs every queued statement inside one transaction. At the first
  // failure the transaction is rolled back, *error_line receives where it
  // failed (as the core's ExecuteAll gives it: 0 for BEGIN, the command's
  // index, or the command count for COMMIT) and the error is thrown.
  void ExecuteAll(int64_t* error_line = nullptr);

  // The rowid of the connection's most recent successful INSERT (0 before
  // any).
  int64_t LastInsertRowId();

  // The path of the file.
  std::string Path() const;

  // Closes the connection; statements prepared on it throw -9994 at their
  // next use. Closing a closed database does nothing.
  void Close();

  // The core object, for the members the handle does not offer.
  database& Core() const;

 private:
  Ref<database> db_;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_DATABASE_H_
