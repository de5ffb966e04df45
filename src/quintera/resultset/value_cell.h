// The cell a resultset's Value reads, found where it lies, for a reader
// that takes a text cell's bytes in place instead of a String Variant
// (common/utf8_cells.h). Internal: never installed.
#ifndef QUINTERA_RESULTSET_VALUE_CELL_H_
#define QUINTERA_RESULTSET_VALUE_CELL_H_

#include "quintera/common/cell_table.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/resultset/resultset.h"

namespace quintera {

// Finds the cell rs.Value(key) reads, as Value finds it, and raises what
// Value raises. Sets `cells` to the resultset's table and `row` and
// `column` to the cell's place in it (in range), for the caller to read
// there, and answers Empty. (A table kept in another form would set `cells`
// to null and answer the cell's Variant; callers handle both.) Changes
// nothing in `rs`.
Variant FindValueCell(const resultset& rs, const Variant& key,
                      const CellTable*& cells, Long& row, Long& column);

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_VALUE_CELL_H_
