// The failing allocator of fail_alloc.h: definitions of the malloc family
// that forward to glibc's own (__libc_*) unless a failure is due. Linked into
// an executable that exports them, they replace the C library's for every
// module of the process.
#include "fail_alloc.h"

#include <errno.h>

#include <atomic>
#include <cstring>

extern "C" {
// The wrappers below call these glibc entry points because calling malloc or free by name would
// recurse into the wrappers themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace quintera::testing::failalloc {
namespace {

std::atomic<bool> g_counting{false};
std::atomic<bool> g_recording{false};
std::atomic<bool> g_failed{false};
std::atomic<long> g_calls{0};
Mode g_mode = Mode::kOnce;
long g_nth = 0;
size_t g_last_leak_size = 0;

// The recorded blocks: open addressing with linear probing. 0 is a free
// slot, 1 a slot whose block was freed.
constexpr size_t kSlots = size_t{1} << 17;
constexpr uintptr_t kFree = 0;
// Forget() leaves this mark instead of kFree because a probe stops at a free slot, which would
// hide blocks stored further along the same run.
constexpr uintptr_t kGone = 1;
// Static arrays, since a table that allocated would re-enter malloc from inside Record().
uintptr_t g_slots[kSlots];
size_t g_sizes[kSlots];  // the size asked for each recorded block
bool g_overflow = false;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

struct Lock {
  Lock() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Lock() { g_lock.clear(std::memory_order_release); }
};

// The shift by 4 drops bits that are zero in 16-byte aligned blocks. Multiplication binds before
// the last shift, which keeps the top 17 of 64 bits, so the result is below kSlots; the 47 must
// follow any change to kSlots. Address 0x10 gives slot 81006.
size_t Home(uintptr_t p) { return (p >> 4) * 0x9E3779B97F4A7C15u >> 47; }

void Record(void* block, size_t size) {
  if (block == nullptr || !g_recording.load(std::memory_order_relaxed)) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  Lock lock;
  for (size_t i = Home(p), n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
    if (g_slots[i] == kFree || g_slots[i] == kGone) {
      g_slots[i] = p;
      g_sizes[i] = size;
      return;
    }
  }
  // The block is lost to the table, so Live() can no longer count and returns kSlots.
  g_overflow = true;
}

void Forget(void* block) {
  if (block == nullptr || !g_recording.load(std::memory_order_relaxed)) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  Lock lock;
  for (size_t i = Home(p), n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
    // The block was not recorded, for example because it was allocated before Start().
    if (g_slots[i] == kFree) return;
    if (g_slots[i] == p) {
      g_slots[i] = kGone;
      return;
    }
  }
}

// True when this allocation call is to fail.
bool Due() {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  const long n = g_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  // With nth 3, kOnce fails call 3 alone, while kFromThenOn fails 3, 4, 5 and so on. With nth 0,
  // kOnce fails nothing and the run just counts.
  const bool fail = g_mode == Mode::kOnce ? n == g_nth : n >= g_nth;
  if (fail) g_failed.store(true, std::memory_order_relaxed);
  return fail;
}

}  // namespace

void Start(Mode mode, long nth) {
  {
    Lock lock;
    // Zero bytes make every slot kFree. g_sizes can stay stale, as it is read only for occupied
    // slots.
    std::memset(g_slots, 0, sizeof g_slots);
    g_overflow = false;
  }
  g_mode = mode;
  g_nth = nth;
  g_calls.store(0);
  g_failed.store(false);
  g_recording.store(true);
  g_counting.store(true);
}

void StopFailing() { g_counting.store(false); }

long Calls() { return g_calls.load(); }

bool Failed() { return g_failed.load(); }

size_t LastLeakSize() { return g_last_leak_size; }

size_t Live(const void* const* excused, size_t excused_count) {
  g_counting.store(false);
  g_recording.store(false);
  Lock lock;
  if (g_overflow) return kSlots;
  size_t live = 0;
  g_last_leak_size = 0;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    const uintptr_t p = g_slots[slot];
    if (p == kFree || p == kGone) continue;
    bool expected = false;
    for (size_t i = 0; i < excused_count; ++i) {
      expected |= reinterpret_cast<uintptr_t>(excused[i]) == p;
    }
    if (!expected) {
      ++live;
      // The last leak in slot order wins, which is unrelated to allocation order.
      g_last_leak_size = g_sizes[slot];
    }
  }
  return live;
}

}  // namespace quintera::testing::failalloc

namespace fa = quintera::testing::failalloc;

extern "C" {

void* malloc(size_t size) {
  if (fa::Due()) return nullptr;
  void* p = __libc_malloc(size);
  fa::Record(p, size);
  return p;
}

void* calloc(size_t count, size_t size) {
  if (fa::Due()) return nullptr;
  void* p = __libc_calloc(count, size);
  // If the product wraps, calloc has returned null and Record() ignores the call.
  fa::Record(p, count * size);
  return p;
}

void* realloc(void* old, size_t size) {
  // This form is a free, so it is neither counted nor made to fail.
  if (old != nullptr && size == 0) {
    fa::Forget(old);
    __libc_free(old);
    return nullptr;
  }
  if (fa::Due()) return nullptr;
  void* p = __libc_realloc(old, size);
  // On failure the old block stays allocated, so its record must stay too.
  if (p != nullptr) {
    fa::Forget(old);
    fa::Record(p, size);
  }
  return p;
}

void free(void* p) {
  // Must precede the release: afterwards another thread could get the same address and record it,
  // and this call would erase that entry.
  fa::Forget(p);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
  if (fa::Due()) return nullptr;
  void* p = __libc_memalign(alignment, size);
  fa::Record(p, size);
  return p;
}

void* aligned_alloc(size_t alignment, size_t size) {
  // Counted and recorded once, inside memalign.
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
