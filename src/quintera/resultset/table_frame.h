// TableFrame: where a resultset finds the cells of the table it holds, in
// the numbering of that table, so one road reads every table: the engine's
// cells (rows and columns from 0) and a client's array of Variant (any
// bounds, any number of dimensions).
#ifndef QUINTERA_RESULTSET_TABLE_FRAME_H_
#define QUINTERA_RESULTSET_TABLE_FRAME_H_

#include <cstdint>

#include "quintera/common/cell_table.h"
#include "quintera/common/types.h"

namespace quintera {

struct TableFrame {
  // The cells a read reaches: `rows` rows from first_row and `columns`
  // columns from first_column. Both counts are 0 when the table is not
  // two-dimensional or holds no cell, so every read there fails as out of
  // range.
  Long first_row = 0;
  Long first_column = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  // Whether the table has a dimension 2, and its upper bound: the index
  // names the columns first_column..last_column from row 0. Without one no
  // index is built.
  bool has_columns = false;
  Long last_column = -1;
  // Whether the table has a dimension 1, and its bounds: the cursor's start
  // and Count after a load, MoveFirst's base.
  bool has_rows = false;
  Long lower_row = 0;
  Long upper_row = 0;

  // Whether a cell is at (`row`, `column`); if so, `cell_row` and
  // `cell_column` are its place in the 0-based numbering of CellTable. One
  // unsigned comparison a dimension: a place before the first wraps to a
  // distance no count reaches, as the counts end at or below the largest
  // Long.
  bool Find(Long row, Long column, Long& cell_row, Long& cell_column) const {
    const uint32_t r = uint32_t(row) - uint32_t(first_row);
    const uint32_t c = uint32_t(column) - uint32_t(first_column);
    cell_row = Long(r);
    cell_column = Long(c);
    return r < rows && c < columns;
  }
};

// The frame of cells numbered from 0 (at least row 0).
inline TableFrame FrameOf(const CellTable& cells) {
  TableFrame frame;
  frame.rows = uint32_t(cells.Rows());
  frame.columns = uint32_t(cells.Columns());
  frame.has_columns = true;
  frame.last_column = cells.Columns() - 1;
  frame.has_rows = true;
  frame.upper_row = cells.Rows() - 1;
  return frame;
}

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_TABLE_FRAME_H_
