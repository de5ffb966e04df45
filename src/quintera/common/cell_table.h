// CellTable: a read-only table of typed cells kept in another form than
// Variants (the engine's result block), whose cells become Variants one by
// one as they are read.
#ifndef QUINTERA_COMMON_CELL_TABLE_H_
#define QUINTERA_COMMON_CELL_TABLE_H_

#include <memory>
#include <string>

#include "quintera/common/export.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"

namespace quintera {

// Rows 0..Rows()-1 (row 0 holds the column names) and columns
// 0..Columns()-1; Rows() is at least 1. A cell read gives the same Variant
// each time, as the VariantTable of ToVariantTable holds it.
class QUINTERA_API CellTable {
 public:
  CellTable() = default;
  CellTable(const CellTable&) = delete;
  CellTable& operator=(const CellTable&) = delete;
  virtual ~CellTable() = default;

  virtual Long Rows() const noexcept = 0;
  virtual Long Columns() const noexcept = 0;

  // The cell at (`row`, `column`). REQUIRES: both in range.
  virtual Variant Cell(Long row, Long column) const = 0;

  // Replaces `key` with bytes that identify row 0: two tables give the same
  // bytes exactly when their row 0 cells are equal kind for kind and value
  // for value.
  virtual void HeaderKey(std::string& key) const = 0;

  // The whole table as Variants.
  virtual std::unique_ptr<VariantTable> ToVariantTable() const = 0;
};

}  // namespace quintera

#endif  // QUINTERA_COMMON_CELL_TABLE_H_
