// ParameterSlots: the values a command's parameters were given, and what of
// them the statement does not hold yet. Internal to the command class.
//
// A value is kept as written and converted to the engine's form only when
// the statement runs, so a refused write is refused at once and a value
// written in a loop is neither converted nor copied. A number (Empty, Null,
// Integer, Long, Byte, Boolean, Double) is kept as its engine view alone,
// from which Read makes it again exactly, so writing one copies no Variant.
// A UTF-8 text (WriteText) is kept in the engine's form, as its bytes, and
// reads back as the String of that text.
//
// Each slot is either sent (the statement holds its value, and the next run
// passes SQLITE3VB_VALUE_KEEP for it) or pending (the next run passes its
// value). Writing makes a slot pending; MarkSent, once the engine took what
// Pending gave, makes every slot sent.
#ifndef QUINTERA_COMMAND_PARAMETER_SLOTS_H_
#define QUINTERA_COMMAND_PARAMETER_SLOTS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quintera/command/bindings.h"
#include "quintera/common/variant.h"
#include "sqlite3vb.h"

namespace quintera {

class ParameterSlots {
 public:
  // `count` slots, each Empty and sent: a new statement holds NULL in every
  // parameter, as an Empty value binds. Out of memory throws std::bad_alloc.
  void Reset(size_t count);
  // No slots (the statement is gone). Never throws.
  void Release() noexcept;

  size_t Count() const noexcept { return slots_.size(); }

  // Raises what writing `value` would raise (13 for a kind that has no
  // binding; 6 for a Date beyond the calendar), else nothing. Changes no
  // slot.
  void Check(const Variant& value);

  // Keeps `value` in slot `at`, pending. REQUIRES: at < Count(). A value
  // Check refuses is refused (with Check's error) when it runs instead.
  // Out of memory (copying an array) throws std::bad_alloc and leaves the
  // slot as it was.
  inline void Write(size_t at, const Variant& value);
  // Keeps the UTF-8 `text` in slot `at`, pending, to be sent as it is.
  // REQUIRES: at < Count(), `text` is well-formed UTF-8 and its size fits
  // the engine's view (32 bits). Out of memory throws std::bad_alloc and
  // leaves the slot as it was.
  void WriteText(size_t at, std::string_view text);
  // Keeps the number `view` (the engine's view of a value of kind `kind`,
  // one kept as its view alone) in slot `at`, pending. REQUIRES:
  // at < Count(). Never throws.
  void WriteNumber(size_t at, VarType kind,
                   const sqlite3vb_value& view) noexcept;

  // The value last written to slot `at` (Empty when none). REQUIRES:
  // at < Count().
  inline Variant Read(size_t at) const;

  // True when some slot is pending.
  bool AnyPending() const noexcept;

  // What the next run passes the engine, one value per slot: KEEP for a
  // sent slot, else the slot's value in the engine's form (a text as
  // UTF-16 when it can be). Valid until the slots change. Raises what
  // converting a value raises (then nothing changed).
  inline std::span<const sqlite3vb_value> Pending();

  // Every slot's value in the engine's form (UTF-8 texts), for binding them
  // all at once. Valid until the slots change.
  std::span<const sqlite3vb_value> All();

  // The statement holds every slot's value: every slot sent. Never throws.
  inline void MarkSent() noexcept;

  // Every slot Empty and sent, as the statement holds after its bindings
  // were cleared. Never throws.
  void Clear() noexcept;

  // Every slot pending, as after the statement was given values of others
  // (the rows of ExecuteRows). Never throws.
  void AllPending() noexcept;

 private:
  struct Slot {
    // Whether the slot holds a text WriteText kept: a String kind with no
    // value, its bytes in `converted`.
    bool KeptAsText() const noexcept {
      return kind == VarType::kString && value.IsEmpty();
    }

    VarType kind = VarType::kEmpty;  // of the value last written
    // A number's engine view (kinds KeptAsNumber).
    sqlite3vb_value number = bindings::kNull;
    // Any other value, as written (Empty for a number and for a text kept
    // by WriteText).
    Variant value;
    // The value converted when it runs (texts in UTF-8), or the text
    // WriteText kept.
    bindings::Binding converted;
  };

  // The kinds kept as their engine view alone.
  static bool KeptAsNumber(VarType kind) noexcept {
    constexpr uint32_t kNumbers =
        1u << unsigned(VarType::kEmpty) | 1u << unsigned(VarType::kNull) |
        1u << unsigned(VarType::kInteger) | 1u << unsigned(VarType::kLong) |
        1u << unsigned(VarType::kByte) | 1u << unsigned(VarType::kBoolean) |
        1u << unsigned(VarType::kDouble);
    return ((1u << unsigned(kind)) & kNumbers) != 0;
  }
  // The value of kind `kind` (KeptAsNumber) whose engine view is `v`.
  static Variant NumberValue(VarType kind, const sqlite3vb_value& v);
  // Read for a slot that is neither a number nor a text kept as UTF-8.
  static Variant OtherValue(const Slot& slot);
  // Pending with the values to convert converted, into converted_views_.
  std::span<const sqlite3vb_value> ConvertedPending();

  std::vector<Slot> slots_;
  // Per slot what the next run passes: bindings::kKeep while sent, else
  // the view of the value (a text's pointing into the slot's value), of
  // type bindings::kConvertAtRun for one converted when it runs.
  std::vector<sqlite3vb_value> pending_;
  // Whether a pending view may be of type kConvertAtRun.
  bool convert_ = false;
  // What Pending (with conversions) and All last gave the engine.
  std::vector<sqlite3vb_value> converted_views_;
  bindings::Binding scratch_;  // Check's conversion
};

inline void ParameterSlots::Write(size_t at, const Variant& value) {
  sqlite3vb_value view = bindings::ViewOf(value);
  convert_ |= view.type == bindings::kConvertAtRun;
  const VarType kind = value.Type();
  Slot& slot = slots_[at];
  if (KeptAsNumber(kind)) {
    // A number is kept as its view; a text or BLOB kept before goes.
    if (!KeptAsNumber(slot.value.Type())) slot.value.Clear();
    slot.number = view;
  } else {
    // Copied before anything else changes: an array's copy may need
    // memory (a text's cannot fail). The view is the kept copy's: a short
    // text lives inside its variant, so a view of the caller's would die
    // with the caller's.
    slot.value = value;
    view = bindings::ViewOf(slot.value);
  }
  slot.kind = kind;
  pending_[at] = view;
}

inline Variant ParameterSlots::Read(size_t at) const {
  const Slot& slot = slots_[at];
  return KeptAsNumber(slot.kind) ? NumberValue(slot.kind, slot.number)
                                 : OtherValue(slot);
}

inline std::span<const sqlite3vb_value> ParameterSlots::Pending() {
  if (!convert_) return pending_;
  return ConvertedPending();
}

inline void ParameterSlots::MarkSent() noexcept {
  // The engine reads nothing else of a KEEP entry.
  for (sqlite3vb_value& v : pending_) v.type = SQLITE3VB_VALUE_KEEP;
  convert_ = false;
}

}  // namespace quintera

#endif  // QUINTERA_COMMAND_PARAMETER_SLOTS_H_
