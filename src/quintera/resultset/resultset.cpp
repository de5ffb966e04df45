#include "quintera/resultset/resultset.h"

#include <utility>

#include "quintera/common/conversions.h"
#include "quintera/common/long_math.h"
#include "quintera/common/platform_errors.h"
#include "quintera/errors/erros.h"
#include "quintera/resultset/column_index.h"

namespace quintera {

namespace {

constexpr char16_t kSource[] = u"resultset";

// Refuses what is not an array of Variant before anything is touched.
void RequireVariantArray(const VariantArray* array) {
  if (array && !array->IsVariantArray()) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

}  // namespace

resultset::resultset() = default;
resultset::~resultset() = default;

void resultset::ArrayValues(const Variant& value) {
  RaisingOutOfMemory([&] {
    if (value.Type() != VarType::kArray) {
      RaisePlatformError(PlatformError::kTypeMismatch);
    }
    const VariantArray* array = value.AsArray();
    RequireVariantArray(array);
    // One deep copy serves both the argument copy and the table copy: the
    // argument is only read, so the two cannot be told apart. It is made
    // before the old table goes, so a failed allocation changes nothing.
    std::unique_ptr<VariantTable> copy;
    if (array) copy = std::make_unique<VariantTable>(*array);
    InstallAndBuild(std::move(copy));
  });
}

void resultset::TakeTable(std::unique_ptr<VariantTable> table) {
  RaisingOutOfMemory([&] {
    RequireVariantArray(table.get());
    InstallAndBuild(std::move(table));
  });
}

void resultset::TakeCells(std::unique_ptr<CellTable> cells) {
  RaisingOutOfMemory([&] {
    // Read before anything changes: a failed allocation changes nothing.
    cells->HeaderKey(mstr_NextHeader);
    const bool same_header = mbln_HeaderKnown && mstr_NextHeader == mstr_Header;
    mvar_Table.reset();
    mcel_Cells = std::move(cells);
    mlng_CellRows = mcel_Cells->Rows();
    mlng_CellColumns = mcel_Cells->Columns();
    if (same_header) {
      // The index of equal headers is equal, so the one in place serves,
      // and so do the keys it resolved.
      mlng_RowNumber = 0;
      mlng_Count = mcel_Cells->Rows() - 1;
      mlng_Columns = mcol_ColumnIndex->Count();
      return;
    }
    buildColumnIndex();
    mstr_Header.swap(mstr_NextHeader);
    mbln_HeaderKnown = true;
  });
}

void resultset::InstallAndBuild(std::unique_ptr<VariantTable> table) {
  mcel_Cells.reset();
  mvar_Table = std::move(table);
  buildColumnIndex();
}

namespace {

// Indexes column `column` under the name its header cell gives: Null names
// the column with the empty text, a text names it as it stands, any other
// value by its text form.
inline void IndexHeader(ColumnIndex& index, const Variant& header,
                        Long column) {
  switch (header.Type()) {
    case VarType::kNull:
      index.Add(StringView(), column);
      break;
    case VarType::kString:
      index.Add(header.AsString(), column);
      break;
    default:
      index.Add(ToText(header), column);
      break;
  }
}

}  // namespace

void resultset::buildColumnIndex() {
  // The new index replaces the old one before the table is read, so a
  // failed build leaves the names of the previous table unresolvable (also
  // when there is no memory for the new index).
  mbln_HeaderKnown = false;
  mobj_KnownKeys.Clear();
  mcol_ColumnIndex.reset();
  mcol_ColumnIndex = std::make_unique<ColumnIndex>();
  if (mcel_Cells) {
    // Cells have rows 0..Rows-1 (at least row 0) and columns 0..Columns-1.
    const CellTable& cells = *mcel_Cells;
    for (Long c = 0; c < cells.Columns(); ++c) {
      IndexHeader(*mcol_ColumnIndex, cells.Cell(0, c), c);
    }
    mlng_RowNumber = 0;
    mlng_Count = cells.Rows() - 1;
    mlng_Columns = mcol_ColumnIndex->Count();
    return;
  }
  if (!mvar_Table) RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  const VariantTable& table = *mvar_Table;
  const Long upper = table.UBound(2);
  const Long lower = table.LBound(2);
  // A counted loop over Long, as the column numbers are: the step after
  // the last column is tested too, so columns ending at the largest Long
  // fail with overflow once all of them are indexed.
  for (Long c = lower;; c = CheckedAdd(c, 1)) {
    if (c > upper) break;
    IndexHeader(*mcol_ColumnIndex, table.At2(0, c), c);
  }
  const Long first_row = table.LBound(1);
  const Long last_row = table.UBound(1);
  mlng_RowNumber = first_row;
  mlng_Count = last_row;
  mlng_Columns = mcol_ColumnIndex->Count();
}

Long resultset::getIndexByName(StringView lstr_Name) const {
  return RaisingOutOfMemory([&] {
    // Before the first load there is no index: fail as an absent key does.
    if (!mcol_ColumnIndex) {
      RaisePlatformError(PlatformError::kInvalidProcedureCall);
    }
    return mcol_ColumnIndex->Item(lstr_Name);
  });
}

inline Long resultset::ColumnOfText(const Variant& key) const {
  Long column;
  if (mobj_KnownKeys.Find(key, column)) return column;
  if (IsNumeric(key)) return ToLong(key);
  // Text is its own text form; looking it up in place saves a copy.
  column = getIndexByName(key.AsString());
  if (mobj_KnownKeys.Admit()) mobj_KnownKeys.Remember(key, column);
  return column;
}

inline Variant resultset::CellAt(Long row, Long column) const {
  if (mcel_Cells) {
    if (row < 0 || row >= mlng_CellRows || column < 0 ||
        column >= mlng_CellColumns) {
      RaisePlatformError(PlatformError::kSubscriptOutOfRange);
    }
    return mcel_Cells->Cell(row, column);
  }
  if (!mvar_Table) RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  return mvar_Table->At2(row, column);
}

Variant resultset::Value(const Variant& lvar_Field) const {
  return RaisingOutOfMemory([&] {
    Long column;
    if (lvar_Field.Type() == VarType::kLong) {
      // The usual column number: numeric, and its own Long value.
      column = lvar_Field.AsLong();
    } else if (lvar_Field.Type() == VarType::kString) {
      column = ColumnOfText(lvar_Field);
    } else if (IsNumeric(lvar_Field)) {
      column = ToLong(lvar_Field);
    } else {
      column = getIndexByName(ToText(lvar_Field));
    }
    return CellAt(mlng_RowNumber, column);
  });
}

Boolean resultset::Eof() {
  if (mlng_Count <= 0) return kTrue;
  const Long row = mlng_RowNumber;
  const bool past_end = row > mlng_Count;
  if (row == 0) MoveFirst();
  return ToBoolean(past_end);
}

Boolean resultset::hasNext() {
  const Long next = CheckedAdd(mlng_RowNumber, 1);
  mlng_RowNumber = next;
  return ToBoolean(next <= mlng_Count);
}

void resultset::MoveFirst() {
  if (mcel_Cells) {
    mlng_RowNumber = 1;
    return;
  }
  if (!mvar_Table) RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  mlng_RowNumber = CheckedAdd(mvar_Table->LBound(1), 1);
}

void resultset::MoveBefore() { mlng_RowNumber = CheckedSub(mlng_RowNumber, 1); }

void resultset::MoveNext() { mlng_RowNumber = CheckedAdd(mlng_RowNumber, 1); }

void resultset::MoveLast() { mlng_RowNumber = mlng_Count; }

void resultset::MoveTo(Long Index) {
  if (Index > mlng_Count || Index < 1) Erros::RaiseOutOfRange(kSource);
  mlng_RowNumber = Index;
}

}  // namespace quintera
