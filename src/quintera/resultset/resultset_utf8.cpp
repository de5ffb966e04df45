// resultset's UTF-8 members: each converts its text to UTF-16 once and runs
// the UTF-16 member, so both forms answer alike.
#include <string_view>

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/common/utf8_string.h"
#include "quintera/common/variant.h"
#include "quintera/resultset/resultset.h"

namespace quintera {

Variant resultset::Value(std::string_view lvar_Field) const {
  const Variant key =
      RaisingOutOfMemory([&] { return StringFromUtf8(lvar_Field); });
  return Value(key);
}

Long resultset::getIndexByName(std::string_view lstr_Name) const {
  const String name =
      RaisingOutOfMemory([&] { return Utf8ToUtf16(lstr_Name); });
  return getIndexByName(StringView(name));
}

}  // namespace quintera
