/*
 * Puts a contending thread to sleep until its own exchange finds the lock free.
 */
#include "quintera/platform/recursive_lock.h"

namespace quintera::platform {

void RecursiveLock::Wait(uint32_t state) noexcept {
  if (state != kWaited) {
    state = state_.exchange(kWaited, std::memory_order_acquire);
  }
  while (state != kFree) {
    WaitWhile(state_, kWaited);
    // Waking alone grants nothing; getting kFree back does.
    state = state_.exchange(kWaited, std::memory_order_acquire);
  }
}

}  // namespace quintera::platform
