// command's UTF-8 members. The statement text and the parameter names are
// converted to UTF-16 once and taken by the UTF-16 members; a text value is
// kept as UTF-8 and reaches the engine as it is, without the round trip
// through UTF-16 a String makes.
#include <cstdint>
#include <string>
#include <string_view>

#include "quintera/command/command.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/errors/erros.h"

namespace quintera {

namespace {

// A parameter name as the String index the UTF-16 members take.
Variant NameIndex(std::string_view name) {
  Variant index = Variant::AsciiString(name);
  if (index.IsEmpty()) index = Variant::String(Utf8ToUtf16(name));
  return index;
}

}  // namespace

void command::Prepare(database* lobj_Database, std::string_view lstr_Command) {
  Erros::WithHandler([&] {
    const String text =
        RaisingOutOfMemory([&] { return Utf8ToUtf16(lstr_Command); });
    Prepare(lobj_Database, StringView(text));
    return kTrue;
  });
}

Variant command::Parameter(std::string_view Index) const {
  return Parameter(RaisingOutOfMemory([&] { return NameIndex(Index); }));
}

void command::Parameter(std::string_view Index, const Variant& Value) {
  Parameter(RaisingOutOfMemory([&] { return NameIndex(Index); }), Value);
}

void command::Parameter(std::string_view Index, std::string_view Value) {
  Parameter(RaisingOutOfMemory([&] { return NameIndex(Index); }), Value);
}

void command::Parameter(const Variant& Index, std::string_view Value) {
  RaisingOutOfMemory([&] {
    ReadyStatement();
    const size_t at = static_cast<size_t>(PositionOfOther(Index) - 1);
    if (Value.size() <= UINT32_MAX && IsWellFormedUtf8(Value)) {
      KeepText(at, Value);
      return;
    }
    // The text the String of its UTF-16 form binds: each malformed sequence
    // as U+FFFD. A text beyond what the engine's view holds is kept as that
    // String, refused when the statement runs.
    String wide = Utf8ToUtf16(Value);
    const std::string narrow = Utf16ToUtf8(wide);
    if (narrow.size() <= UINT32_MAX) {
      KeepText(at, narrow);
    } else {
      Keep(at, Variant::String(wide));
    }
  });
}

}  // namespace quintera
