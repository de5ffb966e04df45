#include "quintera/platform/thread_slot.h"

#include <atomic>

#ifdef _WIN32
#include "quintera/platform/windows_api.h"
#else
#include <pthread.h>
#endif

namespace quintera::platform {

namespace {

#ifdef _WIN32
void NTAPI ReleaseEntry(void* value) {
#else
void ReleaseEntry(void* value) {
#endif
  auto* entry = static_cast<ThreadEntry*>(value);
  if (entry != nullptr && entry->release != nullptr) entry->release(entry);
}

// Marks a slot whose key is gone. A call made during static destruction,
// after the slot's destructor ran, reads this flag: an optimizer would drop
// a plain store to an object at the end of its life (nothing may read it
// afterwards by the language's rules), so the store is made atomically.
void MarkReleased(bool& valid) noexcept {
  std::atomic_ref<bool>(valid).store(false, std::memory_order_relaxed);
}

}  // namespace

#ifdef _WIN32
// A fiber-local slot: unlike a TLS slot it calls back when the thread ends.

ThreadSlot::ThreadSlot() {
  const DWORD index = FlsAlloc(ReleaseEntry);
  valid_ = index != FLS_OUT_OF_INDEXES;
  key_ = index;
}

ThreadSlot::~ThreadSlot() {
  if (valid_) FlsFree(static_cast<DWORD>(key_));
  MarkReleased(valid_);
}

ThreadEntry* ThreadSlot::Get() const {
  if (!valid_) return nullptr;
  return static_cast<ThreadEntry*>(FlsGetValue(static_cast<DWORD>(key_)));
}

bool ThreadSlot::Set(ThreadEntry* entry) {
  return valid_ && FlsSetValue(static_cast<DWORD>(key_), entry) != 0;
}

#else

ThreadSlot::ThreadSlot() {
  pthread_key_t key;
  valid_ = pthread_key_create(&key, ReleaseEntry) == 0;
  key_ = valid_ ? static_cast<uintptr_t>(key) : 0;
}

ThreadSlot::~ThreadSlot() {
  if (valid_) pthread_key_delete(static_cast<pthread_key_t>(key_));
  MarkReleased(valid_);
}

ThreadEntry* ThreadSlot::Get() const {
  if (!valid_) return nullptr;
  return static_cast<ThreadEntry*>(
      pthread_getspecific(static_cast<pthread_key_t>(key_)));
}

bool ThreadSlot::Set(ThreadEntry* entry) {
  return valid_ &&
         pthread_setspecific(static_cast<pthread_key_t>(key_), entry) == 0;
}

#endif

}  // namespace quintera::platform
