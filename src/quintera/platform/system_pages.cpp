/*
 * Maps fresh private pages for each request and unmaps them on release, bypassing the heap.
 */
#include "quintera/platform/system_pages.h"

#ifdef _WIN32
#include "quintera/platform/windows_api.h"
#else
#include <sys/mman.h>
#endif

namespace quintera::platform {

void* TakePages(size_t bytes) noexcept {
#ifdef _WIN32
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
#else
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not null, so it is translated for callers that test for null.
  return pages == MAP_FAILED ? nullptr : pages;
#endif
}

// Only munmap needs `bytes`; VirtualFree requires size 0 with MEM_RELEASE.
void GivePagesBack(void* pages, size_t bytes) noexcept {
  if (pages == nullptr) return;
#ifdef _WIN32
  (void)bytes;
  ::VirtualFree(pages, 0, MEM_RELEASE);
#else
  ::munmap(pages, bytes);
#endif
}

}  // namespace quintera::platform
