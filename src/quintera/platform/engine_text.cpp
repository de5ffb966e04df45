/*
 * Converts text both ways between the system and the engine, returning copies, and releases the
 * blocks the engine hands out.
 */
#include "quintera/platform/engine_text.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <objbase.h>
#endif

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"

namespace quintera::platform {

std::string ToEngineText(StringView text) {
  if (text.find(u'\0') != StringView::npos) {
    RaisePlatformError(PlatformError::kInvalidProcedureCall);
  }
  return Utf16ToUtf8(text);
}

String FromEngineText(const char* text) {
  if (!text) return {};
  return Utf8ToUtf16(std::string_view(text, std::strlen(text)));
}

// A block must go back to the allocator it came from; delete here would be undefined behaviour.
void FreeEngineMemory(void* p) noexcept {
#ifdef _WIN32
  ::CoTaskMemFree(p);
#else
  std::free(p);
#endif
}

}  // namespace quintera::platform
