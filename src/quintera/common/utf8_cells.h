// Utf8Cells: a CellTable that keeps its TEXT cells as UTF-8 and hands out
// their bytes, so a reader that wants a text in another form than a String
// Variant (the COM adapter's BSTR) converts it once, straight into that
// form. Internal: never installed.
#ifndef QUINTERA_COMMON_UTF8_CELLS_H_
#define QUINTERA_COMMON_UTF8_CELLS_H_

#include <string_view>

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

}  // namespace quintera

#endif  // QUINTERA_COMMON_UTF8_CELLS_H_
