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
  // The rows a cell can be read at; none (first > last) when the table is
  // not two-dimensional, so every read there fails as out of range.
  Long first_row = 0;
  Long last_row = -1;
  // The columns: those the index names from row 0, and those a cell can be
  // read at.
  Long first_column = 0;
  Long last_column = -1;
  // Whether the table has a dimension 2: without one no index is built.
  bool has_columns = false;
  // Whether the table has a dimension 1, and its bounds: the cursor's start
  // and Count after a load, MoveFirst's base.
  bool has_rows = false;
  Long lower_row = 0;
  Long upper_row = 0;

  bool Holds(Long row, Long column) const {
    return row >= first_row && row <= last_row && column >= first_column &&
           column <= last_column;
  }
  // The place of (`row`, `column`) in the 0-based numbering of CellTable.
  // REQUIRES: Holds(row, column). The distance fits a Long: a readable
  // table has at least one column, so a dimension longer than the Long
  // range would have more cells than memory holds.
  Long RowOffset(Long row) const { return Long(int64_t(row) - first_row); }
  Long ColumnOffset(Long column) const {
    return Long(int64_t(column) - first_column);
  }
};

// The frame of cells numbered from 0 (at least row 0).
inline TableFrame FrameOf(const CellTable& cells) {
  TableFrame frame;
  frame.last_row = cells.Rows() - 1;
  frame.last_column = cells.Columns() - 1;
  frame.has_columns = true;
  frame.has_rows = true;
  frame.upper_row = frame.last_row;
  return frame;
}

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_TABLE_FRAME_H_
