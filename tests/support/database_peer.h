// Reaches the private members of database that tests need.
#ifndef QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_
#define QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_

#include "quintera/database/database.h"

namespace quintera {

// Static forwarders that let a test call the private blank checks of a database and read or
// overwrite its command counter. Nothing is stored here: each call acts on the database passed in.
class DatabaseTestPeer {
 public:
  static Boolean IsBlank(const database& db, StringView s) {
    return db.isBlank(s);
  }
  static Boolean IsNotBlank(const database& db, StringView s) {
    return db.isNotBlank(s);
  }
  static Long CommandCount(const database& db) { return db.mlng_CommandCount; }
  static void SetCommandCount(database& db, Long n) {
    db.mlng_CommandCount = n;
  }
};

}  // namespace quintera

#endif  // QUINTERA_TESTS_SUPPORT_DATABASE_PEER_H_
