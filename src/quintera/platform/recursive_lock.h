// RecursiveLock: the lock of a connection (database/connection.h), under
// which everything that runs SQL on it runs, and of each instance of the
// component module, under which its calls run. Internal: not an installed
// header.
#ifndef QUINTERA_PLATFORM_RECURSIVE_LOCK_H_
#define QUINTERA_PLATFORM_RECURSIVE_LOCK_H_

#include <atomic>
#include <cstdint>

#include "quintera/platform/thread_wait.h"

namespace quintera::platform {

// A recursive lock that costs, when no other thread holds it, one atomic
// compare-exchange on entry and one atomic exchange on leaving. A thread
// already inside finds its own tag as the owner and counts one more depth
// (a client's resultset calling back into the database from the table
// Execute loads, a module instance called again from inside its own call);
// any other waits on the state word until the owner
// leaves. Only the owner writes its tag and the depth.
class RecursiveLock {
 public:
  void lock() noexcept {
    const uintptr_t self = ThreadTag();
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
      WakeOne(state_);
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

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_RECURSIVE_LOCK_H_
