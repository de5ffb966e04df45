// Kept apart from anything that includes SQLite's header: the SQLite build
// renames four of its functions to free their names for the engine's own,
// and these are the engine's.
#include "linked_engine.h"

#include <cstring>

#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes
#include "sqlite3vb.h"

namespace quintera::fuzz {

// Searches the table from the top and compares whole names, case included. The name must not be
// null, because it goes straight to strcmp.
void* LinkedEngineFunction(const char* name) {
  // Both pointers refer to things that live as long as the program, a string literal and a
  // function, so nothing here is owned or freed.
  struct Entry {
    const char* name;
    void* address;
  };
  // Taking each address makes the linker resolve it, so a listed function that is not linked in
  // fails the build instead of giving null at run time. The string and the symbol of a row must be
  // kept in step by hand, as the casts to void* erase the signature and the compiler cannot notice
  // a mismatch.
  static const Entry kFunctions[] = {
      {"sqlite3_open", reinterpret_cast<void*>(&sqlite3_open)},
      {"sqlite3_close", reinterpret_cast<void*>(&sqlite3_close)},
      {"sqlite3_last_insert_rowid",
       reinterpret_cast<void*>(&sqlite3_last_insert_rowid)},
      {"sqlite3_changes", reinterpret_cast<void*>(&sqlite3_changes)},
      {"sqlite_get_table", reinterpret_cast<void*>(&sqlite_get_table)},
      {"sqlite_libversion", reinterpret_cast<void*>(&sqlite_libversion)},
      {"number_of_rows_from_last_call",
       reinterpret_cast<void*>(&number_of_rows_from_last_call)},
      {"sqlite3vb_prepare", reinterpret_cast<void*>(&sqlite3vb_prepare)},
      {"sqlite3vb_parameter_count",
       reinterpret_cast<void*>(&sqlite3vb_parameter_count)},
      {"sqlite3vb_parameter_name",
       reinterpret_cast<void*>(&sqlite3vb_parameter_name)},
      {"sqlite3vb_bind_null", reinterpret_cast<void*>(&sqlite3vb_bind_null)},
      {"sqlite3vb_bind_int64", reinterpret_cast<void*>(&sqlite3vb_bind_int64)},
      {"sqlite3vb_bind_double",
       reinterpret_cast<void*>(&sqlite3vb_bind_double)},
      {"sqlite3vb_bind_text", reinterpret_cast<void*>(&sqlite3vb_bind_text)},
      {"sqlite3vb_bind_blob", reinterpret_cast<void*>(&sqlite3vb_bind_blob)},
      {"sqlite3vb_bind_values",
       reinterpret_cast<void*>(&sqlite3vb_bind_values)},
      {"sqlite3vb_clear_bindings",
       reinterpret_cast<void*>(&sqlite3vb_clear_bindings)},
      {"sqlite3vb_run", reinterpret_cast<void*>(&sqlite3vb_run)},
      {"sqlite3vb_execute", reinterpret_cast<void*>(&sqlite3vb_execute)},
      {"sqlite3vb_execute_rows",
       reinterpret_cast<void*>(&sqlite3vb_execute_rows)},
      {"sqlite3vb_reset", reinterpret_cast<void*>(&sqlite3vb_reset)},
      {"sqlite3vb_finalize", reinterpret_cast<void*>(&sqlite3vb_finalize)},
      {"sqlite3vb_last_insert_rowid64",
       reinterpret_cast<void*>(&sqlite3vb_last_insert_rowid64)},
      {"sqlite3vb_changes64", reinterpret_cast<void*>(&sqlite3vb_changes64)},
      {"sqlite3vb_autocommit", reinterpret_cast<void*>(&sqlite3vb_autocommit)},
      {"sqlite3vb_step", reinterpret_cast<void*>(&sqlite3vb_step)},
      {"sqlite3vb_column_count",
       reinterpret_cast<void*>(&sqlite3vb_column_count)},
      {"sqlite3vb_column_name",
       reinterpret_cast<void*>(&sqlite3vb_column_name)},
      {"sqlite3vb_column_decltype",
       reinterpret_cast<void*>(&sqlite3vb_column_decltype)},
  };
  for (const Entry& f : kFunctions) {
    // An exact match matters because some names begin with others: "sqlite3vb_execute" must not
    // stop at "sqlite3vb_execute_rows".
    if (std::strcmp(f.name, name) == 0) return f.address;
  }
  // A name without a row in the table ends here, much as dlsym answers null for an unknown symbol.
  return nullptr;
}

}  // namespace quintera::fuzz
