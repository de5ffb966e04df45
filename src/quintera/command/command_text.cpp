// command's UTF-8 members. The statement text and the parameter names are
// converted to UTF-16 once and taken by the UTF-16 members; a text value is
// kept as UTF-8 and reaches the engine as it is, without the round trip
// through UTF-16 a String makes.
#include <cstdint>
#include <string>
#include <string_view>

#include "quintera/command/command.h"
#include "quintera/command/command_internals.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/common/utf8_string.h"
#include "quintera/errors/erros.h"
#include "sqlite3vb.h"

namespace quintera {

void command::Prepare(database* lobj_Database, std::string_view lstr_Command) {
  Erros::WithHandler([&] {
    const String text =
        RaisingOutOfMemory([&] { return Utf8ToUtf16(lstr_Command); });
    Prepare(lobj_Database, StringView(text));
    return kTrue;
  });
}

Variant command::Parameter(std::string_view Index) const {
  return Parameter(RaisingOutOfMemory([&] { return StringFromUtf8(Index); }));
}

void command::Parameter(std::string_view Index, const Variant& Value) {
  Parameter(RaisingOutOfMemory([&] { return StringFromUtf8(Index); }), Value);
}

void command::Parameter(std::string_view Index, std::string_view Value) {
  Parameter(RaisingOutOfMemory([&] { return StringFromUtf8(Index); }), Value);
}

void command::Parameter(const Variant& Index, std::string_view Value) {
  RaisingOutOfMemory([&] {
    CommandInternals& in = *mobj_Internals;
    in.Ready();
    const size_t at = in.SlotOf(Index);
    if (Value.size() <= UINT32_MAX && IsWellFormedUtf8(Value)) {
      in.slots.WriteText(at, Value);
      return;
    }
    // The text the String of its UTF-16 form binds: each malformed sequence
    // as U+FFFD. A text beyond what the engine's view holds is kept as that
    // String, refused when the statement runs.
    String wide = Utf8ToUtf16(Value);
    const std::string narrow = Utf16ToUtf8(wide);
    if (narrow.size() <= UINT32_MAX) {
      in.slots.WriteText(at, narrow);
    } else {
      in.slots.Write(at, Variant::String(wide));
    }
  });
}

void command::ParameterInteger(const Variant& Index, int64_t Value) {
  RaisingOutOfMemory([&] {
    CommandInternals& in = *mobj_Internals;
    in.Ready();
    const size_t at = in.SlotOf(Index);
    if (Value < INT32_MIN || Value > INT32_MAX) {
      // A LongLong is kept as a Variant.
      in.slots.Write(at, Variant::LongLong(Value));
      return;
    }
    sqlite3vb_value view;
    view.type = SQLITE3VB_CELL_LONG;
    view.size = 0;
    view.u.integer = Value;
    in.slots.WriteNumber(at, VarType::kLong, view);
  });
}

void command::ParameterReal(const Variant& Index, double Value) {
  RaisingOutOfMemory([&] {
    CommandInternals& in = *mobj_Internals;
    in.Ready();
    const size_t at = in.SlotOf(Index);
    sqlite3vb_value view;
    view.type = SQLITE3VB_CELL_DOUBLE;
    view.size = 0;
    view.u.real = Value;
    in.slots.WriteNumber(at, VarType::kDouble, view);
  });
}

}  // namespace quintera
