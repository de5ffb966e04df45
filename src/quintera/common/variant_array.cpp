/*
 * Maps index tuples onto one flat, row-major vector of Variants. The constructor sizes the vector
 * from the bounds, so a position that Offset or At2 computes from tested indices needs no second
 * test against the vector. Bad indices and dimensions raise the platform's subscript error, while
 * an impossible size throws std::bad_alloc.
 */
#include "quintera/common/variant_array.h"

#include <new>

#include "quintera/common/platform_errors.h"

namespace quintera {

VariantArray::VariantArray(std::vector<Bound> bounds, VarType element)
    : bounds_(std::move(bounds)), element_(element) {
  // An empty dimension makes the array hold nothing, however large the
  // others are, so the size test only applies when every dimension counts.
  bool empty = bounds_.empty();
  for (const Bound& b : bounds_) empty = empty || b.Count() <= 0;
  size_t total = 0;
  if (!empty) {
    total = 1;
    for (const Bound& b : bounds_) {
      uint64_t n = uint64_t(b.Count());
      // Tested by division, because the product itself could wrap; total is at least 1 here, and
      // the limit is in bytes, not just cells.
      if (n > (SIZE_MAX / sizeof(Variant)) / total) throw std::bad_alloc();
      total *= size_t(n);
    }
  }
  cells_.resize(total);
}

VariantArray VariantArray::Table(Long rows, Long columns) {
  return VariantArray({Bound{0, rows - 1}, Bound{0, columns - 1}});
}

VariantArray VariantArray::Table(Long rows, Long columns,
                                 std::vector<Variant>&& cells) {
  const int64_t count =
      rows <= 0 || columns <= 0 ? 0 : int64_t{rows} * int64_t{columns};
  // Negative counts are refused separately: they give a count of 0, which an empty `cells` would
  // match. The test comes before the move, so a refused caller keeps its cells.
  if (rows < 0 || columns < 0 || uint64_t(count) != cells.size()) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  // Made without cells, then given `cells`: made with its bounds, the
  // table would first fill (and touch) room for every cell only to free it.
  VariantArray table({});
  table.bounds_ = {Bound{0, rows - 1}, Bound{0, columns - 1}};
  table.cells_ = std::move(cells);
  return table;
}

Long VariantArray::LBound(int dim) const {
  if (dim < 1 || dim > Dimensions()) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  return bounds_[static_cast<size_t>(dim - 1)].lower;
}

Long VariantArray::UBound(int dim) const {
  if (dim < 1 || dim > Dimensions()) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  return bounds_[static_cast<size_t>(dim - 1)].upper;
}

size_t VariantArray::Offset(std::span<const Long> index) const {
  // Without dimensions, an empty index would match in size and give offset 0 into an empty vector.
  if (index.size() != bounds_.size() || bounds_.empty()) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  size_t offset = 0;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    const Bound& b = bounds_[d];
    if (index[d] < b.lower || index[d] > b.upper) {
      RaisePlatformError(PlatformError::kSubscriptOutOfRange);
    }
    // With bounds 0..1 and 1..3, index (1, 3) gives 1, then 1 * 3 + 2 = 5, the last of six cells.
    offset = offset * size_t(b.Count()) + size_t(int64_t(index[d]) - b.lower);
  }
  return offset;
}

const Variant& VariantArray::At(std::span<const Long> index) const {
  return cells_[Offset(index)];
}

Variant& VariantArray::At(std::span<const Long> index) {
  return cells_[Offset(index)];
}

const Variant& VariantArray::At2(Long row, Long column) const {
  if (bounds_.size() != 2) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  const Bound& r = bounds_[0];
  const Bound& c = bounds_[1];
  if (row < r.lower || row > r.upper || column < c.lower || column > c.upper) {
    RaisePlatformError(PlatformError::kSubscriptOutOfRange);
  }
  // The same sum as in Offset, written out for two dimensions.
  return cells_[size_t(int64_t(row) - r.lower) * size_t(c.Count()) +
                size_t(int64_t(column) - c.lower)];
}

}  // namespace quintera
