// The Windows API as the platform sources use it: <windows.h> without its
// rarely used parts and without the min and max macros, which would replace
// std::min and std::max in every source that includes it.
#ifndef QUINTERA_PLATFORM_WINDOWS_API_H_
#define QUINTERA_PLATFORM_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // QUINTERA_PLATFORM_WINDOWS_API_H_
