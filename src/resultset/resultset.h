// Class resultset: the rows of one query as a VariantTable, a column index
// by header name, and a row cursor.
//
// No member arms an error handler: every error, its own or the platform's,
// reaches the caller unchanged as a RaisedError.
#ifndef QUINTERA_RESULTSET_RESULTSET_H_
#define QUINTERA_RESULTSET_RESULTSET_H_

#include <memory>

#include "common/result_target.h"
#include "common/types.h"
#include "common/variant.h"
#include "common/variant_array.h"
#include "resultset/column_index.h"

namespace quintera {

class resultset : public ResultTarget {
 public:
  resultset() = default;
  ~resultset() override;

  // Installs a deep copy of the table in `value` and rebuilds the column
  // index. A value that is not an array of Variant raises type mismatch and
  // changes nothing. When the index build fails (no row 0, wrong number of
  // dimensions, duplicate header key) the new table and the partial index
  // are kept and RowNumber, Count and Columns keep their old values.
  void ArrayValues(const Variant& value) override;

  // As ArrayValues, keeping `table` itself instead of a copy.
  void TakeTable(std::unique_ptr<VariantTable> table) override;

  Long RowNumber() const { return mlng_RowNumber; }
  Long Count() const { return mlng_Count; }
  Long Columns() const { return mlng_Columns; }

  // The cursor tests and moves. Every step is overflow-tested: beyond the
  // Long range the platform's overflow error is raised and the cursor keeps
  // its value.
  // (EOF is a macro of the C library, so the C++ name is Eof; automation
  // clients see the member as EOF.)
  Boolean Eof();
  Boolean hasNext();
  void MoveFirst();   // no table: subscript out of range
  void MoveBefore();
  void MoveNext();
  void MoveLast();
  void MoveTo(Long Index);  // outside 1..Count: error 9, Source "resultset"

  // A copy of the cell at the cursor row and the column named or numbered
  // by `lvar_Field` (numeric values and digit texts are column numbers).
  Variant Value(const Variant& lvar_Field) const;

  // The column number stored for `lstr_Name` (letter case ignored, spaces
  // kept). An unknown name raises the collection's not-found error.
  Long getIndexByName(StringView lstr_Name) const;

 private:
  void InstallAndBuild(std::unique_ptr<VariantTable> table);
  void buildColumnIndex();

  Long mlng_RowNumber = 0;
  Long mlng_Count = 0;
  Long mlng_Columns = 0;
  std::unique_ptr<VariantTable> mvar_Table;
  std::unique_ptr<ColumnIndex> mcol_ColumnIndex;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_RESULTSET_H_
