// The short road of the late-bound call: the usual reads (Value, hasNext,
// Count, a command's Parameter read, ...) straight from the caller to the
// member, through a table by the ID's place, with no argument slots and no
// outcome. CallMember is the one place that chooses the road: a call that
// is not one of the short road's goes to the full road (Invoke), which
// would answer the short road's calls the same way. Gain: W1 late-bound
// (100k rows, hasNext and four Value calls a row) 2,740 instructions a row
// with it, 3,368 without (bash scripts/bench.sh --reps 1 --sizes 100000
// --only w1 --no-python).
#ifndef QUINTERA_AUTOMATION_SHORT_ROAD_H_
#define QUINTERA_AUTOMATION_SHORT_ROAD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "quintera/automation/component.h"
#include "quintera/automation/dispatcher.h"
#include "quintera/automation/type_description.h"

namespace quintera::automation {

// The short road of the usual calls, for a caller that has just the
// positional arguments (no named ones): a member that reads (a method or a
// property read) whose parameters all take a Variant as it is (Value,
// hasNext, Eof, Count, MoveNext, a command's Parameter read, ...), called
// with exactly one argument per parameter, each with a value. No argument
// is arranged, coerced or kept, and no outcome is built: the member runs
// on the caller's Variants and its result is written once into *result.
//
// FindDirect gives the entry of such a call, or null for any other call:
// the caller then calls Invoke, which answers it (and would have answered
// the calls taken here the same way). An entry's `call` runs the member
// with `args` and writes its result into *result (when not null). Unlike
// Invoke, a failure of the member leaves as the exception it raised,
// *result as it was: the caller catches it (catch (...)) and takes the
// error with Erros::CaughtError(), the error of the kRaised outcome Invoke
// would have given.
template <class Core>
struct DirectEntry {
  uint16_t kind = 0;  // the member's kind bit; 0: not on the short road
  uint8_t count = 0;  // its parameters: 0 or 1
  void (*call)(Core& target, const Argument* args, Variant* result) = nullptr;
};

// The entries by an ID's place in its range: a method's 0x6003000n at n, a
// property's 0x6803000n at 16 + n (type_description.h numbers them so).
inline constexpr size_t kDirectPlaces = 32;
template <class Core>
using DirectTable = std::array<DirectEntry<Core>, kDirectPlaces>;

extern const DirectTable<resultset> kResultsetDirect;
extern const DirectTable<database> kDatabaseDirect;
extern const DirectTable<command> kCommandDirect;

inline const DirectTable<resultset>& DirectTableOf(const resultset*) {
  return kResultsetDirect;
}
inline const DirectTable<database>& DirectTableOf(const database*) {
  return kDatabaseDirect;
}
inline const DirectTable<command>& DirectTableOf(const command*) {
  return kCommandDirect;
}

// The place of `id` in a DirectTable, or -1 for an ID outside both ranges.
constexpr int DirectPlace(MemberId id) {
  constexpr uint32_t kPropertyBit =
      uint32_t(kPropertyIdBase) ^ uint32_t(kMethodIdBase);
  static_assert(kPropertyBit == (1u << 27));
  const uint32_t u = uint32_t(id) ^ uint32_t(kMethodIdBase);
  if ((u & ~(kPropertyBit | 0xFu)) != 0) return -1;
  return int(((u >> 23) & 16u) | (u & 0xFu));
}

template <class Core>
inline const DirectEntry<Core>* FindDirect(MemberId id, uint16_t flags,
                                           const Argument* args, size_t count) {
  const int place = DirectPlace(id);
  if (place < 0) return nullptr;
  const DirectEntry<Core>& entry =
      DirectTableOf(static_cast<const Core*>(nullptr))[size_t(place)];
  if ((flags & entry.kind) == 0 || count != entry.count) return nullptr;
  // No member on the short road has more than one parameter.
  if (count != 0 &&
      (args[0].mode == Argument::Mode::kOmitted || !args[0].value)) {
    return nullptr;
  }
  return &entry;
}

// Runs member `id` of `target` for a caller of the module interface with
// `params` (null: no arguments): on the short road when the call is one of
// its calls (positional arguments only), holding `lock` while the member
// runs and answering `ok`, or what `raised()` answers when the member
// raises (called in the handler, where Erros::CaughtError() gives the
// error); otherwise `full_road()` answers, which takes the lock itself.
template <class Core, class Lock, class R, class Raised, class FullRoad>
[[gnu::always_inline]] inline R CallMember(
    Core& target, Lock& lock, MemberId id, uint16_t flags,
    const component::DispatchParams* params, Variant* result, R ok,
    Raised&& raised, FullRoad&& full_road) {
  const DirectEntry<Core>* direct;
  const Argument* positional = nullptr;
  if (!params) {
    direct = FindDirect<Core>(id, flags, nullptr, 0);
  } else if (params->named_count == 0 &&
             (params->positional || params->positional_count == 0)) {
    positional = params->positional;
    direct = FindDirect<Core>(id, flags, positional, params->positional_count);
  } else {
    direct = nullptr;
  }
  if (!direct) return full_road();
  std::lock_guard<Lock> entered(lock);
  try {
    direct->call(target, positional, result);
  } catch (...) {
    return raised();
  }
  return ok;
}

}  // namespace quintera::automation

#endif  // QUINTERA_AUTOMATION_SHORT_ROAD_H_
