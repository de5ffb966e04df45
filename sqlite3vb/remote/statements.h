// SQL text as the remote back end sends it: one statement per request (a
// node runs only the first statement of a query text), each classified by
// its leading keyword for how it is sent and how it moves the transaction
// state the back end keeps.
#ifndef SQLITE3VB_REMOTE_STATEMENTS_H_
#define SQLITE3VB_REMOTE_STATEMENTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace sqlite3vb::remote {

// The statements of `sql` in order, each with its terminating semicolon
// when it has one; texts holding only spaces, comments or semicolons are
// left out. Statement ends are found by SQLite's own completeness test, so
// semicolons inside literals, comments and trigger bodies do not split.
std::vector<std::string_view> SplitStatements(std::string_view sql);

struct StatementKind {
  // How it is sent: as a query (rows come back) or as an execution.
  enum class Send { kQuery, kQueryIfColumns, kExec } send = Send::kExec;
  // What it does to the transaction, when it succeeds.
  enum class Transaction {
    kNone,
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease
  };
  Transaction transaction = Transaction::kNone;
  // INSERT, UPDATE, DELETE or REPLACE: its changes count as rows.
  bool changes_rows = false;
  // A write with a RETURNING clause. A node cannot run one: an execution
  // drops its rows, and a write sent as a query is neither replicated nor
  // survived by the node (libdqlite 1.11 stops on it).
  bool returning = false;
};

StatementKind Classify(std::string_view statement);

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_STATEMENTS_H_
