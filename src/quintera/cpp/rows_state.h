// Inside the C++ layer only: the table a Rows and its copies share, and
// the target that receives it from Execute.
#ifndef QUINTERA_CPP_ROWS_STATE_H_
#define QUINTERA_CPP_ROWS_STATE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintera/common/cell_table.h"
#include "quintera/common/object.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/cpp/calls.h"
#include "quintera/cpp/cell.h"
#include "quintera/cpp/rows.h"

namespace quintera::cpp {

// A statement's table, read cell by cell where it stands: the engine's
// cells (as Execute hands them over), or Variants (a table given as an
// array). Row 0 holds the column names, rows 1..rows the data.
struct RowsState {
  std::unique_ptr<CellTable> cells;
  std::unique_ptr<VariantTable> variants;
  Long first_row = 0;  // of `variants`: its header row and first column
  Long first_column = 0;
  Long rows = 0;
  std::vector<std::string> names;  // the header row in UTF-8
  // The names upper-cased, made at the first lookup that needs them.
  mutable std::vector<String> upper;
  // Where the next name lookup looks first: the column after the one found
  // last, since a loop reads the columns of each row in one order.
  mutable size_t next = 0;

  // Makes `names` from the header row.
  void ReadHeader();
  // The column `name` names (the first, should several), or raises 5.
  int Find(std::string_view name) const;
  int Find(std::u16string_view name) const;
  // Find for a name no column has in that exact spelling.
  [[gnu::noinline]] int FindSpelling(std::string_view name) const;
  // The cell at `row` (1 for the first), column `column` (checked).
  Cell At(Long row, int column) const;
};

// Receives the table of one Execute into a RowsState.
class LoadTarget final : public ResultTarget {
 public:
  explicit LoadTarget(RowsState& state) : state_(state) {}
  void ArrayValues(const Variant& value) override;
  void TakeTable(std::unique_ptr<VariantTable> table) override;
  void TakeCells(std::unique_ptr<CellTable> cells) override;

 private:
  RowsState& state_;
};

// The Rows of a table loaded by `run(ResultTarget*)`; what it raises is
// thrown as Error.
template <class Run>
Rows LoadRows(Run&& run) {
  return Calling([&] {
    auto state = std::make_shared<RowsState>();
    {
      Ref<LoadTarget> target = MakeRef<LoadTarget>(*state);
      std::forward<Run>(run)(target.get());
    }
    state->ReadHeader();
    return Rows(std::move(state));
  });
}

}  // namespace quintera::cpp

#endif  // QUINTERA_CPP_ROWS_STATE_H_
