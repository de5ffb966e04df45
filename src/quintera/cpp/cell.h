// Cell: one value of a result row, read through checked typed reads.
//
// A cell holds what the engine gave: an INTEGER as a 32-bit integer when it
// fits, else as a double when a double holds it exactly, else as its exact
// decimal text; a REAL as a double, a TEXT as text, a BLOB as bytes, NULL as
// null. The reads undo that: Int64() is exact for every integer the engine
// stores, whichever of the three forms it arrived in.
//
// Every read either returns the value exactly or throws Error (Source
// "Cell"): 94 for a null cell, 13 when the cell's kind does not give the
// type asked for (a text to Double(), a number to Text(), 2.5 to Int64()),
// 6 when the value does not fit (Int32() of 3000000000). Nothing is
// truncated or rounded silently.
//
// A Cell is a value: it owns its copy of the value and outlives the row and
// the result it came from. Copies are cheap (texts and bytes are shared).
#ifndef QUINTERA_CPP_CELL_H_
#define QUINTERA_CPP_CELL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quintera/common/export.h"
#include "quintera/common/variant.h"

namespace quintera {

class QUINTERA_API Cell {
 public:
  // What the cell holds, as it arrived (see above for integers).
  enum class Kind { Null, Integer, Real, Text, Blob, Other };

  // A null cell.
  Cell() noexcept = default;
  // A cell holding `value` (an Empty value reads as null).
  explicit Cell(Variant value) noexcept : value_(std::move(value)) {}

  Kind Type() const noexcept;
  bool IsNull() const noexcept { return value_.IsEmpty() || value_.IsNull(); }

  // An integer cell; a double with an integral value in range; a text that
  // is exactly an integer's decimal form ("-12", not "012", " 12" or
  // "12.0"), as the engine gives integers beyond a double's exact range.
  int64_t Int64() const {
    return value_.Type() == VarType::kLong ? value_.AsLong() : Int64Slow();
  }
  // Int64() in the 32-bit range, else 6.
  int32_t Int32() const;
  // A double cell; an integer cell (or integer text, as for Int64) whose
  // value a double holds exactly, else 6.
  double Double() const {
    return value_.Type() == VarType::kDouble ? value_.AsDouble() : DoubleSlow();
  }
  // A text cell in UTF-8 (NUL characters included; a lone surrogate unit
  // becomes U+FFFD).
  std::string Text() const;
  // A text cell as the UTF-16 units the engine's text converted to.
  std::u16string Text16() const;
  // A blob cell's bytes.
  std::vector<uint8_t> Bytes() const;

  // The value itself, as the core classes give it.
  const Variant& Value() const noexcept { return value_; }

 private:
  // The reads of the other kinds, and the refusals.
  int64_t Int64Slow() const;
  double DoubleSlow() const;

  Variant value_;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_CELL_H_
