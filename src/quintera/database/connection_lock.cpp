#include "quintera/database/connection_lock.h"

namespace quintera {

void ConnectionLock::Wait(uint32_t state) noexcept {
  if (state != kWaited) {
    state = state_.exchange(kWaited, std::memory_order_acquire);
  }
  while (state != kFree) {
    platform::WaitWhile(state_, kWaited);
    state = state_.exchange(kWaited, std::memory_order_acquire);
  }
}

}  // namespace quintera
