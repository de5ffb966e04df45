/*
 * Converts text both ways between UTF-16 and zero-terminated UTF-8, with a null pointer read as
 * empty text.
 */
#include "platform/engine_text.h"

#include <cstring>

#include "common/platform_errors.h"
#include "common/text.h"

namespace quintera::platform {

std::string ToEngineText(StringView text) {
  // A C-string reader would stop at an embedded null and lose the rest.
  if (text.find(u'\0') != StringView::npos) {
    RaisePlatformError(PlatformError::kInvalidProcedureCall);
  }
  return Utf16ToUtf8(text);
}

String FromEngineText(const char* text) {
  if (!text) return {};
  return Utf8ToUtf16(std::string_view(text, std::strlen(text)));
}

}  // namespace quintera::platform
