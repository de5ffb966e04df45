// Utf8Cells: a CellTable that keeps its TEXT cells as UTF-8 and hands out
// their bytes, so a reader that wants a text in another form than a String
// Variant (the COM adapter's BSTR) converts it once, straight into that
// form. Internal: never installed.
#ifndef QUINTERA_COMMON_UTF8_CELLS_H_
#define QUINTERA_COMMON_UTF8_CELLS_H_

#include <atomic>
#include <string_view>
#include <typeinfo>

#include "quintera/common/cell_table.h"
#include "quintera/common/types.h"

namespace quintera {

class Utf8Cells : public CellTable {
 public:
  // When the cell at (`row`, `column`) is a TEXT cell, sets `utf8` to its
  // bytes (alive as long as the table) and answers true: Cell() gives the
  // String Variant of Utf8ToUtf16(utf8). False for any other cell, `utf8`
  // untouched. REQUIRES: both in range.
  virtual bool TextAt(Long row, Long column,
                      std::string_view& utf8) const noexcept = 0;
};

// `cells` as Utf8Cells, or null when it is not one: dynamic_cast's answer.
// The dynamic type of the last table found to be one is remembered, and a
// table of that type is taken as one with a comparison of type identities
// instead of the cast's walk of the class hierarchy. Gain: Invoke
// Value("name") on a TEXT cell of a table Execute loaded, 104 ns a call
// instead of 121 under Wine x64 (bash scripts/bench-scripts.sh x64, the
// idispatch_probe line).
inline const Utf8Cells* AsUtf8Cells(const CellTable* cells) {
  static std::atomic<const std::type_info*> known{nullptr};
  if (!cells) return nullptr;
  const std::type_info& type = typeid(*cells);
  if (&type == known.load(std::memory_order_relaxed)) {
    // The same dynamic type as a table the cast accepted.
    return static_cast<const Utf8Cells*>(cells);
  }
  const auto* found = dynamic_cast<const Utf8Cells*>(cells);
  if (found) known.store(&type, std::memory_order_relaxed);
  return found;
}

}  // namespace quintera

#endif  // QUINTERA_COMMON_UTF8_CELLS_H_
