#include "quintera/resultset/resultset.h"

#include <utility>

#include "quintera/common/conversions.h"
#include "quintera/common/long_math.h"
#include "quintera/common/platform_errors.h"
#include "quintera/errors/erros.h"
#include "quintera/resultset/column_index.h"
#include "quintera/resultset/resultset_internals.h"
#include "quintera/resultset/table_frame.h"
#include "quintera/resultset/value_cell.h"
#include "quintera/resultset/variant_cells.h"

namespace quintera {

namespace {

constexpr char16_t kSource[] = u"resultset";

// Refuses what is not an array of Variant before anything is touched.
void RequireVariantArray(const VariantArray* array) {
  if (array && !array->IsVariantArray()) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

// `table` seen as cells (null stays null). The one allocation is made
// before anything of the resultset changes, so its failure changes nothing.
std::unique_ptr<VariantCells> AsCells(std::unique_ptr<VariantTable> table) {
  if (!table) return nullptr;
  return std::make_unique<VariantCells>(std::move(table));
}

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

// The cell at (`row`, `column`) of `cells` in the numbering `frame` gives;
// outside the table, or without one, subscript out of range (9).
inline Variant CellAt(const CellTable* cells, const TableFrame& frame, Long row,
                      Long column) {
  Long cell_row;
  Long cell_column;
  if (!frame.Find(row, column, cell_row, cell_column)) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  return cells->Cell(cell_row, cell_column);
}

// The cursor row, Count and Columns a completed load gives.
struct Counters {
  Long row_number;
  Long count;
  Long columns;
};

// Builds `index` anew from row 0 of `cells` (raising as
// resultset::ArrayValues describes) and answers the counters of the
// completed load. `index` is replaced before the table is read, so a failed
// build leaves the names of the previous table unresolvable (also when
// there is no memory for the new index) and the counters as they were.
Counters BuildIndex(const CellTable* cells, const TableFrame& frame,
                    std::unique_ptr<ColumnIndex>& index) {
  index.reset();
  index = std::make_unique<ColumnIndex>();
  if (!cells || !frame.has_columns) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  // A counted loop over Long, as the column numbers are: the step after
  // the last column is tested too, so columns ending at the largest Long
  // fail with overflow once all of them are indexed.
  for (Long c = frame.first_column;; c = CheckedAdd(c, 1)) {
    if (c > frame.last_column) break;
    IndexHeader(*index, CellAt(cells, frame, 0, c), c);
  }
  return {frame.lower_row, frame.upper_row, index->Count()};
}

// A new table's index in `in` (the resultset's internals, whose table and
// frame are in place): the keys resolved against the old one forgotten, the
// index built, the key cache sized to the columns, and the counters of the
// completed load set. A template so that it can take the resultset's
// private internals without being a member exported with the class.
template <typename Internals>
void Reindex(Internals& in, Long& row_number, Long& count, Long& columns) {
  in.header_known = false;
  in.known_keys.Clear();
  const Counters loaded = BuildIndex(in.cells.get(), in.frame, in.column_index);
  in.known_keys.Fit(size_t(loaded.columns));
  row_number = loaded.row_number;
  count = loaded.count;
  columns = loaded.columns;
}

}  // namespace

resultset::resultset()
    : mobj_Internals(
          RaisingOutOfMemory([] { return std::make_unique<Internals>(); })) {}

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
    // Not through the virtual call: a derived class's TakeTable is not
    // what this write is.
    resultset::TakeTable(std::move(copy));
  });
}

void resultset::TakeTable(std::unique_ptr<VariantTable> table) {
  RaisingOutOfMemory([&] {
    RequireVariantArray(table.get());
    std::unique_ptr<VariantCells> cells = AsCells(std::move(table));
    Internals& in = *mobj_Internals;
    in.frame = cells ? cells->Frame() : TableFrame();
    in.cells = std::move(cells);
    Reindex(in, mlng_RowNumber, mlng_Count, mlng_Columns);
  });
}

void resultset::TakeCells(std::unique_ptr<CellTable> cells) {
  RaisingOutOfMemory([&] {
    Internals& in = *mobj_Internals;
    // Read before anything changes: a failed allocation changes nothing.
    cells->HeaderKey(in.next_header);
    const bool same_header = in.header_known && in.next_header == in.header;
    in.frame = FrameOf(*cells);
    in.cells = std::move(cells);
    if (same_header) {
      // The index of equal headers is equal, so the one in place serves,
      // and so do the keys it resolved.
      mlng_RowNumber = in.frame.lower_row;
      mlng_Count = in.frame.upper_row;
      mlng_Columns = in.column_index->Count();
      return;
    }
    Reindex(in, mlng_RowNumber, mlng_Count, mlng_Columns);
    in.header.swap(in.next_header);
    in.header_known = true;
  });
}

Long resultset::getIndexByName(StringView lstr_Name) const {
  return RaisingOutOfMemory([&] {
    const Internals& in = *mobj_Internals;
    // Before the first load there is no index: fail as an absent key does.
    if (!in.column_index) {
      RaisePlatformError(PlatformError::kInvalidProcedureCall);
    }
    return in.column_index->Item(lstr_Name);
  });
}

inline Long resultset::ColumnOf(const Variant& lvar_Field) const {
  if (lvar_Field.Type() == VarType::kLong) {
    // The usual column number: numeric, and its own Long value.
    return lvar_Field.AsLong();
  }
  if (lvar_Field.Type() == VarType::kString) {
    // A text is a column number when it passes the numeric test, else a
    // name. Text is its own text form; looking it up in place saves a
    // copy.
    KeyCache& known = mobj_Internals->known_keys;
    Long column;
    if (known.Find(lvar_Field, column)) return column;
    if (IsNumeric(lvar_Field)) return ToLong(lvar_Field);
    column = getIndexByName(lvar_Field.AsString());
    if (known.Admit()) known.Remember(lvar_Field, column);
    return column;
  }
  if (IsNumeric(lvar_Field)) return ToLong(lvar_Field);
  return getIndexByName(ToText(lvar_Field));
}

Variant resultset::Value(const Variant& lvar_Field) const {
  return RaisingOutOfMemory([&] {
    const Internals& in = *mobj_Internals;
    return CellAt(in.cells.get(), in.frame, mlng_RowNumber,
                  ColumnOf(lvar_Field));
  });
}

Variant FindValueCell(const resultset& rs, const Variant& key,
                      const CellTable*& cells, Long& row, Long& column) {
  return RaisingOutOfMemory([&] {
    const resultset::Internals& in = *rs.mobj_Internals;
    const Long c = rs.ColumnOf(key);
    if (!in.frame.Find(rs.mlng_RowNumber, c, row, column)) {
      RaisePlatformError(PlatformError::kSubscriptOutOfRange);
    }
    cells = in.cells.get();
    return Variant();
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
  const Internals& in = *mobj_Internals;
  if (!in.cells || !in.frame.has_rows) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  mlng_RowNumber = CheckedAdd(in.frame.lower_row, 1);
}

void resultset::MoveBefore() { mlng_RowNumber = CheckedSub(mlng_RowNumber, 1); }

void resultset::MoveNext() { mlng_RowNumber = CheckedAdd(mlng_RowNumber, 1); }

void resultset::MoveLast() { mlng_RowNumber = mlng_Count; }

void resultset::MoveTo(Long Index) {
  if (Index > mlng_Count || Index < 1) Erros::RaiseOutOfRange(kSource);
  mlng_RowNumber = Index;
}

}  // namespace quintera
