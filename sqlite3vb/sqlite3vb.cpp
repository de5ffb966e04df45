// The stand-in engine library: the seven functions of sqlite3vb.h over SQLite
// compiled into this library.
//
// SQLite is compiled with its sqlite3_open, sqlite3_close,
// sqlite3_last_insert_rowid and sqlite3_changes renamed (compile definitions
// that this file receives too), because this library exports those names
// with its own signatures. The ABI header is therefore read with the renames
// suspended, and the seven exported definitions at the end of the file come
// after the renames are withdrawn: there, and only there, the four names mean
// ours. Nothing in this file calls an exported name.

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#elif defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#pragma push_macro("sqlite3_open")
#pragma push_macro("sqlite3_close")
#pragma push_macro("sqlite3_last_insert_rowid")
#pragma push_macro("sqlite3_changes")
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
#include "sqlite3vb.h"
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
#pragma pop_macro("sqlite3_changes")
#pragma pop_macro("sqlite3_last_insert_rowid")
#pragma pop_macro("sqlite3_close")
#pragma pop_macro("sqlite3_open")

#include "sqlite3.h"

namespace {

static_assert(sizeof(sqlite3vb_cell) == 16, "cell layout is part of the ABI");
static_assert(sizeof(sqlite3vb_table) == 24,
              "header layout is part of the ABI");
static_assert(sizeof(sqlite3vb_table) % alignof(sqlite3vb_cell) == 0,
              "cells follow the header without padding");

constexpr int kBusyTimeoutMs = 5000;
constexpr char kOutOfMemory[] = "out of memory";
constexpr char kBadHandle[] = "no open database connection for this handle";
constexpr char kColumnCountMismatch[] =
    "SQL statements in the text return different column counts";
constexpr char kTooManyRows[] = "too many rows in the result";
constexpr char kBadStatement[] = "no prepared statement for this handle";
constexpr char kNoStatement[] = "the text holds no SQL statement";
constexpr char kMoreStatements[] = "the text holds more than one SQL statement";

// The platform allocator: what the caller frees returned memory with.
#ifdef _WIN32
void* PlatformAlloc(size_t n) { return CoTaskMemAlloc(n); }
void* PlatformRealloc(void* p, size_t n) { return CoTaskMemRealloc(p, n); }
void PlatformFree(void* p) { CoTaskMemFree(p); }
#else
void* PlatformAlloc(size_t n) { return malloc(n); }
void* PlatformRealloc(void* p, size_t n) { return realloc(p, n); }
void PlatformFree(void* p) { free(p); }
#endif

// A new zero-terminated copy of `text` from the platform allocator, or null.
char* PlatformCopy(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(PlatformAlloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

// A connection's lock: every use of its `db` happens under it, so SQLite can
// be built without its own per-connection mutex (SQLITE_THREADSAFE=2) and a
// close on one thread cannot pull the connection from under a query on
// another. Taken on every call, so an uncontended lock and unlock are one
// atomic instruction each, with no call out of the library: a slim
// reader/writer lock on Windows, a futex word on Linux (0 free, 1 held, 2
// held with waiters), std::mutex elsewhere. None of them allocates.
#if defined(_WIN32)
class ConnectionMutex {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#elif defined(__linux__)
class ConnectionMutex {
 public:
  void lock() {
    uint32_t expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      LockContended(expected);
    }
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) Wake();
  }

 private:
  [[gnu::noinline]] void LockContended(uint32_t seen) {
    // Mark the lock as wanted, then sleep until it is handed back free.
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_),
              FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }
  [[gnu::noinline]] void Wake() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE,
            1, nullptr, nullptr, 0);
  }

  std::atomic<uint32_t> state_{0};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};
#else
using ConnectionMutex = std::mutex;
#endif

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

  // Frees the texts when the statement is finalized (the slot may serve
  // another statement for long). Allocates nothing.
  void ReleaseTexts() noexcept {
    std::vector<Text>().swap(texts);
    spare = Text();
  }
};

// Handle table. Ids count up from 1 and are never reused; 0 is never an id.
// Connections and statements draw on one count, so no statement handle ever
// names a connection or the reverse. Allocated once and never destroyed, so
// a call during process exit finds it intact; the slots it lends out stay
// reachable from it.
struct Registry {
  std::mutex mutex;
  std::unordered_map<int32_t, Connection*> connections;
  std::unordered_map<int32_t, Statement*> statements;
  Connection* free_connections = nullptr;
  Statement* free_statements = nullptr;
  uint32_t last_id = 0;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The slot `handle` names in one of the registry's maps; null for none. The
// slot may be closed (or reused) by the time the caller locks it, which is
// why callers check its id under the lock.
template <typename T>
T* FindIn(std::unordered_map<int32_t, T*> Registry::*map, int32_t handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto& entries = registry.*map;
  auto it = entries.find(handle);
  return it == entries.end() ? nullptr : it->second;
}

// Per thread: the connection and the statement slot its last call used
// (null before its first). A call on the same handle again, the usual case,
// then finds its slot without the registry's mutex: the slot's id, checked
// under the connection's lock, says whether it is still the one.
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
ThreadSlot g_rows_slot;
ThreadSlot g_connection_slot;
ThreadSlot g_statement_slot;

// Rows counted by the calling thread's most recent sqlite_get_table call,
// held in the slot itself in place of a pointer.
void SetRowsFromLastCall(int32_t rows) {
  g_rows_slot.Set(reinterpret_cast<void*>(static_cast<intptr_t>(rows)));
}
int32_t RowsFromLastCall() {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(g_rows_slot.Get()));
}
Connection* LastConnection() {
  return static_cast<Connection*>(g_connection_slot.Get());
}
void RememberConnection(Connection* c) { g_connection_slot.Set(c); }
Statement* LastStatement() {
  return static_cast<Statement*>(g_statement_slot.Get());
}
void RememberStatement(Statement* s) { g_statement_slot.Set(s); }
#else
struct ThreadState {
  // Rows counted by the thread's most recent sqlite_get_table call.
  int32_t rows_from_last_call;
  Connection* connection;
  Statement* statement;
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadState t_state{
    0, nullptr, nullptr};

void SetRowsFromLastCall(int32_t rows) { t_state.rows_from_last_call = rows; }
int32_t RowsFromLastCall() { return t_state.rows_from_last_call; }
Connection* LastConnection() { return t_state.connection; }
void RememberConnection(Connection* c) { t_state.connection = c; }
Statement* LastStatement() { return t_state.statement; }
void RememberStatement(Statement* s) { t_state.statement = s; }
#endif

// The slot of `handle` in the registry, remembered as the thread's last
// one; null for none. Out of line: the remembered slot is the usual case.
[[gnu::noinline]] Connection* FindConnection(int32_t handle) {
  Connection* c = FindIn(&Registry::connections, handle);
  if (c != nullptr) RememberConnection(c);
  return c;
}

[[gnu::noinline]] Statement* FindStatement(int32_t handle) {
  Statement* s = FindIn(&Registry::statements, handle);
  if (s != nullptr) RememberStatement(s);
  return s;
}

// Locks and returns the open connection `handle` names; null (nothing
// locked) for none: 0, closed, a statement's, never handed out.
Connection* LockConnection(int32_t handle) {
  if (handle == 0) return nullptr;
  Connection* c = LastConnection();
  if (c == nullptr || c->id.load(std::memory_order_relaxed) != handle) {
    c = FindConnection(handle);
    if (c == nullptr) return nullptr;
  }
  c->mutex.lock();
  if (c->id.load(std::memory_order_relaxed) == handle) return c;
  c->mutex.unlock();  // closed since it was found
  return nullptr;
}

// Locks the connection of the live statement `handle` names and returns the
// statement; null (nothing locked) for none: 0, finalized, stale, a
// connection's, never handed out.
Statement* LockStatement(int32_t handle) {
  if (handle == 0) return nullptr;
  Statement* s = LastStatement();
  if (s == nullptr || s->id.load(std::memory_order_relaxed) != handle) {
    s = FindStatement(handle);
    if (s == nullptr) return nullptr;
  }
  Connection* c = s->connection.load(std::memory_order_acquire);
  if (c == nullptr) return nullptr;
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

int32_t Saturate(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// Grows `data` (allocated by Realloc's family) to hold `needed` bytes,
// doubling; false when memory runs out (the buffer is then unchanged).
template <void* (*Realloc)(void*, size_t)>
bool Grow(unsigned char*& data, size_t& capacity, size_t needed) {
  if (needed <= capacity) return true;
  size_t target = capacity < 4096 ? 4096 : capacity;
  while (target < needed) {
    if (target > SIZE_MAX / 2) {
      target = needed;
      break;
    }
    target *= 2;
  }
  void* grown = Realloc(data, target);
  if (grown == nullptr) return false;
  data = static_cast<unsigned char*>(grown);
  capacity = target;
  return true;
}

void* StdRealloc(void* p, size_t n) { return realloc(p, n); }

// Builds a result table block. Cells grow in place in a block of the platform
// allocator (header room first, so the finished table needs no copy of
// them); TEXT and BLOB payloads collect in a second buffer and are appended
// once at the end. Payload offsets are kept relative to that buffer until
// Finish() turns them into offsets from the block's start.
class TableBuilder {
 public:
  TableBuilder() = default;
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;
  ~TableBuilder() {
    // Usually both are gone (handed over, or never needed): no calls then.
    if (block_ != nullptr) PlatformFree(block_);
    if (bytes_ != nullptr) free(bytes_);
  }

  // Room for `count` more cells at the end; null when memory runs out.
  sqlite3vb_cell* AppendCells(size_t count) {
    if (count > (SIZE_MAX - kHeader) / sizeof(sqlite3vb_cell) - cells_) {
      return nullptr;
    }
    const size_t needed = kHeader + (cells_ + count) * sizeof(sqlite3vb_cell);
    if (!Grow<PlatformRealloc>(block_, block_capacity_, needed)) return nullptr;
    sqlite3vb_cell* first = CellAt(cells_);
    cells_ += count;
    return first;
  }

  // Makes the block large enough for the finished table as it stands (the
  // header, the cells so far and their payload bytes), so that Finish()
  // needs no allocation unless more is appended; false when memory runs out.
  // Called before a statement is stepped, so a statement that takes effect
  // can always be reported.
  bool ReserveFinish() {
    const size_t total =
        kHeader + cells_ * sizeof(sqlite3vb_cell) + bytes_size_;
    if (total <= block_capacity_) return true;
    void* grown = block_ == nullptr ? PlatformAlloc(total)
                                    : PlatformRealloc(block_, total);
    if (grown == nullptr) return false;
    block_ = static_cast<unsigned char*>(grown);
    block_capacity_ = total;
    return true;
  }

  // The number of cells appended so far.
  size_t cell_count() const { return cells_; }

  // Drops the cells appended after the first `count` (a row left unfinished).
  // Their payload bytes stay behind unreferenced.
  void Truncate(size_t count) {
    if (count < cells_) cells_ = count;
  }

  // Stores `size` bytes (plus a terminating zero for TEXT) as the payload of
  // `cell`; false when memory runs out.
  bool SetPayload(sqlite3vb_cell* cell, int32_t type, const void* data,
                  size_t size) {
    const size_t extra = type == SQLITE3VB_CELL_TEXT ? 1 : 0;
    if (size > UINT32_MAX || size > SIZE_MAX - extra - bytes_size_) {
      return false;
    }
    if (!Grow<StdRealloc>(bytes_, bytes_capacity_,
                          bytes_size_ + size + extra)) {
      return false;
    }
    if (size != 0) memcpy(bytes_ + bytes_size_, data, size);
    if (extra != 0) bytes_[bytes_size_ + size] = 0;
    cell->type = type;
    cell->size = static_cast<uint32_t>(size);
    cell->u.offset = bytes_size_;
    bytes_size_ += size + extra;
    return true;
  }

  // Hands over the finished block (`rows` rows of `columns` cells each), or
  // null when memory runs out; the builder is empty afterwards either way.
  // Allocates nothing when the block already has room for the whole table
  // (see ReserveFinish); spare room is given back when the platform can.
  sqlite3vb_table* Finish(int32_t rows, int32_t columns) {
    const size_t cells_bytes = kHeader + cells_ * sizeof(sqlite3vb_cell);
    const size_t total = cells_bytes + bytes_size_;
    unsigned char* block = nullptr;
    if (total <= block_capacity_) {
      // A failed shrink keeps the larger block, which serves as well.
      void* shrunk =
          total == block_capacity_ ? nullptr : PlatformRealloc(block_, total);
      block = static_cast<unsigned char*>(shrunk != nullptr ? shrunk : block_);
    } else {
      void* grown = block_ == nullptr ? PlatformAlloc(total)
                                      : PlatformRealloc(block_, total);
      if (grown == nullptr) {
        cells_ = 0;
        bytes_size_ = 0;
        return nullptr;
      }
      block = static_cast<unsigned char*>(grown);
    }
    block_ = nullptr;
    block_capacity_ = 0;
    if (bytes_size_ != 0) memcpy(block + cells_bytes, bytes_, bytes_size_);
    sqlite3vb_cell* cells = reinterpret_cast<sqlite3vb_cell*>(block + kHeader);
    for (size_t i = 0; i < cells_; ++i) {
      if (cells[i].type == SQLITE3VB_CELL_TEXT ||
          cells[i].type == SQLITE3VB_CELL_BLOB) {
        cells[i].u.offset += cells_bytes;
      }
    }
    sqlite3vb_table header;
    header.magic = SQLITE3VB_TABLE_MAGIC;
    header.rows = rows;
    header.columns = columns;
    header.reserved = 0;
    header.bytes = total;
    memcpy(block, &header, sizeof header);
    cells_ = 0;
    bytes_size_ = 0;
    return reinterpret_cast<sqlite3vb_table*>(block);
  }

 private:
  static constexpr size_t kHeader = sizeof(sqlite3vb_table);

  sqlite3vb_cell* CellAt(size_t index) {
    return reinterpret_cast<sqlite3vb_cell*>(block_ + kHeader) + index;
  }

  unsigned char* block_ = nullptr;
  size_t block_capacity_ = 0;
  size_t cells_ = 0;
  unsigned char* bytes_ = nullptr;
  size_t bytes_capacity_ = 0;
  size_t bytes_size_ = 0;
};

// What running one SQL text produced.
// The failure of a run, its message held in the platform allocator's memory
// so that it is handed to the caller as it is: nothing needs allocating
// after the failure but that one copy, and when even the copy cannot be
// made the failure is still known.
class Failure {
 public:
  Failure() = default;
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;
  ~Failure() {
    if (text_ != nullptr) PlatformFree(text_);
  }

  void Set(const char* message) {
    PlatformFree(text_);
    text_ = PlatformCopy(message);  // null when memory runs out
    failed_ = true;
  }
  bool failed() const { return failed_; }

  // The message, now the caller's; null when it could not be allocated.
  char* Release() {
    char* text = text_;
    text_ = nullptr;
    return text;
  }

 private:
  char* text_ = nullptr;
  bool failed_ = false;
};

struct Run {
  TableBuilder table;
  int32_t columns = 0;
  bool has_columns = false;
  int64_t data_rows = 0;
  int64_t changes = 0;
  Failure failure;
};

// True when a double holds the nonzero `value` exactly: its magnitude
// without its trailing zero bits fits the 53-bit significand. Decided on
// the integer alone: a round trip through double compares equal for an
// inexact value where optimized 32-bit x86 code keeps the converted value
// in an 80-bit x87 register and converts that back.
bool DoubleHoldsExactly(sqlite3_int64 value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  magnitude >>= std::countr_zero(magnitude);
  return magnitude < (uint64_t{1} << 53);
}

// INTEGER cells: Long when the value fits 32 bits, else Double when the
// double holds it exactly, else its decimal text.
bool SetInteger(Run& run, sqlite3vb_cell* cell, sqlite3_int64 value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    cell->type = SQLITE3VB_CELL_LONG;
    cell->size = 0;
    cell->u.integer = value;
    return true;
  }
  if (DoubleHoldsExactly(value)) {
    cell->type = SQLITE3VB_CELL_DOUBLE;
    cell->size = 0;
    cell->u.real = static_cast<double>(value);
    return true;
  }
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return run.table.SetPayload(cell, SQLITE3VB_CELL_TEXT, text,
                              static_cast<size_t>(result.ptr - text));
}

// Appends the current row of `stmt` (`columns` cells); false with the run's
// failure set when memory runs out.
// Inline in RunStatement's row loop, which it runs once per row.
[[gnu::always_inline]] inline bool AppendRow(Run& run, sqlite3* db,
                                             sqlite3_stmt* stmt, int columns) {
  if (run.data_rows >= INT32_MAX - 1) {
    run.failure.Set(kTooManyRows);
    return false;
  }
  const size_t row_start = run.table.cell_count();
  sqlite3vb_cell* cells = run.table.AppendCells(static_cast<size_t>(columns));
  if (cells == nullptr) {
    run.failure.Set(kOutOfMemory);
    return false;
  }
  for (int i = 0; i < columns; ++i) {
    sqlite3vb_cell* cell = cells + i;
    bool ok = true;
    // One look-up of the column serves its kind and its value: each
    // sqlite3_column_* call looks the column up again and settles a failed
    // allocation afterwards. The value is read at once, under the
    // connection's mutex, which is all the protection it needs here (SQLite
    // has no mutex of its own on our connections).
    sqlite3_value* value = sqlite3_column_value(stmt, i);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        ok = SetInteger(run, cell, sqlite3_value_int64(value));
        break;
      case SQLITE_FLOAT:
        cell->type = SQLITE3VB_CELL_DOUBLE;
        cell->size = 0;
        cell->u.real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        // No text means memory ran out (or an empty text without one):
        // sqlite3_column_text tries again and records a failed allocation
        // as the connection's error.
        if (text == nullptr) text = sqlite3_column_text(stmt, i);
        const int size = sqlite3_value_bytes(value);
        ok = (text != nullptr || sqlite3_errcode(db) != SQLITE_NOMEM) &&
             run.table.SetPayload(cell, SQLITE3VB_CELL_TEXT, text,
                                  static_cast<size_t>(size));
        break;
      }
      case SQLITE_BLOB: {
        // A zero-length BLOB comes back as a null pointer: still a BLOB.
        const void* blob = sqlite3_column_blob(stmt, i);
        const int size = sqlite3_column_bytes(stmt, i);
        ok = (blob != nullptr || size == 0) &&
             run.table.SetPayload(cell, SQLITE3VB_CELL_BLOB, blob,
                                  static_cast<size_t>(size));
        break;
      }
      default:
        cell->type = SQLITE3VB_CELL_NULL;
        cell->size = 0;
        cell->u.integer = 0;
        break;
    }
    if (!ok) {
      run.table.Truncate(row_start);
      run.failure.Set(kOutOfMemory);
      return false;
    }
  }
  ++run.data_rows;
  return true;
}

// Row 0: the column names of the first statement that has columns; false
// (and no cells) when memory runs out.
bool AppendNames(Run& run, sqlite3_stmt* stmt, int columns) {
  sqlite3vb_cell* cells = run.table.AppendCells(static_cast<size_t>(columns));
  if (cells == nullptr) return false;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    if (name == nullptr || !run.table.SetPayload(cells + i, SQLITE3VB_CELL_TEXT,
                                                 name, strlen(name))) {
      run.table.Truncate(0);
      return false;
    }
  }
  return true;
}

// Runs one statement to completion, appending its rows. False with the run's
// failure set on failure. Whatever the result needs apart from the rows (the
// block itself, the header row) is allocated before the first step, so once
// the statement has taken effect its result can always be handed over.
// Inline in its two callers: it runs once per statement of every call.
[[gnu::always_inline]] inline bool RunStatement(Run& run, sqlite3* db,
                                                sqlite3_stmt* stmt) {
  const int columns = sqlite3_column_count(stmt);
  if (columns > 0) {
    if (!run.has_columns) {
      if (!AppendNames(run, stmt, columns)) {
        // A partial header row would mislabel the table: drop the columns.
        run.failure.Set(kOutOfMemory);
        return false;
      }
      run.has_columns = true;
      run.columns = columns;
    } else if (columns != run.columns) {
      run.failure.Set(kColumnCountMismatch);
      return false;
    }
  }
  if (!run.table.ReserveFinish()) {
    run.failure.Set(kOutOfMemory);
    return false;
  }
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      if (columns > 0 && !AppendRow(run, db, stmt, columns)) return false;
      continue;
    }
    if (rc != SQLITE_DONE) {
      run.failure.Set(sqlite3_errmsg(db));
      return false;
    }
    break;
  }
  // sqlite3_changes64 keeps the count of the last INSERT/UPDATE/DELETE, even
  // across later DDL or BEGIN; count it only for a statement that changed
  // rows itself.
  if (sqlite3_total_changes64(db) != total_before) {
    run.changes += sqlite3_changes64(db);
  }
  return true;
}

// Runs every statement of `sql` in order, stopping at the first failure.
void RunText(Run& run, sqlite3* db, const char* sql) {
  const char* tail = sql;
  while (*tail != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &stmt, &next) != SQLITE_OK) {
      run.failure.Set(sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
      return;
    }
    tail = next;
    if (stmt == nullptr) continue;  // only whitespace or a comment
    const bool ok = RunStatement(run, db, stmt);
    sqlite3_finalize(stmt);
    if (!ok) return;
  }
}

// The error protocol of sqlite_get_table: on failure *err becomes a new text
// (the caller's old one is the caller's to free); on success a non-empty
// *err is overwritten in place with the empty text. False when the new text
// cannot be allocated.
bool ReplaceError(char** err, const char* message) {
  if (err == nullptr) return true;
  char* copy = PlatformCopy(message);
  if (copy == nullptr) return false;
  *err = copy;
  return true;
}

void ClearError(char** err) {
  if (err != nullptr && *err != nullptr) (*err)[0] = '\0';
}

// A table with no rows beyond the header and no columns; null when memory
// runs out.
sqlite3vb_table* EmptyTable() {
  TableBuilder builder;
  return builder.Finish(1, 0);
}

// The answer of a table call whose handle names nothing: an empty table,
// with `message` in *err; null when memory runs out.
sqlite3vb_table* EmptyTableWithError(char** err, const char* message) {
  sqlite3vb_table* table = EmptyTable();
  if (table == nullptr) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
  if (!ReplaceError(err, message)) {
    PlatformFree(table);
    return nullptr;
  }
  return table;
}

// The table a run built: its header row and its data rows, or the header
// row alone when the run returned no columns; null when memory runs out.
sqlite3vb_table* FinishTable(Run& run) {
  return run.table.Finish(
      static_cast<int32_t>(run.has_columns ? run.data_rows + 1 : 1),
      run.columns);
}

// The answer of a run that failed, or whose rows could not be handed over:
// `table` with the failure's message in *err. A null table says so when
// even the message cannot be allocated: then the caller's text stays.
sqlite3vb_table* WithFailure(Run& run, sqlite3vb_table* table, char** err) {
  char* message = run.failure.Release();
  if (message == nullptr) message = PlatformCopy(kOutOfMemory);
  if (message == nullptr) {
    PlatformFree(table);
    return nullptr;
  }
  if (err != nullptr) {
    *err = message;
  } else {
    PlatformFree(message);
  }
  return table;
}

sqlite3vb_table* GetTable(int32_t handle, const char* sql, char** err) {
  SetRowsFromLastCall(0);
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return EmptyTableWithError(err, kBadHandle);
  Held held(connection);

  Run run;
  // The automation runtime passes an empty String as a null pointer.
  RunText(run, connection->db, sql == nullptr ? "" : sql);
  held.Release();

  SetRowsFromLastCall(Saturate(run.has_columns ? run.data_rows : run.changes));
  sqlite3vb_table* table = FinishTable(run);
  if (!run.failure.failed() && table != nullptr) {
    ClearError(err);
    return table;
  }
  return WithFailure(run, table, err);
}

int32_t Open(const char* path, int32_t* handle) {
  if (handle == nullptr) return SQLITE_MISUSE;
  *handle = 0;
  if (path == nullptr) return SQLITE_MISUSE;
  sqlite3* db = nullptr;
  // URI file names stay off: a path is a path. Each connection has its own
  // mutex here, so SQLite's is not needed.
  const int rc = sqlite3_open_v2(
      path, &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  Registry& registry = TheRegistry();
  Connection* connection = nullptr;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.last_id == UINT32_MAX) {
      sqlite3_close_v2(db);
      return SQLITE_FULL;  // every id has been handed out once
    }
    try {
      if (registry.free_connections == nullptr) {
        registry.free_connections = new Connection;
      }
      connection = registry.free_connections;
      id = registry.last_id + 1;
      registry.connections.emplace(static_cast<int32_t>(id), connection);
    } catch (...) {
      sqlite3_close_v2(db);
      return SQLITE_NOMEM;
    }
    registry.free_connections = connection->next_free;
    connection->next_free = nullptr;
    registry.last_id = id;
  }
  {
    // A caller still holding the slot's previous handle may be waiting on
    // its lock: it finds the new id there and goes away empty-handed.
    std::lock_guard<ConnectionMutex> lock(connection->mutex);
    connection->db = db;
    connection->id.store(static_cast<int32_t>(id), std::memory_order_relaxed);
  }
  *handle = static_cast<int32_t>(id);
  return SQLITE_OK;
}

int32_t Close(int32_t handle) {
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return SQLITE_MISUSE;
  std::lock_guard<ConnectionMutex> held(connection->mutex, std::adopt_lock);
  // The statements prepared on the connection go with it, so it closes at
  // once and none of them can reach a closed connection; the statements
  // sqlite_get_table prepares are finalized before its call returns.
  for (Statement* statement : connection->statements) {
    sqlite3_finalize(statement->stmt);
    statement->stmt = nullptr;
    statement->ReleaseTexts();
  }
  const int rc = sqlite3_close_v2(connection->db);
  connection->db = nullptr;
  connection->id.store(0, std::memory_order_relaxed);
  // Nothing here allocates: the slots go back to the free lists, and the
  // map entries are erased in place.
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (Statement* statement : connection->statements) {
    registry.statements.erase(statement->id.load(std::memory_order_relaxed));
    statement->id.store(0, std::memory_order_relaxed);
    statement->next_free = registry.free_statements;
    registry.free_statements = statement;
  }
  std::vector<Statement*>().swap(connection->statements);
  registry.connections.erase(handle);
  connection->next_free = registry.free_connections;
  registry.free_connections = connection;
  return rc;
}

// Runs `f` on the open connection behind `handle`; `fallback` for a handle
// that names none.
template <typename R, typename F>
R WithConnection(int32_t handle, R fallback, F f) {
  Connection* connection = LockConnection(handle);
  if (connection == nullptr) return fallback;
  Held held(connection);
  return f(connection->db);
}

int32_t LastInsertRowid(int32_t handle) {
  return WithConnection(handle, 0, [](sqlite3* db) {
    // sqlite3_last_insert_rowid is renamed for the build (see the top).
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db);
    return rowid >= INT32_MIN && rowid <= INT32_MAX
               ? static_cast<int32_t>(rowid)
               : 0;
  });
}

int32_t Changes(int32_t handle) {
  return WithConnection(
      handle, 0, [](sqlite3* db) { return Saturate(sqlite3_changes64(db)); });
}

// ---------------------------------------------------------------------------
// Prepared statements.

// Runs `f(stmt, db)` on the live statement behind `handle`, its connection
// locked; `fallback` for a handle that names none (0, finalized, stale, a
// connection's).
template <typename R, typename F>
R WithStatement(int32_t handle, R fallback, F f) {
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return fallback;
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  return f(statement->stmt, connection->db);
}

// Writes a new copy of `message` into *err (null when it cannot be
// allocated) and returns `rc`.
int32_t Fail(char** err, int32_t rc, const char* message) {
  if (err != nullptr) *err = PlatformCopy(message);
  return rc;
}

int32_t Prepare(int32_t connection_handle, const char* sql, int32_t bytes,
                int32_t* out, char** err) {
  if (out == nullptr) return SQLITE_MISUSE;
  *out = 0;
  if (bytes < 0 || (sql == nullptr && bytes != 0)) {
    return Fail(err, SQLITE_MISUSE, "bad SQL text");
  }
  const char* text = sql == nullptr ? "" : sql;
  // SQLite stops reading at a NUL: what follows it would be dropped unseen.
  if (memchr(text, 0, static_cast<size_t>(bytes)) != nullptr) {
    return Fail(err, SQLITE_MISUSE, "the SQL text holds a NUL character");
  }
  Connection* connection = LockConnection(connection_handle);
  if (connection == nullptr) return Fail(err, SQLITE_MISUSE, kBadHandle);
  Held held(connection);
  sqlite3* db = connection->db;

  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, text, bytes, &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Fail(err, rc, sqlite3_errmsg(db));
  }
  if (stmt == nullptr) return Fail(err, SQLITE3VB_NO_STATEMENT, kNoStatement);
  const char* end = text + bytes;
  if (tail != nullptr && tail < end) {
    // Anything but white space and comments after the statement is a second
    // one (a text that does not even compile included).
    sqlite3_stmt* next = nullptr;
    const int next_rc = sqlite3_prepare_v2(
        db, tail, static_cast<int>(end - tail), &next, nullptr);
    const bool more = next_rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) {
      sqlite3_finalize(stmt);
      return Fail(err, SQLITE3VB_MORE_STATEMENTS, kMoreStatements);
    }
  }
  Statement* statement = nullptr;
  uint32_t id = 0;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> registry_lock(registry.mutex);
    if (registry.last_id == UINT32_MAX) {
      sqlite3_finalize(stmt);
      return Fail(err, SQLITE_FULL, "every handle has been handed out");
    }
    try {
      // Room in the connection's list first, so nothing after the handle is
      // registered can fail.
      connection->statements.reserve(connection->statements.size() + 1);
      if (registry.free_statements == nullptr) {
        registry.free_statements = new Statement;
      }
      statement = registry.free_statements;
      id = registry.last_id + 1;
      registry.statements.emplace(static_cast<int32_t>(id), statement);
    } catch (...) {
      sqlite3_finalize(stmt);
      return Fail(err, SQLITE_NOMEM, kOutOfMemory);
    }
    registry.free_statements = statement->next_free;
    statement->next_free = nullptr;
    registry.last_id = id;
  }
  // Under the connection's lock: a caller holding the slot's previous
  // handle finds the new id (see LockStatement).
  statement->connection.store(connection, std::memory_order_relaxed);
  statement->stmt = stmt;
  statement->id.store(static_cast<int32_t>(id), std::memory_order_release);
  connection->statements.push_back(statement);
  *out = static_cast<int32_t>(id);
  return SQLITE_OK;
}

int32_t Finalize(int32_t handle) {
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return SQLITE_MISUSE;
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_finalize(statement->stmt);
  statement->stmt = nullptr;
  statement->ReleaseTexts();
  statement->id.store(0, std::memory_order_relaxed);
  auto& list = connection->statements;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == statement) {
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.statements.erase(handle);
  statement->next_free = registry.free_statements;
  registry.free_statements = statement;
  return SQLITE_OK;
}

sqlite3vb_table* RunPrepared(int32_t handle, int64_t* changes, char** err) {
  if (changes != nullptr) *changes = 0;
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return EmptyTableWithError(err, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  Run run;
  RunStatement(run, connection->db, statement->stmt);
  sqlite3_reset(statement->stmt);
  held.Release();

  if (changes != nullptr) *changes = run.changes;
  sqlite3vb_table* table = FinishTable(run);
  if (!run.failure.failed() && table != nullptr) return table;
  return WithFailure(run, table, err);
}

int32_t BindInto(sqlite3_stmt* stmt, int32_t count,
                 const sqlite3vb_value* values);
int32_t BindInto16(Statement& statement, int32_t count,
                   const sqlite3vb_value* values);

// sqlite3vb_execute, and sqlite3vb_execute16 when `wide`.
int32_t ExecutePrepared(int32_t handle, int32_t count,
                        const sqlite3vb_value* values, int64_t* rows,
                        int64_t* changes, int64_t* rowid, char** err,
                        bool wide) {
  if (rows != nullptr) *rows = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return Fail(err, SQLITE_MISUSE, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_stmt* stmt = statement->stmt;
  sqlite3* db = connection->db;
  if (count != 0) {
    if (count < 0 || values == nullptr) {
      return Fail(err, SQLITE_MISUSE, "bad values");
    }
    const int32_t bound = wide ? BindInto16(*statement, count, values)
                               : BindInto(stmt, count, values);
    if (bound != SQLITE_OK) {
      return Fail(err, bound,
                  bound == SQLITE_RANGE ? "more values than parameters"
                                        : sqlite3_errstr(bound));
    }
  }
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);
  int64_t stepped = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      ++stepped;
      continue;
    }
    if (rc != SQLITE_DONE) {
      const int32_t result = Fail(err, rc, sqlite3_errmsg(db));
      sqlite3_reset(stmt);
      return result;
    }
    break;
  }
  if (rows != nullptr) *rows = stepped;
  if (changes != nullptr && sqlite3_total_changes64(db) != total_before) {
    *changes = sqlite3_changes64(db);
  }
  // sqlite3_last_insert_rowid is renamed for the build (see the top).
  if (rowid != nullptr) *rowid = sqlite3_last_insert_rowid(db);
  sqlite3_reset(stmt);
  return SQLITE_OK;
}

int32_t ExecuteRows(int32_t handle, int32_t rows, int32_t count,
                    const sqlite3vb_value* values, int32_t* done,
                    int64_t* changes, int64_t* rowid, char** err) {
  if (done != nullptr) *done = 0;
  if (changes != nullptr) *changes = 0;
  if (rowid != nullptr) *rowid = 0;
  if (rows < 0 || count < 0 || (rows > 0 && count > 0 && values == nullptr)) {
    return Fail(err, SQLITE_MISUSE, "bad values");
  }
  Statement* statement = LockStatement(handle);
  if (statement == nullptr) return Fail(err, SQLITE_MISUSE, kBadStatement);
  Connection* connection =
      statement->connection.load(std::memory_order_relaxed);
  Held held(connection);
  sqlite3_stmt* stmt = statement->stmt;
  sqlite3* db = connection->db;
  int64_t total = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t bound =
        BindInto(stmt, count,
                 values + static_cast<size_t>(r) * static_cast<size_t>(count));
    if (bound != SQLITE_OK) {
      return Fail(err, bound,
                  bound == SQLITE_RANGE ? "more values than parameters"
                                        : sqlite3_errstr(bound));
    }
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      const int32_t result = Fail(err, rc, sqlite3_errmsg(db));
      sqlite3_reset(stmt);
      return result;
    }
    if (sqlite3_total_changes64(db) != total_before) {
      total += sqlite3_changes64(db);
    }
    sqlite3_reset(stmt);
    if (done != nullptr) *done = r + 1;
    if (changes != nullptr) *changes = total;
  }
  // sqlite3_last_insert_rowid is renamed for the build (see the top).
  if (rowid != nullptr) *rowid = sqlite3_last_insert_rowid(db);
  return SQLITE_OK;
}

int32_t BindValues(int32_t handle, int32_t count,
                   const sqlite3vb_value* values) {
  if (count < 0 || (count > 0 && values == nullptr)) return SQLITE_MISUSE;
  return WithStatement(handle, int32_t{SQLITE_MISUSE},
                       [&](sqlite3_stmt* stmt, sqlite3*) {
                         return BindInto(stmt, count, values);
                       });
}

// Binds `v`, one of the kinds BindInto takes, to parameter `index` of
// `stmt`, whose connection the caller holds.
inline int BindOne(sqlite3_stmt* stmt, int index, const sqlite3vb_value& v) {
  switch (v.type) {
    case SQLITE3VB_CELL_NULL:
      return sqlite3_bind_null(stmt, index);
    case SQLITE3VB_CELL_LONG:
      return sqlite3_bind_int64(stmt, index, v.u.integer);
    case SQLITE3VB_CELL_DOUBLE:
      return sqlite3_bind_double(stmt, index, v.u.real);
    case SQLITE3VB_CELL_TEXT:
      // A null pointer would bind NULL: an empty text is a text.
      return sqlite3_bind_text64(
          stmt, index,
          v.u.data == nullptr ? "" : static_cast<const char*>(v.u.data), v.size,
          SQLITE_TRANSIENT, SQLITE_UTF8);
    case SQLITE3VB_CELL_BLOB:
      return v.size == 0 || v.u.data == nullptr
                 ? sqlite3_bind_zeroblob(stmt, index, 0)
                 : sqlite3_bind_blob64(stmt, index, v.u.data, v.size,
                                       SQLITE_TRANSIENT);
    default:
      return SQLITE_MISMATCH;
  }
}

// Binds values[0..count-1] to parameters 1..count of `stmt`, whose
// connection the caller holds.
int32_t BindInto(sqlite3_stmt* stmt, int32_t count,
                 const sqlite3vb_value* values) {
  if (count > sqlite3_bind_parameter_count(stmt)) return SQLITE_RANGE;
  for (int32_t i = 0; i < count; ++i) {
    const sqlite3vb_value& v = values[i];
    const int index = i + 1;
    int rc = SQLITE_OK;
    switch (v.type) {
      case SQLITE3VB_CELL_NULL:
        rc = sqlite3_bind_null(stmt, index);
        break;
      case SQLITE3VB_CELL_LONG:
        rc = sqlite3_bind_int64(stmt, index, v.u.integer);
        break;
      case SQLITE3VB_CELL_DOUBLE:
        rc = sqlite3_bind_double(stmt, index, v.u.real);
        break;
      case SQLITE3VB_CELL_TEXT:
        // A null pointer would bind NULL: an empty text is a text.
        rc = sqlite3_bind_text64(
            stmt, index,
            v.u.data == nullptr ? "" : static_cast<const char*>(v.u.data),
            v.size, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case SQLITE3VB_CELL_BLOB:
        rc = v.size == 0 || v.u.data == nullptr
                 ? sqlite3_bind_zeroblob(stmt, index, 0)
                 : sqlite3_bind_blob64(stmt, index, v.u.data, v.size,
                                       SQLITE_TRANSIENT);
        break;
      default:
        rc = SQLITE_MISMATCH;
        break;
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Writes the UTF-8 of the `units` UTF-16 code units at `text` to `out`,
// which has room for 3 bytes a unit, and returns the bytes written. A
// surrogate without its partner becomes U+FFFD; NUL units are kept.
size_t Utf8FromUtf16(const uint16_t* text, size_t units, char* out) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // ASCII, the common text, eight units at a time while it lasts.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= units; i += 8) {
    const __m128i x =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, high), zero)) !=
        0xFFFF) {
      break;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(x, x));
  }
#endif
  // Then four at a time.
  for (; i + 4 <= units; i += 4) {
    uint64_t x;
    memcpy(&x, text + i, sizeof x);
    if ((x & 0xFF80FF80FF80FF80u) != 0) break;
    if constexpr (std::endian::native == std::endian::little) {
      const uint32_t packed = static_cast<uint32_t>(
          (x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) |
          ((x >> 24) & 0xFF000000));
      memcpy(out + i, &packed, sizeof packed);
    } else {
      for (size_t k = 0; k < 4; ++k)
        out[i + k] = static_cast<char>(text[i + k]);
    }
  }
  char* to = out + i;
  for (; i < units; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *to++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *to++ = static_cast<char>(0xC0 | (c >> 6));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        const uint32_t cp =
            0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        *to++ = static_cast<char>(0xF0 | (cp >> 18));
        *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (cp & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    *to++ = static_cast<char>(0xE0 | (c >> 12));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return static_cast<size_t>(to - out);
}

// Binds the UTF-16 text of `v` to parameter `index` as UTF-8 kept by the
// statement (no copy inside SQLite). May throw std::bad_alloc.
int BindText16(Statement& statement, int index, const sqlite3vb_value& v) {
  if (v.size != 0 && v.u.data == nullptr) return SQLITE_MISUSE;
  const size_t units = v.size;
  if (units > (SIZE_MAX - 1) / 3) return SQLITE_TOOBIG;
  Statement::Text& spare = statement.spare;
  const size_t room = units * 3 + 1;
  if (spare.capacity < room) {
    spare.data.reset(new char[room]);
    spare.capacity = room;
  }
  const size_t bytes = Utf8FromUtf16(static_cast<const uint16_t*>(v.u.data),
                                     units, spare.data.get());
  spare.data[bytes] = 0;
  const int rc = sqlite3_bind_text64(statement.stmt, index, spare.data.get(),
                                     bytes, SQLITE_STATIC, SQLITE_UTF8);
  // Refused, the parameter holds NULL or what it held before, whose text is
  // still in its place.
  if (rc == SQLITE_OK) {
    Statement::Text& held = statement.texts[static_cast<size_t>(index - 1)];
    held.data.swap(spare.data);
    std::swap(held.capacity, spare.capacity);
  }
  return rc;
}

// sqlite3vb_execute16's binding: as BindInto, and also UTF-16 texts and
// values left as they were bound.
int32_t BindInto16(Statement& statement, int32_t count,
                   const sqlite3vb_value* values) {
  sqlite3_stmt* stmt = statement.stmt;
  // `texts` grows only to a count the statement was found to take, and is
  // emptied when it is finalized.
  if (statement.texts.size() < static_cast<size_t>(count)) {
    if (count > sqlite3_bind_parameter_count(stmt)) return SQLITE_RANGE;
    statement.texts.resize(static_cast<size_t>(count));
  }
  for (int32_t i = 0; i < count; ++i) {
    const sqlite3vb_value& v = values[i];
    int rc = SQLITE_OK;
    if (v.type == SQLITE3VB_VALUE_TEXT16) {
      rc = BindText16(statement, i + 1, v);
    } else if (v.type != SQLITE3VB_VALUE_KEEP) {
      rc = BindOne(stmt, i + 1, v);
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int64_t LastInsertRowid64(int32_t handle) {
  return WithConnection(handle, int64_t{0}, [](sqlite3* db) {
    // sqlite3_last_insert_rowid is renamed for the build (see the top).
    return static_cast<int64_t>(sqlite3_last_insert_rowid(db));
  });
}

// The sqlite3_bind_* family on a statement handle.
template <typename F>
int32_t Bind(int32_t handle, int32_t index, F bind) {
  return WithStatement(handle, int32_t{SQLITE_MISUSE},
                       [&](sqlite3_stmt* stmt, sqlite3*) {
                         return static_cast<int32_t>(bind(stmt, index));
                       });
}

// Runs `body` and answers what it returns, or `failed` when it throws: the
// exported functions end here, so no exception leaves the library.
template <typename R, typename F>
R NoThrow(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

}  // namespace

// The exported functions: from here on the four colliding names are ours.
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes

// No exception leaves these: each one maps any failure to its error result.
extern "C" {

int32_t SQLITE3VB_CALL sqlite3_open(const char* path, int32_t* handle) {
  return NoThrow(int32_t{SQLITE_NOMEM}, [&] { return Open(path, handle); });
}

int32_t SQLITE3VB_CALL sqlite3_close(int32_t handle) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] { return Close(handle); });
}

int32_t SQLITE3VB_CALL sqlite3_last_insert_rowid(int32_t handle) {
  return NoThrow(int32_t{0}, [&] { return LastInsertRowid(handle); });
}

int32_t SQLITE3VB_CALL sqlite3_changes(int32_t handle) {
  return NoThrow(int32_t{0}, [&] { return Changes(handle); });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite_get_table(int32_t handle,
                                                 const char* sql, char** err) {
  try {
    return GetTable(handle, sql, err);
  } catch (...) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
}

char* SQLITE3VB_CALL sqlite_libversion(void) {
  return PlatformCopy(sqlite3_libversion());
}

int32_t SQLITE3VB_CALL number_of_rows_from_last_call(void) {
  return RowsFromLastCall();
}

int32_t SQLITE3VB_CALL sqlite3vb_prepare(int32_t connection, const char* sql,
                                         int32_t bytes, int32_t* statement,
                                         char** err) {
  try {
    return Prepare(connection, sql, bytes, statement, err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_parameter_count(int32_t statement) {
  return NoThrow(int32_t{-1}, [&] {
    return WithStatement(statement, int32_t{-1},
                         [](sqlite3_stmt* stmt, sqlite3*) {
                           return sqlite3_bind_parameter_count(stmt);
                         });
  });
}

char* SQLITE3VB_CALL sqlite3vb_parameter_name(int32_t statement,
                                              int32_t index) {
  return NoThrow(static_cast<char*>(nullptr), [&] {
    return WithStatement(
        statement, static_cast<char*>(nullptr),
        [&](sqlite3_stmt* stmt, sqlite3*) {
          const char* name = sqlite3_bind_parameter_name(stmt, index);
          return name == nullptr ? nullptr : PlatformCopy(name);
        });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_null(int32_t statement, int32_t index) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    return Bind(statement, index, [](sqlite3_stmt* stmt, int i) {
      return sqlite3_bind_null(stmt, i);
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_int64(int32_t statement, int32_t index,
                                            int64_t value) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    return Bind(statement, index, [&](sqlite3_stmt* stmt, int i) {
      return sqlite3_bind_int64(stmt, i, value);
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_double(int32_t statement, int32_t index,
                                             double value) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    return Bind(statement, index, [&](sqlite3_stmt* stmt, int i) {
      return sqlite3_bind_double(stmt, i, value);
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_text(int32_t statement, int32_t index,
                                           const char* utf8, int32_t bytes) {
  if (bytes < 0 || (utf8 == nullptr && bytes != 0)) return SQLITE_MISUSE;
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // A null pointer would bind NULL: an empty text is still a text.
    return Bind(statement, index, [&](sqlite3_stmt* stmt, int i) {
      return sqlite3_bind_text64(stmt, i, utf8 == nullptr ? "" : utf8,
                                 static_cast<sqlite3_uint64>(bytes),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_blob(int32_t statement, int32_t index,
                                           const void* data, int32_t bytes) {
  if (bytes < 0 || (data == nullptr && bytes != 0)) return SQLITE_MISUSE;
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    // A null pointer would bind NULL: an empty BLOB is still a BLOB.
    return Bind(statement, index, [&](sqlite3_stmt* stmt, int i) {
      return bytes == 0 ? sqlite3_bind_zeroblob(stmt, i, 0)
                        : sqlite3_bind_blob64(
                              stmt, i, data, static_cast<sqlite3_uint64>(bytes),
                              SQLITE_TRANSIENT);
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_bind_values(int32_t statement, int32_t count,
                                             const sqlite3vb_value* values) {
  return NoThrow(int32_t{SQLITE_MISUSE},
                 [&] { return BindValues(statement, count, values); });
}

int32_t SQLITE3VB_CALL sqlite3vb_clear_bindings(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    return WithStatement(statement, int32_t{SQLITE_MISUSE},
                         [](sqlite3_stmt* stmt, sqlite3*) {
                           return sqlite3_clear_bindings(stmt);
                         });
  });
}

sqlite3vb_table* SQLITE3VB_CALL sqlite3vb_run(int32_t statement,
                                              int64_t* changes, char** err) {
  try {
    return RunPrepared(statement, changes, err);
  } catch (...) {
    ReplaceError(err, kOutOfMemory);
    return nullptr;
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute(int32_t statement, int32_t count,
                                         const sqlite3vb_value* values,
                                         int64_t* rows, int64_t* changes,
                                         int64_t* rowid, char** err) {
  try {
    return ExecutePrepared(statement, count, values, rows, changes, rowid, err,
                           false);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute16(int32_t statement, int32_t count,
                                           const sqlite3vb_value* values,
                                           int64_t* rows, int64_t* changes,
                                           int64_t* rowid, char** err) {
  try {
    return ExecutePrepared(statement, count, values, rows, changes, rowid, err,
                           true);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_execute_rows(int32_t statement, int32_t rows,
                                              int32_t count,
                                              const sqlite3vb_value* values,
                                              int32_t* done, int64_t* changes,
                                              int64_t* rowid, char** err) {
  try {
    return ExecuteRows(statement, rows, count, values, done, changes, rowid,
                       err);
  } catch (...) {
    return Fail(err, SQLITE_NOMEM, kOutOfMemory);
  }
}

int32_t SQLITE3VB_CALL sqlite3vb_reset(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] {
    return WithStatement(statement, int32_t{SQLITE_MISUSE},
                         [](sqlite3_stmt* stmt, sqlite3*) {
                           sqlite3_reset(stmt);
                           return SQLITE_OK;
                         });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_finalize(int32_t statement) {
  return NoThrow(int32_t{SQLITE_MISUSE}, [&] { return Finalize(statement); });
}

int64_t SQLITE3VB_CALL sqlite3vb_last_insert_rowid64(int32_t connection) {
  return NoThrow(int64_t{0}, [&] { return LastInsertRowid64(connection); });
}

int64_t SQLITE3VB_CALL sqlite3vb_changes64(int32_t connection) {
  return NoThrow(int64_t{0}, [&] {
    return WithConnection(connection, int64_t{0}, [](sqlite3* db) {
      return static_cast<int64_t>(sqlite3_changes64(db));
    });
  });
}

int32_t SQLITE3VB_CALL sqlite3vb_autocommit(int32_t connection) {
  return NoThrow(int32_t{-1}, [&] {
    return WithConnection(connection, int32_t{-1}, [](sqlite3* db) {
      return sqlite3_get_autocommit(db) != 0 ? 1 : 0;
    });
  });
}

}  // extern "C"
