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

void resultset::InstallAndBuild(std::unique_ptr<VariantTable> table) {
  mvar_Table = std::move(table);
  buildColumnIndex();
}

void resultset::buildColumnIndex() {
  // The new index replaces the old one before the table is read, so a
  // failed build leaves the names of the previous table unresolvable (also
  // when there is no memory for the new index).
  mcol_ColumnIndex.reset();
  mcol_ColumnIndex = std::make_unique<ColumnIndex>();
  if (!mvar_Table) RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  const VariantTable& table = *mvar_Table;
  const Long upper = table.UBound(2);
  const Long lower = table.LBound(2);
  // A counted loop over Long, as the column numbers are: the step after
  // the last column is tested too, so columns ending at the largest Long
  // fail with overflow once all of them are indexed.
  for (Long c = lower;; c = CheckedAdd(c, 1)) {
    if (c > upper) break;
    const Variant& header = table.At2(0, c);
    switch (header.Type()) {
      case VarType::kNull:
        mcol_ColumnIndex->Add(StringView(), c);
        break;
      case VarType::kString:
        mcol_ColumnIndex->Add(header.AsString(), c);
        break;
      default:
        mcol_ColumnIndex->Add(ToText(header), c);
        break;
    }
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

Variant resultset::Value(const Variant& lvar_Field) const {
  return RaisingOutOfMemory([&] {
    Long column;
    if (lvar_Field.Type() == VarType::kLong) {
      // The usual column number: numeric, and its own Long value.
      column = lvar_Field.AsLong();
    } else if (IsNumeric(lvar_Field)) {
      column = ToLong(lvar_Field);
    } else if (lvar_Field.Type() == VarType::kString) {
      // Text is its own text form; looking it up in place saves a copy.
      column = getIndexByName(lvar_Field.AsString());
    } else {
      column = getIndexByName(ToText(lvar_Field));
    }
    if (!mvar_Table) RaisePlatformError(PlatformError::kSubscriptOutOfRange);
    return mvar_Table->At2(mlng_RowNumber, column);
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
