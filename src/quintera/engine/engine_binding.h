// The binding to the engine library: each of its functions found by name on
// its first call and kept for the process. Used by the engine wrapper's
// parts (sqlite.cpp, prepared_statements.cpp, statement_reader.cpp) and
// nothing else.
#ifndef QUINTERA_ENGINE_ENGINE_BINDING_H_
#define QUINTERA_ENGINE_ENGINE_BINDING_H_

#include <atomic>
#include <memory>
#include <type_traits>

#include "quintera/common/types.h"
#include "quintera/platform/engine_text.h"

namespace quintera::engine_binding {

// The library's functions, in the order of kNames (engine_binding.cpp).
enum Function {
  kOpen,
  kClose,
  kLastInsertRowid,
  kChanges,
  kGetTable,
  kLibversion,
  kRowCount,
  // The prepared-statement extension.
  kPrepare,
  kParameterCount,
  kParameterName,
  kClearBindings,
  kBindValues,
  kRun,
  kExecuteRows,
  kFinalize,
  kLastInsertRowid64,
  kAutocommit,
  kExecute16,
  // The reader.
  kReset,
  kStep,
  kColumnCount,
  kColumnName,
  kColumnDecltype,
  kFunctionCount
};

// Addresses found so far, for the whole process; null until found.
extern std::atomic<void*> g_addresses[kFunctionCount];

// Finds `f` in the library (loading it first when needed) and keeps its
// address; raises 53 when the library cannot be loaded, 453 naming the
// function when it lacks it. Out of line: a call finds its function bound
// but the first time.
void* Bind(Function f);

// `f` as the function type `Fn`, bound.
template <class Fn>
Fn* BindAs(Function f) {
  void* p = g_addresses[f].load(std::memory_order_acquire);
  return reinterpret_cast<Fn*>(p != nullptr ? p : Bind(f));
}

// A block of engine memory, freed when the call that received it ends,
// whatever raises. Move-only, so exactly one owner frees it.
struct FreeEngineBlock {
  void operator()(char* p) const noexcept { platform::FreeEngineMemory(p); }
};
using EngineMemory = std::unique_ptr<char, FreeEngineBlock>;
static_assert(!std::is_copy_constructible_v<EngineMemory> &&
              std::is_nothrow_move_constructible_v<EngineMemory>);

}  // namespace quintera::engine_binding

#endif  // QUINTERA_ENGINE_ENGINE_BINDING_H_
