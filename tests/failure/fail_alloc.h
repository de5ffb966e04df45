// An allocator that fails on request, linked into a test program in place of
// the C library's malloc family (the engine library, loaded at run time,
// gets it too). Between Start() and Stop() it counts every allocation call
// (malloc, calloc, realloc, the aligned forms; operator new goes through
// malloc) and fails the N-th one, or every one from the N-th on. It also
// keeps the set of blocks allocated since Start() that are not yet freed,
// so a test can find what an operation leaked.
#ifndef QUINTERA_TESTS_FAILURE_FAIL_ALLOC_H_
#define QUINTERA_TESTS_FAILURE_FAIL_ALLOC_H_

#include <cstddef>
#include <cstdint>

namespace quintera::testing::failalloc {

enum class Mode {
  kOnce,        // only the N-th allocation fails
  kFromThenOn,  // the N-th and every later allocation fail
};

// Counts allocations from 1 and fails as `mode` says from the `nth` on;
// starts recording the blocks allocated from now on.
void Start(Mode mode, long nth);

// No allocation fails any more; the count stops. Recording goes on, so that
// frees of recorded blocks still take them off the set.
void StopFailing();

// Allocation calls counted since Start().
long Calls();

// Whether an allocation was made to fail since Start().
bool Failed();

// Blocks allocated since Start() and not freed yet, leaving out `excused`
// (blocks that are expected to outlive the operation). Ends the recording.
size_t Live(const void* const* excused = nullptr, size_t excused_count = 0);

// The size asked for one of the blocks the last Live() counted.
size_t LastLeakSize();

}  // namespace quintera::testing::failalloc

#endif  // QUINTERA_TESTS_FAILURE_FAIL_ALLOC_H_
