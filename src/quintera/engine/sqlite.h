// Class sqlite: with its prepared-statement part, the only code that calls
// the engine library. Each of the library's seven functions is bound by
// name on its first call and stays bound for the process; text is converted
// between the system's UTF-16 and the engine's UTF-8.
//
// No operation arms a handler: a missing library (53), a missing entry
// point (453) or a text that cannot be passed (an embedded NUL, 5) reaches
// the caller as raised.
#ifndef QUINTERA_ENGINE_SQLITE_H_
#define QUINTERA_ENGINE_SQLITE_H_

#include "quintera/common/types.h"
#include "quintera/engine/engine_table.h"
#include "quintera/engine/prepared_statements.h"

namespace quintera {

namespace platform {
class LibraryLoader;
}

// The wrapper's seven operations, one per engine function, in slot order
// (sqlite_open ... number_of_rows_from_the_last_call); the road for a text
// already in the engine's form is plain_text.h. The prepared-statement part is
// a base of its own (prepared_statements.h), so that the one engine object a
// `command` holds reaches both.
class sqlite : public prepared_statements {
 public:
  sqlite() = default;
  sqlite(const sqlite&) = delete;
  sqlite& operator=(const sqlite&) = delete;

  // Opens `FileName`; the library writes the new handle into `Handle`
  // (0 when the open failed). The library's status is not reported.
  void sqlite_open(StringView FileName, Long& Handle);

  // Closes the connection behind `DB_Handle`.
  void sqlite_close(Long DB_Handle);

  Long sqlite_last_insert_rowid(Long DB_Handle);
  Long sqlite_changes(Long DB_Handle);

  // Runs `SQLString` and returns the library's table (row 0 = column names),
  // which may hold none. `ErrStr` is passed to the library as it is (not
  // cleared) and receives what the library leaves in it: empty on success,
  // the engine's message on failure. No table is a failure: when the library
  // returns none and leaves the text as it was (it could not even allocate
  // a message), the call raises out of memory (7).
  EngineTable sqlite_getTable(Long DB_Handle, StringView SQLString,
                              String& ErrStr);

  // The engine's version text; "" when it gives none.
  String sqlite_version();

  // The library's row count of this thread's most recent sqlite_getTable.
  Long number_of_rows_from_the_last_call();
};

// The loader the engine binding uses: the platform's default unless
// replaced (tests point it at a folder of their own). Replacing it drops
// every binding made so far, so the next engine call binds again through
// `loader` (null: the default). Returns the previous one. Not to be called
// while another thread is inside an engine call.
platform::LibraryLoader* SetEngineLoader(platform::LibraryLoader* loader);

// For tests: forgets the library and every function bound so far, as in a
// new process, so the next engine call binds again. The library stays
// loaded. Not to be called while another thread is inside an engine call.
void ResetEngineBinding();

}  // namespace quintera

#endif  // QUINTERA_ENGINE_SQLITE_H_
