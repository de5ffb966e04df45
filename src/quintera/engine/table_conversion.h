// Conversion of the engine library's result block into a VariantTable.
#ifndef QUINTERA_ENGINE_TABLE_CONVERSION_H_
#define QUINTERA_ENGINE_TABLE_CONVERSION_H_

#include <memory>

#include "quintera/common/variant_array.h"
#include "sqlite3vb.h"

namespace quintera {

// A table with rows 0..block.rows-1 and columns 0..block.columns-1 holding
// the block's typed cells: LONG as Long, DOUBLE as Double, TEXT as String
// (UTF-8 converted), NULL as Null, BLOB as a Byte array. A block whose
// header or offsets do not add up raises the platform's type-mismatch error
// rather than reading outside it.
std::unique_ptr<VariantTable> ConvertTable(const sqlite3vb_table& block);

}  // namespace quintera

#endif  // QUINTERA_ENGINE_TABLE_CONVERSION_H_
