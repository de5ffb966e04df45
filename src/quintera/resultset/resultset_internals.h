// What a resultset keeps beyond the members of its object model: its table
// in one form (a CellTable and where its cells are), the column index, the
// header the index was built from and the keys already resolved. Behind
// one pointer, so that the installed header shows none of it and it can
// change without changing the class's layout. Data only: a member function
// here would be exported with the class. Internal: not an installed header.
#ifndef QUINTERA_RESULTSET_RESULTSET_INTERNALS_H_
#define QUINTERA_RESULTSET_RESULTSET_INTERNALS_H_

#include <memory>
#include <string>

#include "quintera/common/cell_table.h"
#include "quintera/resultset/column_index.h"
#include "quintera/resultset/key_cache.h"
#include "quintera/resultset/resultset.h"
#include "quintera/resultset/table_frame.h"

namespace quintera {

struct resultset::Internals {
  // The table: the engine's cells as they came, or a client's Variants
  // seen through VariantCells. Null before the first load and after a
  // load of an array value that holds no array.
  std::unique_ptr<CellTable> cells;
  // Where its cells are, in the numbering the cursor and Value use; with
  // no table, nowhere.
  TableFrame frame;
  // Null before the first load: every name is then unknown.
  std::unique_ptr<ColumnIndex> column_index;
  // Row 0 of the cells the index was built from, when that build completed
  // (header_known); next_header is the next load's, kept for its capacity.
  std::string header;
  std::string next_header;
  bool header_known = false;
  // String keys already resolved by name against the current index;
  // cleared whenever the index changes.
  mutable KeyCache known_keys;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_RESULTSET_INTERNALS_H_
