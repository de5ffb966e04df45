// Room taken straight from the system's pages: given back to the system
// the moment it is released, where a heap may keep what is freed for its
// own later use (and so keep it resident). For large blocks of short life
// whose release must lower the process's footprint at once. Internal: not
// an installed header.
#ifndef QUINTERA_PLATFORM_SYSTEM_PAGES_H_
#define QUINTERA_PLATFORM_SYSTEM_PAGES_H_

#include <cstddef>

namespace quintera::platform {

// `bytes` of zeroed room, aligned for any object; null when the system has
// none to give.
void* TakePages(size_t bytes) noexcept;

// Gives back room TakePages gave, with the size it was asked for.
void GivePagesBack(void* pages, size_t bytes) noexcept;

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_SYSTEM_PAGES_H_
