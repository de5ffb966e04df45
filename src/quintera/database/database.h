// Class database: a client's hold on one database file. It builds the
// file's path, opens and closes the engine connection, runs one statement
// (Execute) or a queued batch inside one transaction (addCommand,
// ExecuteAll).
//
// The five methods CreateDataBase, OpenDataBase, CloseDataBase, Execute and
// ExecuteAll arm a handler: whatever is raised inside reaches the caller
// unchanged (Number, Source, Description, HelpFile, HelpContext). They
// return True whenever they return; every failure is a raised error.
// Memory running out inside any member (the constructor included) raises
// out of memory (7), never std::bad_alloc.
//
// Threads: the calls of a database and of the commands prepared on it that
// run SQL or open and close the connection take the connection's one lock,
// so such a call made while another thread is inside one waits for it (a
// statement never lands inside another call's transaction). The rest of
// the object (the path, the queue of addCommand) is not safe for
// concurrent use: call one object from one thread at a time; a resultset
// given to Execute is written during the call, so it must not be in use on
// another thread either. The component module serializes the calls its
// late-bound clients make on one object. Errors are recorded per thread:
// the pending error record a raise leaves belongs to the thread that made
// the call.
#ifndef QUINTERA_DATABASE_DATABASE_H_
#define QUINTERA_DATABASE_DATABASE_H_

#include <memory>
#include <string_view>

#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"

namespace quintera {

class Connection;

class QUINTERA_API database : public Object {
 public:
  database();
  // Gives up the object's hold on its connection: an open connection closes
  // with its last owner, this object or the last command prepared on it.
  // Never throws.
  ~database() override;

  // The engine's connection handle; 0 when no connection is open.
  Long Handle() const;

  // The full path of the database file. The write stores `valor` as it is
  // (a blank text too) and leaves an open connection alone.
  String DataBasePath() const;
  void DataBasePath(StringView valor);

  // With no stored path: builds it as `lstr_Path` followed directly by
  // `lstr_DataBaseName`, ".db" appended unless the name ends in ".db"
  // (case-sensitive); both must be non-blank, else -9999 and nothing
  // changes. With a stored path the arguments are ignored. Then opens the
  // path (closing a connection the object already holds first) and tests
  // that the engine wrote a nonzero handle and that a regular file exists
  // there, else -9998 (the path stays, Handle holds what the engine wrote).
  Boolean CreateDataBase(StringView lstr_Path = {},
                         StringView lstr_DataBaseName = {});

  // With a connection open: returns True at once, argument ignored.
  // Otherwise adopts a non-blank argument as the path (exactly), raises
  // -9997 when the path is still blank, else opens as CreateDataBase does.
  Boolean OpenDataBase(StringView lstr_DataBasePath = {});

  // Closes an open connection and sets Handle to 0; a closed object is left
  // alone. When the engine call raises, Handle keeps its value.
  Boolean CloseDataBase();

  // Queues a copy of `lstr_Command` (no test of any kind) and returns its
  // index: 0 for the first. Beyond the Long range: overflow, count unchanged.
  Long addCommand(StringView lstr_Command);

  // Runs `lstr_Command` on the connection (handle 0 included) as it is.
  // A given `lrs_Table` receives the engine's table before the error text is
  // examined; its own error then reaches the caller. A non-blank error text
  // raises -9995 with that text. When the engine returns no table the
  // statement failed: -9995 with the engine's text, or out of memory (7)
  // when it gave none; `lrs_Table` is then left as it was. On success
  // *llng_LinesAffected receives the engine's row count; on failure it is
  // not written.
  Boolean Execute(StringView lstr_Command, ResultTarget* lrs_Table = nullptr,
                  Long* llng_LinesAffected = nullptr);

  // Runs every queued non-blank command inside BEGIN/COMMIT TRANSACTION.
  // At the first failure: *llng_ErrorLine receives the loop index (0 for
  // BEGIN or an empty queue, k for command k, the command count for COMMIT),
  // the transaction is rolled back when it was begun, and the failure is
  // raised again unchanged (a failing rollback's error replaces it).
  // *llng_LinesAffected is never written. The queue is never cleared.
  Boolean ExecuteAll(Long* llng_ErrorLine = nullptr,
                     Long* llng_LinesAffected = nullptr);

  // UTF-8 forms of the members above that take text, for C++ callers
  // (`db.Execute("SELECT 1", &rs)`): each converts its texts to UTF-16 once
  // (a malformed UTF-8 sequence becomes U+FFFD, as everywhere in the C++
  // API) and then behaves exactly as the UTF-16 member, raising what it
  // raises. They take no defaults, so a call without texts keeps choosing
  // the UTF-16 members.
  void DataBasePath(std::string_view valor);
  Boolean CreateDataBase(std::string_view lstr_Path,
                         std::string_view lstr_DataBaseName);
  Boolean OpenDataBase(std::string_view lstr_DataBasePath);
  Long addCommand(std::string_view lstr_Command);
  Boolean Execute(std::string_view lstr_Command,
                  ResultTarget* lrs_Table = nullptr,
                  Long* llng_LinesAffected = nullptr);

 private:
  friend class DatabaseTestPeer;
  // A command prepared on the database shares its connection.
  friend class command;

  // True when `text` holds nothing but U+0020 spaces (or nothing at all).
  Boolean isBlank(StringView text) const;
  Boolean isNotBlank(StringView text) const;

  // The command queue and the rest of the object's working state
  // (database_internals.h).
  struct Internals;

  // The connection, shared with the commands prepared on it: the engine
  // wrapper and the handle. Made with the object and kept for its life,
  // across closes and reopens.
  std::shared_ptr<Connection> mobj_Connection;
  String mstr_DataBasePath;
  // Made with the object and kept for its life.
  std::unique_ptr<Internals> mobj_Internals;
};

}  // namespace quintera

#endif  // QUINTERA_DATABASE_DATABASE_H_
