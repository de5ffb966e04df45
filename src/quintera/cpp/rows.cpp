/*
 * Keeps a query's result as a table whose first row is the header, and reads its cells by row and
 * by column name or position. LoadTarget stores the table in RowsState in one of two forms, a cell
 * table or a variant array; ReadHeader has to follow, since lookups and column tests rely on
 * names. Rows and Row share that state, and its row 0 is the header, so data rows count from 1
 * inside and from 0 in Rows::At.
 */
#include "quintera/cpp/rows.h"

#include <utility>

#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/cpp/calls.h"
#include "quintera/cpp/rows_state.h"

namespace quintera {
namespace cpp {
namespace {

constexpr char kSource[] = "Rows";

[[noreturn]] void NoColumn(std::string_view name) {
  Refuse(kInvalidCall, kSource,
         "Invalid procedure call or argument: no column named \"" +
             std::string(name) + "\"");
}

[[noreturn]] void NoSuchColumn(int column) {
  Refuse(kOutOfRange, kSource,
         "Subscript out of range: no column " + std::to_string(column));
}

// Column names are short: compared in place, not through a memcmp call.
bool Same(const std::string& a, std::string_view b) {
  const size_t size = b.size();
  if (a.size() != size) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

}  // namespace

void LoadTarget::ArrayValues(const Variant& value) {
  if (value.Type() != VarType::kArray) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  const VariantArray* array = value.AsArray();
  // The Variant keeps its array, so the state gets a copy of its own.
  TakeTable(array ? std::make_unique<VariantTable>(*array) : nullptr);
}

void LoadTarget::TakeTable(std::unique_ptr<VariantTable> table) {
  // Tested before anything is reset, so a refused table leaves the earlier state as it was.
  if (table && !table->IsVariantArray()) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  state_.cells.reset();
  state_.rows = 0;
  if (table && table->Dimensions() == 2) {
    state_.first_row = table->LBound(1);
    state_.first_column = table->LBound(2);
    // The header is not counted: row bounds 0..3 give three data rows.
    state_.rows = table->UBound(1) - state_.first_row;
  }
  state_.variants = std::move(table);
}

void LoadTarget::TakeCells(std::unique_ptr<CellTable> cells) {
  state_.variants.reset();
  // `cells` must not be null, and its row count has to be read before the move below.
  state_.rows = cells->Rows() - 1;
  state_.cells = std::move(cells);
}

void RowsState::ReadHeader() {
  Long columns = 0;
  if (cells) {
    columns = cells->Columns();
  } else if (variants && variants->Dimensions() == 2) {
    // An array that is not two-dimensional leaves columns at 0, and so no names.
    columns = variants->UBound(2) - first_column + 1;
  }
  names.clear();
  names.reserve(static_cast<size_t>(columns));
  for (Long c = 0; c < columns; ++c) {
    const Variant header =
        cells ? cells->Cell(0, c) : variants->At2(first_row, first_column + c);
    names.push_back(header.IsNull() || header.IsEmpty()
                        ? std::string()
                        : Utf16ToUtf8(ToText(header)));
  }
}

inline int RowsState::Find(std::string_view name) const {
  const size_t count = names.size();
  // `next` guesses that columns are read in order: with names id and name, reading both in each
  // row hits here every time, as the guess wraps to 0 after the last. It changes even in this
  // const lookup, so all holders of the state share it.
  if (next < count && Same(names[next], name)) {
    const size_t found = next;
    next = found + 1 == count ? 0 : found + 1;
    return static_cast<int>(found);
  }
  for (size_t c = 0; c < count; ++c) {
    if (Same(names[c], name)) {
      next = c + 1 == count ? 0 : c + 1;
      return static_cast<int>(c);
    }
  }
  // Exact spelling goes first, so columns "ID" and "id" can both be reached by a UTF-8 name.
  return FindSpelling(name);
}

int RowsState::FindSpelling(std::string_view name) const {
  // Another spelling: letter case is ignored.
  return Find(std::u16string_view(Utf8ToUtf16(name)));
}

int RowsState::Find(std::u16string_view name) const {
  // The upper-case names are built at the first lookup that needs them and then kept. Only a
  // different count rebuilds them, so names must be final by then.
  if (upper.size() != names.size()) {
    upper.clear();
    for (const std::string& n : names)
      upper.push_back(UpperCase(Utf8ToUtf16(n)));
  }
  const String key = UpperCase(name);
  for (size_t c = 0; c < upper.size(); ++c) {
    if (upper[c] == key) return static_cast<int>(c);
  }
  NoColumn(Utf16ToUtf8(name));
}

// `row` counts from the header, so data starts at 1. A cell table is read from 0, while an array
// adds its own lower bounds: with first_row 1, row 2 is array row 3.
Cell RowsState::At(Long row, int column) const {
  if (column < 0 || static_cast<size_t>(column) >= names.size()) {
    NoSuchColumn(column);
  }
  return Calling([&] {
    return Cell(cells ? cells->Cell(row, column)
                      : variants->At2(first_row + row, first_column + column));
  });
}

}  // namespace cpp

Cell Row::operator[](std::string_view name) const {
  return state_->At(row_, state_->Find(name));
}

Cell Row::operator[](std::u16string_view name) const {
  return state_->At(row_, state_->Find(name));
}

Cell Row::operator[](int column) const { return state_->At(row_, column); }

int Row::ColumnCount() const noexcept {
  return static_cast<int>(state_->names.size());
}

Rows::Rows() : Rows(std::make_shared<cpp::RowsState>()) {}

// The parameter has been moved from, so rows is read through state_. end_ is one past the last
// data row, 4 for three rows, and is fixed here, so the state must be loaded first.
Rows::Rows(std::shared_ptr<cpp::RowsState> state)
    : state_(std::move(state)), end_(state_->rows + 1) {}

Row Rows::At(int64_t index) const {
  if (index < 0 || index >= Count()) {
    cpp::Refuse(cpp::kOutOfRange, cpp::kSource,
                "Subscript out of range: no row " + std::to_string(index));
  }
  // The test above ran in 64 bits, so narrowing to Long cannot change the index; adding 1 skips
  // the header.
  return Row(state_, static_cast<Long>(index + 1));
}

int Rows::ColumnCount() const noexcept {
  return static_cast<int>(state_->names.size());
}

const std::string& Rows::ColumnName(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= state_->names.size()) {
    cpp::NoSuchColumn(column);
  }
  return state_->names[static_cast<size_t>(column)];
}

int Rows::ColumnIndex(std::string_view name) const {
  return state_->Find(name);
}

}  // namespace quintera
