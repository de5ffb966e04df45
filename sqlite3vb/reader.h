// The forward-only read of a prepared statement: one row per call, and the
// columns' count, names and declared types. Each answers as its export
// documents (sqlite3vb.h) and may throw std::bad_alloc, which the exports
// settle.
#ifndef SQLITE3VB_READER_H_
#define SQLITE3VB_READER_H_

#include <stdint.h>

#include "library.h"

namespace sqlite3vb {

int32_t Step(int32_t handle, int32_t count, const sqlite3vb_value* values,
             int32_t capacity, sqlite3vb_value* row, int32_t* columns,
             int64_t* changes, char** err);
int32_t ColumnCount(int32_t handle);
int32_t ColumnName(int32_t handle, int32_t index, char** name);
int32_t ColumnDecltype(int32_t handle, int32_t index, char** type);

}  // namespace sqlite3vb

#endif  // SQLITE3VB_READER_H_
