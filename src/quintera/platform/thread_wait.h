// The two waits a lock built on one atomic word needs, and a tag for the
// calling thread: the C++ library's atomic wait where it has one, a
// yielding loop elsewhere (a lock of ours is contended only when a caller
// uses one object from several threads, which COM's apartments never do).
#ifndef QUINTERA_PLATFORM_THREAD_WAIT_H_
#define QUINTERA_PLATFORM_THREAD_WAIT_H_

#include <atomic>
#include <cstdint>

namespace quintera::platform {

// Returns once `word` no longer holds `value` (it may return early: callers
// test again). Never throws.
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t value) noexcept;

// Wakes one thread waiting on `word`, if any. Never throws.
void WakeOne(std::atomic<uint32_t>& word) noexcept;

// The calling thread's tag: nonzero and distinct among live threads.
uintptr_t ThreadTagSlow() noexcept;
inline uintptr_t ThreadTag() noexcept {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
  // The thread pointer: one register read.
  return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  return ThreadTagSlow();
#endif
}

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_THREAD_WAIT_H_
