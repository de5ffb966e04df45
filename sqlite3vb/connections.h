// The calls on a connection handle: open, close, the table call and the
// counts kept by the connection. Each answers as its export documents
// (sqlite3vb.h) and may throw std::bad_alloc, which the exports settle.
#ifndef SQLITE3VB_CONNECTIONS_H_
#define SQLITE3VB_CONNECTIONS_H_

#include <stdint.h>

#include "library.h"

namespace sqlite3vb {

int32_t Open(const char* path, int32_t* handle);
int32_t Close(int32_t handle);
sqlite3vb_table* GetTable(int32_t handle, const char* sql, char** err);
int32_t LastInsertRowid(int32_t handle);
int32_t Changes(int32_t handle);
int64_t LastInsertRowid64(int32_t handle);
int64_t Changes64(int32_t handle);
int32_t Autocommit(int32_t handle);

}  // namespace sqlite3vb

#endif  // SQLITE3VB_CONNECTIONS_H_
