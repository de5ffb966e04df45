/*
 * Swaps and reads one process-wide loader override.
 */
#include "quintera/platform/library_loader.h"

#include <atomic>

namespace quintera::platform {

namespace {
std::atomic<LibraryLoader*> g_loader{nullptr};
}

// Null restores DefaultLoader; a loader is not owned and must outlive its use.
LibraryLoader* SetLoader(LibraryLoader* loader) {
  return g_loader.exchange(loader);
}

LibraryLoader& CurrentLoader() {
  LibraryLoader* l = g_loader.load();
  return l ? *l : DefaultLoader();
}

}  // namespace quintera::platform
