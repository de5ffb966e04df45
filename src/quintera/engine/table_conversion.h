// The engine library's result block as a VariantTable, or kept as it is
// and read cell by cell.
#ifndef QUINTERA_ENGINE_TABLE_CONVERSION_H_
#define QUINTERA_ENGINE_TABLE_CONVERSION_H_

#include <memory>

#include "quintera/common/cell_table.h"
#include "quintera/common/variant_array.h"
#include "sqlite3vb.h"

namespace quintera {

// A table with rows 0..block.rows-1 and columns 0..block.columns-1 holding
// the block's typed cells: LONG as Long, DOUBLE as Double, TEXT as String
// (UTF-8 converted), NULL as Null, BLOB as a Byte array. A block whose
// header or offsets do not add up raises the platform's type-mismatch error
// rather than reading outside it.
std::unique_ptr<VariantTable> ConvertTable(const sqlite3vb_table& block);

// How a block is given back: the allocator's free function.
using BlockRelease = void (*)(void*) noexcept;

// The block as a CellTable that owns it, its cells read as ConvertTable
// converts them. The whole block is checked first, as ConvertTable checks
// it: a malformed one raises type mismatch. `block` is released by
// `release` when the table goes, or at once when anything raises.
std::unique_ptr<CellTable> AdoptBlock(sqlite3vb_table* block,
                                      BlockRelease release);

}  // namespace quintera

#endif  // QUINTERA_ENGINE_TABLE_CONVERSION_H_
