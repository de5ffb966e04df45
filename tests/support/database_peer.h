// Reaches the private members of database that tests need.
#ifndef QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_
#define QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_

#include "quintera/database/connection.h"
#include "quintera/database/database.h"
#include "quintera/database/database_internals.h"

namespace quintera {

class DatabaseTestPeer {
 public:
  static Boolean IsBlank(const database& db, StringView s) {
    return db.isBlank(s);
  }
  static Boolean IsNotBlank(const database& db, StringView s) {
    return db.isNotBlank(s);
  }
  // The connection the database shares with its commands.
  static Connection& ConnectionOf(database& db) { return *db.mobj_Connection; }
  static Long CommandCount(const database& db) {
    return db.mobj_Internals->commands.Count();
  }
  // Empties the queue and lets it take at most `limit` texts, so that a
  // full queue can be reached without two billion of them.
  static void LimitQueue(database& db, Long limit) {
    db.mobj_Internals->commands = CommandQueue(limit);
  }
};

}  // namespace quintera

#endif  // QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_
