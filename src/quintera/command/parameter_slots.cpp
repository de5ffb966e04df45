/*
 * Keeps each parameter's last value in slots_ and, at the same index of pending_, the view the
 * next run passes for it. Writes fill both, and a value with no direct view is only marked
 * kConvertAtRun. ConvertedPending resolves those marks just before a run, and MarkSent then turns
 * the entries into KEEP while slots_ still holds the values for Read, All and AllPending.
 */
#include "quintera/command/parameter_slots.h"

#include <algorithm>

#include "quintera/common/text.h"

namespace quintera {

using bindings::kConvertAtRun;

void ParameterSlots::Reset(size_t count) {
  slots_.assign(count, Slot());
  pending_.assign(count, bindings::kKeep);
  convert_ = false;
}

void ParameterSlots::Release() noexcept {
  slots_.clear();
  pending_.clear();
  convert_ = false;
}

// The result goes to scratch_, so ExecuteValues can check a whole row before its first Write.
void ParameterSlots::Check(const Variant& value) {
  if (bindings::ViewOf(value).type == kConvertAtRun) {
    // Converted once to find what is refused, and again when it runs.
    bindings::Convert(value, scratch_);
  }
}

Variant ParameterSlots::NumberValue(VarType kind, const sqlite3vb_value& v) {
  switch (kind) {
    case VarType::kNull:
      return Variant::Null();
    case VarType::kInteger:
      // The view came from a value of this kind, so narrowing loses nothing.
      return Variant::Integer(static_cast<int16_t>(v.u.integer));
    case VarType::kLong:
      return Variant::Long(static_cast<int32_t>(v.u.integer));
    case VarType::kByte:
      return Variant::Byte(static_cast<uint8_t>(v.u.integer));
    case VarType::kBoolean:
      return Variant::Boolean(v.u.integer != 0);
    case VarType::kDouble:
      return Variant::Double(v.u.real);
    default:
      return Variant();
  }
}

Variant ParameterSlots::OtherValue(const Slot& slot) {
  if (slot.KeptAsText()) {
    return Variant::String(Utf8ToUtf16(slot.converted.bytes));
  }
  return slot.value;
}

void ParameterSlots::WriteText(size_t at, std::string_view text) {
  Slot& slot = slots_[at];
  // The copy comes first: when it runs out of memory nothing has changed.
  slot.converted.bytes.assign(text);
  slot.converted.type = SQLITE3VB_CELL_TEXT;
  // KeptAsText needs an empty value; a leftover one would be read back instead of the new text.
  if (!slot.value.IsEmpty()) slot.value.Clear();
  slot.kind = VarType::kString;
  bindings::EngineView(slot.converted, pending_[at]);
}

void ParameterSlots::WriteNumber(size_t at, VarType kind,
                                 const sqlite3vb_value& view) noexcept {
  Slot& slot = slots_[at];
  // A text or BLOB kept before goes.
  if (!slot.value.IsEmpty()) slot.value.Clear();
  slot.number = view;
  slot.kind = kind;
  // convert_ may stay true from an earlier value; ConvertedPending then just copies this view.
  pending_[at] = view;
}

bool ParameterSlots::AnyPending() const noexcept {
  return std::any_of(
      pending_.begin(), pending_.end(),
      [](const sqlite3vb_value& v) { return v.type != SQLITE3VB_VALUE_KEEP; });
}

std::span<const sqlite3vb_value> ParameterSlots::ConvertedPending() {
  converted_views_.resize(pending_.size());
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].type == kConvertAtRun) {
      // If this raises, pending_ is untouched and the slot is converted again next time.
      bindings::Convert(slots_[i].value, slots_[i].converted);
      bindings::EngineView(slots_[i].converted, converted_views_[i]);
    } else {
      // KEEP entries are copied too, so positions hold: with only slot 1 of three to convert, the
      // result is KEEP, its view, KEEP.
      converted_views_[i] = pending_[i];
    }
  }
  return converted_views_;
}

// Shares converted_views_ with ConvertedPending, so either call overwrites the other's result.
std::span<const sqlite3vb_value> ParameterSlots::All() {
  converted_views_.resize(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    // A text kept as UTF-8 is in the engine's form already.
    if (!slots_[i].KeptAsText())
      bindings::Convert(Read(i), slots_[i].converted);
    // The view is of the slot's own converted value, as the Variant from Read is already gone.
    bindings::EngineView(slots_[i].converted, converted_views_[i]);
  }
  return converted_views_;
}

void ParameterSlots::Clear() noexcept {
  for (Slot& slot : slots_) {
    slot.value.Clear();
    slot.kind = VarType::kEmpty;
  }
  MarkSent();
}

void ParameterSlots::AllPending() noexcept {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (KeptAsNumber(slot.kind)) {
      pending_[i] = slot.number;
    } else if (slot.KeptAsText()) {
      // WriteText took only a text whose size the engine's view holds.
      bindings::EngineView(slot.converted, pending_[i]);
    } else {
      pending_[i] = bindings::ViewOf(slot.value);
    }
    // One slot to convert is enough to send Pending through ConvertedPending.
    convert_ |= pending_[i].type == kConvertAtRun;
  }
}

}  // namespace quintera
