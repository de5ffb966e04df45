// VariantCells: a table of Variants seen as a CellTable, so a resultset
// keeps one table form whichever way its table came.
#ifndef QUINTERA_RESULTSET_VARIANT_CELLS_H_
#define QUINTERA_RESULTSET_VARIANT_CELLS_H_

#include <memory>
#include <string>

#include "quintera/common/cell_table.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/resultset/table_frame.h"

namespace quintera {

// Owns the table. Rows() and Columns() count the cells a read can reach:
// both 0 unless the table is two-dimensional. Cell(row, column) counts
// from the table's first row and column (see TableFrame::RowOffset).
class VariantCells final : public CellTable {
 public:
  // REQUIRES: `table` not null.
  explicit VariantCells(std::unique_ptr<VariantTable> table);

  // Where the table's cells are, in the table's own numbering.
  const TableFrame& Frame() const { return frame_; }

  Long Rows() const noexcept override { return rows_; }
  Long Columns() const noexcept override { return columns_; }
  Variant Cell(Long row, Long column) const override {
    return table_->Cells()[size_t(row) * size_t(columns_) + size_t(column)];
  }
  void HeaderKey(std::string& key) const override;
  std::unique_ptr<VariantTable> ToVariantTable() const override;

 private:
  std::unique_ptr<VariantTable> table_;
  TableFrame frame_;
  Long rows_ = 0;
  Long columns_ = 0;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_VARIANT_CELLS_H_
