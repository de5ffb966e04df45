// The engine's form of a plain text, kept apart from the wrapper's seven
// operations: a text of nothing but ASCII 1..0x7F maps unit for unit to
// the engine's bytes, so a caller that keeps such a text (the batch's
// queue) converts it once and hands the engine those bytes each time it
// runs, through the same road as sqlite_getTable.
#ifndef QUINTERA_ENGINE_PLAIN_TEXT_H_
#define QUINTERA_ENGINE_PLAIN_TEXT_H_

#include "quintera/common/types.h"
#include "quintera/engine/engine_table.h"

namespace quintera::plain_text {

// When every unit of `text` is plain ASCII (1..0x7F), writes its engine
// form, zero-terminated, at `to` (room for text.size() + 1 bytes) and
// returns true; otherwise returns false with `to` unfinished (the text
// needs the full conversion of sqlite_getTable).
bool ToEngineForm(StringView text, char* to);

// sqlite_getTable for `sql`, a text already in the engine's form,
// zero-terminated (made by ToEngineForm): the same answer and the same
// handling of `ErrStr`.
EngineTable GetTable(Long DB_Handle, const char* sql, String& ErrStr);

}  // namespace quintera::plain_text

#endif  // QUINTERA_ENGINE_PLAIN_TEXT_H_
