// ThreadSlot: one pointer per thread in a slot that the platform hands out
// when the library loads, so that finding a thread's value never needs an
// allocation (a C++ thread_local of a type with a destructor registers that
// destructor on a thread's first access, and the C library ends the process
// when it has no memory for the registration).
#ifndef QUINTERA_PLATFORM_THREAD_SLOT_H_
#define QUINTERA_PLATFORM_THREAD_SLOT_H_

#include <cstdint>

namespace quintera::platform {

// What a slot holds. When a thread ends with an entry in the slot, the
// entry's `release` is called with it.
struct ThreadEntry {
  void (*release)(ThreadEntry* entry) = nullptr;
};

class ThreadSlot {
 public:
  ThreadSlot();
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's entry; null before Set (or when the slot could not
  // be had).
  ThreadEntry* Get() const;

  // Stores `entry` for the calling thread; false when the platform could
  // not (the caller keeps the entry then).
  bool Set(ThreadEntry* entry);

 private:
  uintptr_t key_ = 0;
  bool valid_ = false;
};

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_THREAD_SLOT_H_
