// Rows: the rows of one query, loaded whole, for a range-for:
//
//   for (const quintera::Row& row : db.Query("SELECT id, name FROM t"))
//     use(row["id"].Int64(), row["name"].Text());
//
// A Row reads its cells by column name (letter case ignored as the core's
// column lookup ignores it, the exact spelling found fastest; of columns
// that share a name, the first) or by column number (0 for the first), each
// as a Cell. Rows is a shared handle over one result: copies see the same
// rows; the result lives while any copy does, and does not need its
// database any more. A Row shares the result too, so it stays valid after
// its Rows goes (`db.Query(...).At(0)` is a row to keep).
//
// Threads: a Rows, its copies and its Row values are one object (a lookup
// by name keeps a hint of where to look next); use them from one thread at
// a time.
#ifndef QUINTERA_CPP_ROWS_H_
#define QUINTERA_CPP_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quintera/common/export.h"
#include "quintera/common/types.h"
#include "quintera/cpp/cell.h"

namespace quintera {

class Rows;
class RowIterator;

namespace cpp {
struct RowsState;
}  // namespace cpp

class QUINTERA_API Row {
 public:
  // The cell of the column named `name`; an unknown name throws Error 5.
  Cell operator[](std::string_view name) const;
  Cell operator[](std::u16string_view name) const;
  // The cell of column `column` (0 for the first); out of range: Error 9.
  Cell operator[](int column) const;

  // The row's place in its result: 0 for the first row.
  int64_t Index() const noexcept { return row_ - 1; }
  int ColumnCount() const noexcept;

 private:
  friend class Rows;
  friend class RowIterator;
  Row() noexcept = default;
  Row(std::shared_ptr<const cpp::RowsState> state, Long row) noexcept
      : state_(std::move(state)), row_(row) {}

  std::shared_ptr<const cpp::RowsState> state_;
  Long row_ = 0;  // the table row: 1 for the first (row 0 holds the names)
};

// Walks the rows of a Rows in order.
class RowIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = Row;
  using difference_type = std::ptrdiff_t;
  using reference = const Row&;
  using pointer = const Row*;

  RowIterator() noexcept = default;
  // The row the iterator stands on (it changes as the iterator moves;
  // copy it to keep it).
  const Row& operator*() const noexcept { return row_; }
  const Row* operator->() const noexcept { return &row_; }
  RowIterator& operator++() noexcept {
    ++row_.row_;
    return *this;
  }
  RowIterator operator++(int) {
    RowIterator before = *this;
    ++row_.row_;
    return before;
  }
  friend bool operator==(const RowIterator& a, const RowIterator& b) noexcept {
    return a.row_.Index() == b.row_.Index();
  }

 private:
  friend class Rows;
  RowIterator(std::shared_ptr<const cpp::RowsState> state, Long row) noexcept
      : row_(std::move(state), row) {}
  Row row_;
};

class QUINTERA_API Rows {
 public:
  using Iterator = RowIterator;

  // No rows and no columns.
  Rows();
  // The rows of a table the layer loaded (Database::Query,
  // Statement::Query).
  explicit Rows(std::shared_ptr<cpp::RowsState> state);

  Iterator begin() const noexcept { return Iterator(state_, 1); }
  Iterator end() const noexcept { return Iterator(state_, end_); }

  // The number of rows.
  int64_t Count() const noexcept { return end_ - 1; }
  bool Empty() const noexcept { return end_ == 1; }
  // Row `index` (0 for the first); out of range: Error 9.
  Row At(int64_t index) const;

  int ColumnCount() const noexcept;
  // The name of column `column` as the statement gave it; out of range:
  // Error 9.
  const std::string& ColumnName(int column) const;
  // The number of the column named `name` (as Row's lookup finds it).
  int ColumnIndex(std::string_view name) const;

 private:
  std::shared_ptr<cpp::RowsState> state_;
  Long end_ = 1;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_ROWS_H_
