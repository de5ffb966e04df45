// Handles and their slots: the connection and statement slots behind the
// handles the library hands out, the registry that maps one to the other,
// and the one way every call on a handle reaches its slot (LockConnection,
// LockStatement), locked.
#ifndef SQLITE3VB_HANDLES_H_
#define SQLITE3VB_HANDLES_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "library.h"
#include "locks.h"

namespace sqlite3vb {

struct Statement;

// One connection slot. Slots are owned by the registry and never freed: a
// closed connection's slot goes back to the registry's free list and serves
// the next open under its new handle. A pointer to a slot therefore stays
// valid for the life of the process, and `id` (the handle while open, 0
// once closed; written under `mutex`) tells whether it still means the
// handle a caller holds: handles are never reused, so a slot showing that
// handle under its lock is that connection, open.
struct Connection {
  ConnectionMutex mutex;
  std::atomic<int32_t> id{0};
  sqlite3* db = nullptr;  // null once closed
  // The statements prepared on `db` and not yet finalized; closing the
  // connection finalizes them.
  std::vector<Statement*> statements;
  Connection* next_free = nullptr;  // on the free list (registry's mutex)
};

// One statement slot, kept and reused as connection slots are. `id` is the
// handle while the statement lives (0 once finalized, by sqlite3vb_finalize
// or by closing its connection); it, `stmt` and `connection` are written
// under the mutex of the connection the statement is (or was) prepared on.
struct Statement {
  std::atomic<Connection*> connection{nullptr};
  std::atomic<int32_t> id{0};
  sqlite3_stmt* stmt = nullptr;    // null once finalized
  Statement* next_free = nullptr;  // on the free list (registry's mutex)
  // The UTF-8 of the texts sqlite3vb_execute16 bound without a copy, per
  // parameter (index - 1): SQLite reads them in place until the parameter
  // is bound again, so each lives as long as the statement or its next
  // value. `spare` receives the next text before it is bound and trades
  // places with the one it replaces once the bind succeeded. Guarded, like
  // `stmt`, by the connection's mutex; released when the statement is
  // finalized.
  struct Text {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
  };
  std::vector<Text> texts;
  Text spare;
  // The connection's total changes when the statement's current run began
  // (sqlite3vb_step), so its end can tell whether the run changed rows.
  int64_t run_total = 0;

  // Frees the texts when the statement is finalized (the slot may serve
  // another statement for long). Allocates nothing.
  void ReleaseTexts() noexcept {
    std::vector<Text>().swap(texts);
    spare = Text();
  }
};

// Gives `db`, just opened, a slot and a new handle, written to *handle;
// SQLITE_FULL when every handle has been handed out once, SQLITE_NOMEM when
// memory runs out. On failure `db` is the caller's to close.
int32_t AddConnection(sqlite3* db, int32_t* handle);

// Gives `stmt`, prepared on `connection` (whose lock the caller holds), a
// slot and a new handle, written to *handle; SQLITE_FULL or SQLITE_NOMEM as
// AddConnection, with `stmt` then the caller's to finalize.
int32_t AddStatement(Connection* connection, sqlite3_stmt* stmt,
                     int32_t* handle);

// Returns the slots of `connection` (open as `handle`, its lock held, its
// connection and statements closed) and of its statements to the free
// lists, their handles no longer found. Allocates nothing.
void RemoveConnection(Connection* connection, int32_t handle);

// Returns the slot of `statement` (live as `handle`, its connection's lock
// held, its statement finalized) to the free list. Allocates nothing.
void RemoveStatement(Statement* statement, int32_t handle);

// Per thread: the connection and the statement slot its last call used
// (null before its first), and the rows its last sqlite_get_table counted.
// A call on the same handle again, the usual case, then finds its slot
// without the registry's mutex: the slot's id, checked under the
// connection's lock, says whether it is still the one. Gain: W3 (100k point
// queries) 102 instructions a query against the registry's lookup each time
// (bash scripts/bench.sh --reps 1 --only w3 --no-late --no-python).
//
// Kept so that no thread ever needs an allocation to reach it: this library
// is loaded at run time, and a plain thread_local would get its storage on
// a thread's first access (glibc's dynamic TLS, mingw's emulated TLS), where
// a failed allocation ends the process. On ELF the initial-exec model puts
// it in the static TLS area each thread receives when it starts; on Windows
// each value lives in a TLS slot taken when the library loads.
#ifdef _WIN32
struct ThreadSlot {
  DWORD index = TlsAlloc();
  ~ThreadSlot() {
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  }
  void* Get() const {
    return index == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(index);
  }
  void Set(void* value) const {
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, value);
  }
};
extern ThreadSlot g_rows_slot;
extern ThreadSlot g_connection_slot;
extern ThreadSlot g_statement_slot;

// The row count is held in the slot itself in place of a pointer.
inline void SetRowsFromLastCall(int32_t rows) {
  g_rows_slot.Set(reinterpret_cast<void*>(static_cast<intptr_t>(rows)));
}
inline int32_t RowsFromLastCall() {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(g_rows_slot.Get()));
}
inline Connection* LastConnection() {
  return static_cast<Connection*>(g_connection_slot.Get());
}
inline void RememberConnection(Connection* c) { g_connection_slot.Set(c); }
inline Statement* LastStatement() {
  return static_cast<Statement*>(g_statement_slot.Get());
}
inline void RememberStatement(Statement* s) { g_statement_slot.Set(s); }
#else
struct ThreadState {
  int32_t rows_from_last_call;
  Connection* connection;
  Statement* statement;
};
// __thread rather than thread_local: a plain structure with no initializer
// to run, so a use in another file reads it directly, with no call to a
// thread-local wrapper.
extern __thread ThreadState t_state __attribute__((tls_model("initial-exec")));

inline void SetRowsFromLastCall(int32_t rows) {
  t_state.rows_from_last_call = rows;
}
inline int32_t RowsFromLastCall() { return t_state.rows_from_last_call; }
inline Connection* LastConnection() { return t_state.connection; }
inline void RememberConnection(Connection* c) { t_state.connection = c; }
inline Statement* LastStatement() { return t_state.statement; }
inline void RememberStatement(Statement* s) { t_state.statement = s; }
#endif

// The slot of `handle` in the registry, remembered as the thread's last
// one; null for none. Out of line: the remembered slot is the usual case.
// The slot may be closed (or reused) by the time the caller locks it, which
// is why callers check its id under the lock.
Connection* FindConnection(int32_t handle);
Statement* FindStatement(int32_t handle);

// Test builds of the library (SQLITE3VB_TEST_HOOKS) can run code between a
// call's lookup of its slot and its lock, where another thread may close or
// finalize what was found; the shipped library has no such point.
#ifdef SQLITE3VB_TEST_HOOKS
extern void (*between_lookup_and_lock)(int32_t handle);
#define SQLITE3VB_BETWEEN_LOOKUP_AND_LOCK(handle)          \
  do {                                                     \
    if (::sqlite3vb::between_lookup_and_lock != nullptr) { \
      ::sqlite3vb::between_lookup_and_lock(handle);        \
    }                                                      \
  } while (0)
#else
#define SQLITE3VB_BETWEEN_LOOKUP_AND_LOCK(handle) ((void)0)
#endif

// Locks and returns the open connection `handle` names; null (nothing
// locked) for none: 0, closed, a statement's, never handed out.
inline Connection* LockConnection(int32_t handle) {
  if (handle == 0) return nullptr;
  Connection* c = LastConnection();
  if (c == nullptr || c->id.load(std::memory_order_relaxed) != handle) {
    c = FindConnection(handle);
    if (c == nullptr) return nullptr;
  }
  SQLITE3VB_BETWEEN_LOOKUP_AND_LOCK(handle);
  c->mutex.lock();
  if (c->id.load(std::memory_order_relaxed) == handle) return c;
  c->mutex.unlock();  // closed since it was found
  return nullptr;
}

// Locks the connection of the live statement `handle` names and returns the
// statement; null (nothing locked) for none: 0, finalized, stale, a
// connection's, never handed out.
inline Statement* LockStatement(int32_t handle) {
  if (handle == 0) return nullptr;
  Statement* s = LastStatement();
  if (s == nullptr || s->id.load(std::memory_order_relaxed) != handle) {
    s = FindStatement(handle);
    if (s == nullptr) return nullptr;
  }
  Connection* c = s->connection.load(std::memory_order_acquire);
  if (c == nullptr) return nullptr;
  SQLITE3VB_BETWEEN_LOOKUP_AND_LOCK(handle);
  c->mutex.lock();
  // The id is stored after the connection (release), so a slot showing this
  // handle shows the connection it was prepared on; a finalized or reused
  // slot shows another id.
  if (s->id.load(std::memory_order_acquire) == handle &&
      s->connection.load(std::memory_order_relaxed) == c) {
    return s;
  }
  c->mutex.unlock();
  return nullptr;
}

// Holds a connection's lock until it goes out of scope or is released.
class Held {
 public:
  explicit Held(Connection* c) : c_(c) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Release(); }
  void Release() {
    if (c_ != nullptr) c_->mutex.unlock();
    c_ = nullptr;
  }

 private:
  Connection* c_;
};

// Runs `f(connection)` on the open connection behind `handle`, locked;
// `fallback` for a handle that names none.
template <typename R, typename F>
R WithConnection(int32_t handle, R fallback, F f) {
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return fallback;
  Held held(connection);
  return f(*connection);
}

// Runs `f(statement, connection)` on the live statement behind `handle`,
// its connection locked; `fallback` for a handle that names none (0,
// finalized, stale, a connection's).
template <typename R, typename F>
R WithStatement(int32_t handle, R fallback, F f) {
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return fallback;
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  return f(*statement, *connection);
}

}  // namespace sqlite3vb

#endif  // SQLITE3VB_HANDLES_H_
