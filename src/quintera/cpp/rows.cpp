#include "quintera/cpp/rows.h"

#include <utility>

#include "quintera/common/conversions.h"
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

}  // namespace

int RowsState::Find(std::string_view name) const {
  const size_t count = names.size();
  if (next < count && names[next] == name) {
    const size_t found = next;
    next = found + 1 == count ? 0 : found + 1;
    return static_cast<int>(found);
  }
  for (size_t c = 0; c < count; ++c) {
    if (names[c] == name) {
      next = c + 1 == count ? 0 : c + 1;
      return static_cast<int>(c);
    }
  }
  // Another spelling: the core's lookup, which ignores letter case.
  if (!table) NoColumn(name);
  try {
    return table->getIndexByName(Utf8ToUtf16(name));
  } catch (const RaisedError&) {
    NoColumn(name);
  }
}

int RowsState::Find(std::u16string_view name) const {
  if (!table) NoColumn(Utf16ToUtf8(name));
  try {
    return table->getIndexByName(name);
  } catch (const RaisedError&) {
    NoColumn(Utf16ToUtf8(name));
  }
}

Cell RowsState::At(Long row, int column) const {
  if (column < 0 || static_cast<size_t>(column) >= names.size()) {
    Refuse(kOutOfRange, kSource,
           "Subscript out of range: no column " + std::to_string(column));
  }
  return Calling([&] {
    if (table->RowNumber() != row) table->MoveTo(row);
    return Cell(table->Value(Variant::Long(column)));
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

Rows::Rows() : state_(std::make_shared<cpp::RowsState>()) {}

Rows::Rows(Ref<resultset> loaded) : Rows() {
  if (!loaded) return;
  cpp::Calling([&] {
    const Long columns = loaded->Columns();
    if (columns > 0) {
      // The header row: row 0, before the first data row.
      loaded->MoveFirst();
      loaded->MoveBefore();
      state_->names.reserve(static_cast<size_t>(columns));
      for (Long c = 0; c < columns; ++c) {
        state_->names.push_back(
            Utf16ToUtf8(ToText(loaded->Value(Variant::Long(c)))));
      }
    }
    end_ = loaded->Count() + 1;
  });
  state_->table = std::move(loaded);
}

Row Rows::At(int64_t index) const {
  if (index < 0 || index >= Count()) {
    cpp::Refuse(cpp::kOutOfRange, cpp::kSource,
                "Subscript out of range: no row " + std::to_string(index));
  }
  return Row(state_, static_cast<Long>(index + 1));
}

int Rows::ColumnCount() const noexcept {
  return static_cast<int>(state_->names.size());
}

const std::string& Rows::ColumnName(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= state_->names.size()) {
    cpp::Refuse(cpp::kOutOfRange, cpp::kSource,
                "Subscript out of range: no column " + std::to_string(column));
  }
  return state_->names[static_cast<size_t>(column)];
}

int Rows::ColumnIndex(std::string_view name) const {
  return state_->Find(name);
}

}  // namespace quintera
