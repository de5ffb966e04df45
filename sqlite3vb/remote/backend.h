// The engine's second back end: connections to a replicated database named
// by a cluster descriptor (remote/descriptor.h) instead of an SQLite file.
// The library's exported functions hand every negative handle here; local
// handles are positive, so the two never meet.
//
// A descriptor always opens: parsing happens at open, the network only at
// the first statement, and whatever is wrong (a malformed descriptor, no
// reachable node) comes back as that statement's error text, the one
// channel the interface has for a message. Results follow the local back
// end's rules: the same table block, cell kinds, row counts and SQLite's
// own error texts; failures of the network have texts of their own:
//
//   cluster unreachable: <addresses> (<why>)
//   leader changed during the transaction: it was rolled back
//   connection lost during COMMIT: the outcome is unknown
//   connection lost: the outcome of the statement is unknown
//
// A statement refused because another connection holds a lock is sent
// again for up to 5 s, as the local back end's busy timeout waits.
// Outside a transaction a statement refused by a node that no longer leads
// (or that lost the lead and so dropped the connection's database), or a
// read whose connection dropped, is sent again once to the leader found
// anew; a write whose connection dropped after it was sent is never
// sent again (it may have taken effect). Inside a transaction any loss of
// the leader fails the statement and ends the transaction (the old leader
// dropped it); the ROLLBACK that follows succeeds without a connection.
#ifndef SQLITE3VB_REMOTE_BACKEND_H_
#define SQLITE3VB_REMOTE_BACKEND_H_

#include <stdint.h>

struct sqlite3vb_table;
struct sqlite3vb_value;
struct sqlite3;

namespace sqlite3vb::remote {

inline bool IsRemoteHandle(int32_t handle) { return handle < 0; }

// True when the file SQLite has just opened on `db` begins with the
// descriptor header. Read through SQLite's own handle of the file: opening
// and closing another descriptor of it would drop every POSIX lock this
// process holds on the file through its other connections.
bool IsDescriptor(sqlite3* db);

// As the exported functions of the same names, for descriptor paths and
// remote handles. GetTable also gives the row count for the calling
// thread's number_of_rows_from_last_call.
int32_t Open(const char* path, int32_t* handle);
int32_t Close(int32_t handle);
int64_t LastInsertRowid64(int32_t handle);
int64_t Changes64(int32_t handle);
int32_t Autocommit(int32_t handle);
struct sqlite3vb_table* GetTable(int32_t handle, const char* sql, char** err,
                                 int32_t& rows_from_call);

// The prepared-statement extension, as the exported functions of the same
// names, for remote connection and statement handles. A statement is
// compiled by the node once, when prepared (its errors and parameter count
// come from there), and each run sends its text with the bound values.
int32_t Prepare(int32_t connection, const char* sql, int32_t bytes,
                int32_t* statement, char** err);
int32_t ParameterCount(int32_t statement);
char* ParameterName(int32_t statement, int32_t index);
int32_t Bind(int32_t statement, int32_t index,
             const struct sqlite3vb_value& value);
int32_t BindValues(int32_t statement, int32_t count,
                   const struct sqlite3vb_value* values);
int32_t ClearBindings(int32_t statement);
int32_t Reset(int32_t statement);
int32_t Finalize(int32_t statement);
struct sqlite3vb_table* Run(int32_t statement, int64_t* changes, char** err);
int32_t Execute(int32_t statement, int32_t count,
                const struct sqlite3vb_value* values, int64_t* rows,
                int64_t* changes, int64_t* rowid, char** err, bool wide);
int32_t ExecuteRows(int32_t statement, int32_t rows, int32_t count,
                    const struct sqlite3vb_value* values, int32_t* done,
                    int64_t* changes, int64_t* rowid, char** err);

// The reader, as the exported functions of the same names. A run's whole
// result is received on its first step and handed out a row at a time; the
// columns' count, names and declared types are found without running the
// statement, by compiling it in this process against the database's schema
// read from the leader.
int32_t Step(int32_t statement, int32_t count,
             const struct sqlite3vb_value* values, int32_t capacity,
             struct sqlite3vb_value* row, int32_t* columns, int64_t* changes,
             char** err);
int32_t ColumnCount(int32_t statement);
// The name (or, with `declared`, the declared type) of column `index`.
int32_t ColumnText(int32_t statement, int32_t index, char** text,
                   bool declared);

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_BACKEND_H_
