// VariantArray: an array of any number of dimensions with a lower and an
// upper bound per dimension. VariantTable is the two-dimensional case that
// result tables use: dimension 1 indexes rows, dimension 2 columns.
#ifndef QUINTERA_COMMON_VARIANT_ARRAY_H_
#define QUINTERA_COMMON_VARIANT_ARRAY_H_

#include <initializer_list>
#include <span>
#include <vector>

#include "quintera/common/export.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera {

struct Bound {
  Long lower = 0;
  Long upper = -1;  // upper < lower: the dimension has no element
  int64_t Count() const { return int64_t(upper) - lower + 1; }
  friend bool operator==(const Bound&, const Bound&) = default;
};

class QUINTERA_API VariantArray {
 public:
  // An array with the given bounds, dimension 1 first, every element Empty.
  // `element` names what the elements are declared to hold: kEmpty stands
  // for Variant; an array of text or numbers carries that kind.
  explicit VariantArray(std::vector<Bound> bounds,
                        VarType element = VarType::kEmpty);
  // A two-dimensional table with rows 0..rows-1 and columns 0..columns-1.
  static VariantArray Table(Long rows, Long columns);
  // The same table holding `cells` (row-major: cell (r, c) at
  // r * columns + c), taken over without a copy. `cells` must hold exactly
  // rows * columns cells, else raises subscript out of range and keeps
  // them.
  static VariantArray Table(Long rows, Long columns,
                            std::vector<Variant>&& cells);

  bool IsVariantArray() const { return element_ == VarType::kEmpty; }
  VarType Element() const { return element_; }
  int Dimensions() const { return static_cast<int>(bounds_.size()); }

  // Bounds of dimension `dim`, counted from 1. A dimension that the array
  // does not have raises the platform's subscript-out-of-range error.
  Long LBound(int dim) const;
  Long UBound(int dim) const;

  // Bounds-tested access to the cell at `index` (one index per dimension).
  // A wrong number of indices or an index outside its dimension raises the
  // platform's subscript-out-of-range error.
  const Variant& At(std::span<const Long> index) const;
  Variant& At(std::span<const Long> index);
  const Variant& At(std::initializer_list<Long> index) const {
    return At(std::span<const Long>(index.begin(), index.size()));
  }
  Variant& At(std::initializer_list<Long> index) {
    return At(std::span<const Long>(index.begin(), index.size()));
  }

  // Two-dimensional access, tested like At.
  const Variant& At2(Long row, Long column) const;
  Variant& At2(Long row, Long column) {
    return const_cast<Variant&>(std::as_const(*this).At2(row, column));
  }

  std::span<Variant> Cells() { return cells_; }
  std::span<const Variant> Cells() const { return cells_; }
  const std::vector<Bound>& Bounds() const { return bounds_; }

  friend bool operator==(const VariantArray&, const VariantArray&) = default;

 private:
  size_t Offset(std::span<const Long> index) const;

  std::vector<Bound> bounds_;
  std::vector<Variant> cells_;  // row-major: the last dimension varies fastest
  VarType element_;
};

using VariantTable = VariantArray;

}  // namespace quintera

#endif  // QUINTERA_COMMON_VARIANT_ARRAY_H_
