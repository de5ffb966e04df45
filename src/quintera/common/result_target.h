// ResultTarget: what Execute loads a statement's table into. It is the one
// member a resultset offers for that (the ArrayValues write), so any object
// that implements the resultset interface, ours or a client's, can receive
// a table.
#ifndef QUINTERA_COMMON_RESULT_TARGET_H_
#define QUINTERA_COMMON_RESULT_TARGET_H_

#include <memory>

#include "quintera/common/cell_table.h"
#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"

namespace quintera {

class QUINTERA_API ResultTarget : public Object {
 public:
  // The ArrayValues write: installs a copy of the table held by `value`.
  virtual void ArrayValues(const Variant& value) = 0;

  // Hands over a table that the caller owns and drops right after, so an
  // implementation may keep it without copying. `table` may be null (an
  // array value that holds no array). The effect is that of ArrayValues
  // with an array of Variant holding the table.
  virtual void TakeTable(std::unique_ptr<VariantTable> table) {
    ArrayValues(Variant::Array(std::move(table)));
  }

  // Hands over a table of cells the caller drops right after (never null),
  // so an implementation may keep it and read its cells as they are asked
  // for. The effect is that of TakeTable with the table as Variants.
  virtual void TakeCells(std::unique_ptr<CellTable> cells) {
    TakeTable(cells->ToVariantTable());
  }
};

}  // namespace quintera

#endif  // QUINTERA_COMMON_RESULT_TARGET_H_
