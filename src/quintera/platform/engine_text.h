// Conversion of the system's UTF-16 text to and from the engine's 8-bit
// text. The engine speaks UTF-8 on every platform, so nothing is lost.
#ifndef QUINTERA_PLATFORM_ENGINE_TEXT_H_
#define QUINTERA_PLATFORM_ENGINE_TEXT_H_

#include <string>

#include "quintera/common/types.h"

namespace quintera::platform {

// The engine form of `text`. An embedded NUL would cut the text short at
// the engine (opening another file, dropping statements), so it raises the
// platform's invalid-procedure-call error instead.
std::string ToEngineText(StringView text);

// The system form of a zero-terminated engine text; null gives "".
String FromEngineText(const char* text);

// Frees memory that the engine library returned (a table, a replaced
// error text, the version text): the platform allocator's free (free on
// POSIX, CoTaskMemFree on Windows). Null is ignored.
void FreeEngineMemory(void* p) noexcept;

}  // namespace quintera::platform

#endif  // QUINTERA_PLATFORM_ENGINE_TEXT_H_
