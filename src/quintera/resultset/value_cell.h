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
// Value raises. Answers the resultset's table with `row` and `column` set to
// the cell's place in it (in range), for the caller to read there; `value`
// is left as it is (a table the resultset keeps in no other form would give
// its cell there, with null answered). Changes nothing in `rs`.
const CellTable* FindValueCell(const resultset& rs, const Variant& key,
                               Long& row, Long& column, Variant& value);

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_VALUE_CELL_H_
