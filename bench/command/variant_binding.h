// The floor of binding a script's rows: cells read in place from a
// two-dimensional SAFEARRAY of VARIANT as VBScript holds `Dim rows(n - 1,
// c - 1)` (the first dimension fastest in memory), each bound to SQLite as
// it stands, a BSTR as UTF-16 (sqlite3_bind_text16), with no copy: what any
// adapter that reads the client's array has to do. Shared by w2_raw.exe and
// the bench's RawRows object.
#ifndef QUINTERA_BENCH_COMMAND_VARIANT_BINDING_H_
#define QUINTERA_BENCH_COMMAND_VARIANT_BINDING_H_

#include <sqlite3.h>
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdint>

inline void BindCell(sqlite3_stmt* stmt, int position, const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_I4:
      sqlite3_bind_int64(stmt, position, V_I4(&v));
      break;
    case VT_R8:
      sqlite3_bind_double(stmt, position, V_R8(&v));
      break;
    case VT_BSTR:
      sqlite3_bind_text16(stmt, position, V_BSTR(&v),
                          static_cast<int>(::SysStringByteLen(V_BSTR(&v))),
                          SQLITE_STATIC);
      break;
    default:
      sqlite3_bind_null(stmt, position);
      break;
  }
}

// Inserts every row of `sa` through `stmt` (one parameter per column),
// between BEGIN and COMMIT on `db`; answers the rows inserted, or -1 when
// SQLite refuses a step (the transaction then rolled back).
inline int64_t InsertRows(sqlite3* db, sqlite3_stmt* stmt, SAFEARRAY* sa) {
  if (!sa || ::SafeArrayGetDim(sa) != 2) return -1;
  // The bounds are stored last dimension first.
  const int64_t rows = sa->rgsabound[1].cElements;
  const int columns = static_cast<int>(sa->rgsabound[0].cElements);
  VARIANT* cells = nullptr;
  if (FAILED(::SafeArrayAccessData(sa, reinterpret_cast<void**>(&cells)))) {
    return -1;
  }
  int64_t done = 0;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
    for (; done < rows; ++done) {
      for (int c = 0; c < columns; ++c) {
        BindCell(stmt, c + 1, cells[c * rows + done]);
      }
      const int rc = sqlite3_step(stmt);
      sqlite3_reset(stmt);
      if (rc != SQLITE_DONE) break;
    }
    if (done == rows) {
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        done = -1;
      }
    } else {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      done = -1;
    }
  } else {
    done = -1;
  }
  ::SafeArrayUnaccessData(sa);
  return done;
}

#endif  // QUINTERA_BENCH_COMMAND_VARIANT_BINDING_H_
