// ConnectionLock: the one lock of a connection (connection.h), under which
// everything that runs SQL on it runs. Internal: not an installed header.
#ifndef QUINTERA_DATABASE_CONNECTION_LOCK_H_
#define QUINTERA_DATABASE_CONNECTION_LOCK_H_

#include <atomic>
#include <cstdint>

#include "quintera/platform/thread_wait.h"

namespace quintera {

// A recursive lock that costs, when no other thread holds it, one atomic
// compare-exchange on entry and one atomic exchange on leaving. A thread
// already inside finds its own tag as the owner and counts one more depth
// (a client's resultset calling back into the database from the table
// Execute loads); any other waits on the state word until the owner
// leaves. Only the owner writes its tag and the depth.
class ConnectionLock {
 public:
  void lock() noexcept {
    const uintptr_t self = platform::ThreadTag();
    uint32_t state = kFree;
    if (!state_.compare_exchange_strong(state, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
      }
      Wait(state);
    }
    owner_.store(self, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (depth_ != 0) {
      --depth_;
      return;
    }
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) {
      platform::WakeOne(state_);
    }
  }

 private:
  // kWaited: held, and a thread may be waiting for it, so the owner wakes
  // one on leaving.
  enum : uint32_t { kFree, kHeld, kWaited };

  // Takes the lock another thread holds (`state` is what the entry's
  // compare-exchange found). Whoever takes it here leaves it marked
  // kWaited, so a thread still waiting is woken in turn.
  void Wait(uint32_t state) noexcept;

  std::atomic<uint32_t> state_{kFree};
  std::atomic<uintptr_t> owner_{0};
  uint64_t depth_ = 0;  // the owner's entries beyond its first
};

}  // namespace quintera

#endif  // QUINTERA_DATABASE_CONNECTION_LOCK_H_
