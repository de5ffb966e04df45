// The calls on a prepared statement: prepare, bind, run, execute, finalize.
// Each answers as its export documents (sqlite3vb.h) and may throw
// std::bad_alloc, which the exports settle.
#ifndef SQLITE3VB_STATEMENTS_H_
#define SQLITE3VB_STATEMENTS_H_

#include <stdint.h>

#include "library.h"

namespace sqlite3vb {

struct Statement;

// Binds values[0..count-1] as sqlite3vb_execute16 does (UTF-16 texts and
// values left as bound among them) to the statement, whose connection the
// caller holds; count 0 binds nothing. On failure *err receives a new text.
int32_t BindPending(Statement& statement, int32_t count,
                    const sqlite3vb_value* values, char** err);

int32_t Prepare(int32_t connection_handle, const char* sql, int32_t bytes,
                int32_t* out, char** err);
int32_t Finalize(int32_t handle);
int32_t ParameterCount(int32_t handle);
char* ParameterName(int32_t handle, int32_t index);

int32_t BindNull(int32_t handle, int32_t index);
int32_t BindInt64(int32_t handle, int32_t index, int64_t value);
int32_t BindDouble(int32_t handle, int32_t index, double value);
int32_t BindText(int32_t handle, int32_t index, const char* utf8,
                 int32_t bytes);
int32_t BindBlob(int32_t handle, int32_t index, const void* data,
                 int32_t bytes);
int32_t BindValues(int32_t handle, int32_t count,
                   const sqlite3vb_value* values);
int32_t ClearBindings(int32_t handle);
int32_t Reset(int32_t handle);

sqlite3vb_table* RunPrepared(int32_t handle, int64_t* changes, char** err);

// sqlite3vb_execute, and sqlite3vb_execute16 when `wide`.
int32_t ExecutePrepared(int32_t handle, int32_t count,
                        const sqlite3vb_value* values, int64_t* rows,
                        int64_t* changes, int64_t* rowid, char** err,
                        bool wide);

int32_t ExecuteRows(int32_t handle, int32_t rows, int32_t count,
                    const sqlite3vb_value* values, int32_t* done,
                    int64_t* changes, int64_t* rowid, char** err);

}  // namespace sqlite3vb

#endif  // SQLITE3VB_STATEMENTS_H_
