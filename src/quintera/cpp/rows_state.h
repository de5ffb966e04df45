// Inside the C++ layer only: what a Rows and its copies share.
#ifndef QUINTERA_CPP_ROWS_STATE_H_
#define QUINTERA_CPP_ROWS_STATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "quintera/common/object.h"
#include "quintera/cpp/cell.h"
#include "quintera/resultset/resultset.h"

namespace quintera::cpp {

struct RowsState {
  Ref<resultset> table;            // null for Rows without a result
  std::vector<std::string> names;  // the header row in UTF-8
  // Where the next name lookup looks first: the column after the one found
  // last, since a loop reads the columns of each row in one order.
  mutable size_t next = 0;

  // The column `name` names, or raises 5.
  int Find(std::string_view name) const;
  int Find(std::u16string_view name) const;
  // The cell at `row` (1 for the first), column `column` (checked).
  Cell At(Long row, int column) const;
};

}  // namespace quintera::cpp

#endif  // QUINTERA_CPP_ROWS_STATE_H_
