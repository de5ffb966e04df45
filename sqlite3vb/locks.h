// The lock of one connection.
#ifndef SQLITE3VB_LOCKS_H_
#define SQLITE3VB_LOCKS_H_

#include <stdint.h>

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include "library.h"  // windows.h, for the slim reader/writer lock
#elif defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace sqlite3vb {

// A connection's lock: every use of its `db` happens under it, so SQLite can
// be built without its own per-connection mutex (SQLITE_THREADSAFE=2) and a
// close on one thread cannot pull the connection from under a query on
// another. Taken on every call, so an uncontended lock and unlock are one
// atomic instruction each, with no call out of the library: a slim
// reader/writer lock on Windows, a futex word on Linux (0 free, 1 held, 2
// held with waiters), std::mutex elsewhere. None of them allocates.
// Gain on Linux: 52 instructions a statement against std::mutex (W3, 100k
// point queries through Execute: 2,380,044,036 against 2,385,243,902; W2
// 1,339,077,082 against 1,344,277,186), no wall difference beyond noise
// (bash scripts/bench.sh --only w2,w3 --sizes 100000 --reps 3 --no-python).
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

}  // namespace sqlite3vb

#endif  // SQLITE3VB_LOCKS_H_
