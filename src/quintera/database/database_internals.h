// What a database object keeps beyond the members of its object model: the
// command queue and whether its last statement ran. Behind one pointer, so
// that the installed header shows none of it and it can change without
// changing the class's layout. Internal: not an installed header.
#ifndef QUINTERA_DATABASE_DATABASE_INTERNALS_H_
#define QUINTERA_DATABASE_DATABASE_INTERNALS_H_

#include "quintera/database/command_queue.h"
#include "quintera/database/database.h"

namespace quintera {

struct database::Internals {
  // The texts addCommand queued, in order; the batch runs them all.
  CommandQueue commands;
  // Whether the engine ran the statement Execute last gave it (it returned
  // a table, whatever the error text). A batch's ROLLBACK that did not run
  // is owed to the connection (Connection::owed): the next statement anyone
  // runs on it rolls the batch back first, so nothing later runs inside a
  // transaction that closing would undo.
  bool statement_ran = false;
};

}  // namespace quintera

#endif  // QUINTERA_DATABASE_DATABASE_INTERNALS_H_
