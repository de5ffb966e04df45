#include "quintera/platform/thread_wait.h"

#ifdef _WIN32
#include "quintera/platform/windows_api.h"
#else
#include <pthread.h>
#endif

namespace quintera::platform {

#ifdef _WIN32
// The toolchain's C++ library has no atomic wait here: the waiter gives up
// its time slice until the word changes.
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t value) noexcept {
  for (int spins = 0; word.load(std::memory_order_relaxed) == value; ++spins) {
    if (spins < 64) {
      SwitchToThread();
    } else {
      Sleep(1);
    }
  }
}

void WakeOne(std::atomic<uint32_t>&) noexcept {}

uintptr_t ThreadTagSlow() noexcept {
  return uintptr_t{GetCurrentThreadId()} + 1;
}
#else
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t value) noexcept {
  word.wait(value, std::memory_order_relaxed);
}

void WakeOne(std::atomic<uint32_t>& word) noexcept { word.notify_one(); }

uintptr_t ThreadTagSlow() noexcept {
  return static_cast<uintptr_t>(pthread_self());
}
#endif

}  // namespace quintera::platform
