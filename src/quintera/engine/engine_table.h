// The table the engine library returned for one statement.
#ifndef QUINTERA_ENGINE_ENGINE_TABLE_H_
#define QUINTERA_ENGINE_ENGINE_TABLE_H_

#include <memory>

#include "quintera/common/cell_table.h"
#include "quintera/common/variant_array.h"

namespace quintera {

// Kept as the library's block until someone takes it as a VariantTable, so a
// table nobody receives (a batch statement, a query without a resultset) is
// never converted. Move-only; frees the block with the platform allocator.
class EngineTable {
 public:
  EngineTable() = default;
  explicit EngineTable(void* block) : block_(block) {}

  // The block as a VariantTable (row 0 = column names), or null when the
  // library returned none. A malformed block raises type mismatch.
  std::unique_ptr<VariantTable> ToVariantTable() const;

  // The block itself as a CellTable, which then owns it; null when the
  // library returned none. Checks the block as ToVariantTable does (type
  // mismatch for a malformed one, which is then freed). Leaves this empty.
  std::unique_ptr<CellTable> TakeCells();

  // False when the library returned no table: the statement failed, whatever
  // the error text says.
  bool HasTable() const { return block_ != nullptr; }

 private:
  struct Free {
    void operator()(void* p) const noexcept;
  };
  static void Release(void* p) noexcept;
  std::unique_ptr<void, Free> block_;
};

}  // namespace quintera

#endif  // QUINTERA_ENGINE_ENGINE_TABLE_H_
