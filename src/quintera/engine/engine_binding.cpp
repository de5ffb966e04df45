#include "quintera/engine/engine_binding.h"

#include "quintera/common/platform_errors.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"

namespace quintera {

namespace engine_binding {

namespace {

constexpr const char* kNames[kFunctionCount] = {"sqlite3_open",
                                                "sqlite3_close",
                                                "sqlite3_last_insert_rowid",
                                                "sqlite3_changes",
                                                "sqlite_get_table",
                                                "sqlite_libversion",
                                                "number_of_rows_from_last_call",
                                                "sqlite3vb_prepare",
                                                "sqlite3vb_parameter_count",
                                                "sqlite3vb_parameter_name",
                                                "sqlite3vb_clear_bindings",
                                                "sqlite3vb_bind_values",
                                                "sqlite3vb_run",
                                                "sqlite3vb_execute_rows",
                                                "sqlite3vb_finalize",
                                                "sqlite3vb_last_insert_rowid64",
                                                "sqlite3vb_autocommit",
                                                "sqlite3vb_execute16",
                                                "sqlite3vb_reset",
                                                "sqlite3vb_step",
                                                "sqlite3vb_column_count",
                                                "sqlite3vb_column_name",
                                                "sqlite3vb_column_decltype"};

// A failed lookup stores nothing, so the next call looks again.
std::atomic<void*> g_library{nullptr};
// The loader that binds; null means the platform's default.
std::atomic<platform::LibraryLoader*> g_loader{nullptr};

}  // namespace

std::atomic<void*> g_addresses[kFunctionCount];

[[gnu::noinline]] void* Bind(Function f) {
  if (void* p = g_addresses[f].load(std::memory_order_acquire)) return p;
  platform::LibraryLoader* chosen = g_loader.load(std::memory_order_acquire);
  platform::LibraryLoader& loader =
      chosen ? *chosen : platform::DefaultLoader();
  const char* file = platform::EngineLibraryFileName();
  void* library = g_library.load(std::memory_order_acquire);
  if (!library) {
    library = loader.Load(file);
    if (!library) {
      RaisePlatformError(PlatformError::kFileNotFound,
                         platform::FromEngineText(file));
    }
    g_library.store(library, std::memory_order_release);
  }
  void* p = loader.Find(library, kNames[f]);
  if (!p) {
    throw MakeEntryPointNotFound(platform::FromEngineText(kNames[f]),
                                 platform::FromEngineText(file));
  }
  g_addresses[f].store(p, std::memory_order_release);
  return p;
}

}  // namespace engine_binding

platform::LibraryLoader* SetEngineLoader(platform::LibraryLoader* loader) {
  platform::LibraryLoader* previous = engine_binding::g_loader.exchange(loader);
  ResetEngineBinding();
  return previous;
}

void ResetEngineBinding() {
  for (std::atomic<void*>& address : engine_binding::g_addresses) {
    address.store(nullptr, std::memory_order_release);
  }
  engine_binding::g_library.store(nullptr, std::memory_order_release);
}

}  // namespace quintera
