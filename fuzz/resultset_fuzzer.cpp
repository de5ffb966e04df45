// Fuzzes class resultset: loads random tables (every Variant kind in the
// cells, odd bounds and dimension counts, arrays that are not tables), then
// random cursor moves, reads and lookups, each checked against a plain
// model of the documented behaviour: the same result or the same error
// (number and source), and the same RowNumber, Count and Columns after
// every step.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quintera/common/conversions.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

// ---------------------------------------------------------------------------
// Random values.

// Texts from a small alphabet so headers collide, differ in letter case
// only, read as numbers, or carry non-ASCII letters whose upper case is
// another unit.
String PickText(FuzzedDataProvider& in) {
  static const char16_t* const kPieces[] = {
      u"a", u"A", u"b", u"id", u"ID", u"1", u" 2 ", u"-3", u"1e3", u".",
      u" ", u"",  u"é", u"É",  u"ß",  u"ǅ", u"ǆ",   u"ﬀ",  u"\t",  u"x y"};
  String s;
  // Zero pieces, or only empty ones, give the empty text; several can join into a new one, as "1"
  // and "1e3" give "11e3".
  size_t n = in.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t i = 0; i < n; ++i) {
    s += kPieces[in.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return s;
}

// Declared ahead because PickArray and PickValue call each other. `depth` ends the recursion:
// PickArray fills its cells at depth + 1, and PickValue makes arrays only at depth 0.
Variant PickValue(FuzzedDataProvider& in, int depth);

// A small array: a table of Variant, a typed array (not an array of
// Variant), or an array value that holds no array.
Variant PickArray(FuzzedDataProvider& in, int depth) {
  int dims = in.ConsumeIntegralInRange<int>(0, 3);
  std::vector<Bound> bounds;
  for (int d = 0; d < dims; ++d) {
    Long lower = in.ConsumeIntegralInRange<Long>(-2, 2);
    // The upper bound runs from lower - 1 to lower + 2, so a dimension has 0 to 3 elements; lower
    // 2 with -1 gives 2..1, an empty one.
    bounds.push_back({lower, lower + in.ConsumeIntegralInRange<Long>(-1, 2)});
  }
  // Draws 2 and 3 both reach the default, so half of the arrays are tables of Variant.
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return Variant::Array(std::unique_ptr<VariantArray>());
    case 1:
      return Variant::Array(VariantArray(bounds, VarType::kString));
    default: {
      VariantArray a(bounds);
      for (Variant& v : a.Cells()) v = PickValue(in, depth + 1);
      return Variant::Array(std::move(a));
    }
  }
}

// A value of any scalar kind, or (one in 16) an object or array.
Variant PickValue(FuzzedDataProvider& in, int depth) {
  // The range includes kScalarKinds itself, one number past the scalar kinds, which stands for an
  // object or array.
  const int kind = in.ConsumeIntegralInRange<int>(0, fuzz::kScalarKinds);
  if (kind < fuzz::kScalarKinds) return fuzz::ScalarOfKind(kind, in, PickText);
  // Inside an array the first test already decides, so no input byte is spent on the second and
  // the cell becomes an object, live or null.
  if (depth > 0 || in.ConsumeBool()) {
    return in.ConsumeBool() ? Variant::Object(MakeRef<resultset>())
                            : Variant::Object(Ref<Object>());
  }
  return PickArray(in, depth);
}

// Bounds near both ends of the Long range as well as around 0; at most a
// handful of elements per dimension.
Bound PickBound(FuzzedDataProvider& in) {
  static const Long kLowers[] = {
      0, 0, 0, 1, -1, 2, -5, INT_MAX - 2, INT_MAX, INT_MIN, INT_MIN + 1};
  Long lower =
      kLowers[in.ConsumeIntegralInRange<size_t>(0, std::size(kLowers) - 1)];
  int64_t count = in.ConsumeIntegralInRange<int64_t>(0, 5);
  // Worked out in 64 bits because it can leave the Long range: lower INT_MAX with count 5 gives
  // INT_MAX + 4, cut back to INT_MAX, a single element.
  int64_t upper = int64_t(lower) + count - 1;
  if (upper > INT_MAX) upper = INT_MAX;
  // Lower INT_MIN with count 0 would need an upper bound of INT_MIN - 1, so the dimension gets one
  // element instead.
  if (upper < INT_MIN) upper = lower;  // no empty dimension starts there
  return {lower, Long(upper)};
}

// ---------------------------------------------------------------------------
// The model.

struct Outcome {
  // On success `source` stays empty too, so two successful outcomes compare equal in Expect.
  Long number = 0;  // 0: no error
  String source;
  static Outcome Ok() { return {}; }
  static Outcome Platform(Long n) { return {n, u"Quintera"}; }
};

// Aborting makes libFuzzer report the current input as a crash and keep it; the message is written
// first because nothing runs afterwards.
[[noreturn]] void Mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "resultset model mismatch: %s: %s\n", what,
               detail.c_str());
  std::abort();
}

std::string Show(const Outcome& o) {
  return o.number == 0 ? "ok"
                       : std::to_string(o.number) + " " + Utf16ToUtf8(o.source);
}

// Same kind and same bits: NaN equals itself here, as a copy does.
bool Same(const Variant& a, const Variant& b) {
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case VarType::kSingle: {
      float x = a.AsSingle(), y = b.AsSingle();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case VarType::kDouble:
    case VarType::kDate: {
      double x = a.AsDouble(), y = b.AsDouble();
      // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case VarType::kArray: {
      const VariantArray* x = a.AsArray();
      const VariantArray* y = b.AsArray();
      // When either side holds no array, they match only if both hold none.
      if (!x || !y) return x == y;
      // Equal bounds mean equal cell counts, so the loop below can index both arrays with one
      // counter.
      if (x->Bounds() != y->Bounds() || x->Element() != y->Element()) {
        return false;
      }
      for (size_t i = 0; i < x->Cells().size(); ++i) {
        if (!Same(x->Cells()[i], y->Cells()[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// Repeats the object's behaviour on a private copy of the table, returning an Outcome where the
// object raises. State after an error counts as well: what a failing step had already changed
// stays changed, and CheckState compares it with the object.
class Model {
 public:
  // ArrayValues(value) as documented in resultset.h.
  Outcome Load(const Variant& value) {
    // This refusal and the one for typed arrays come before any change, so the previous table,
    // index and cursor stay in use.
    if (value.Type() != VarType::kArray) {
      return Outcome::Platform(13);
    }
    const VariantArray* array = value.AsArray();
    if (array && !array->IsVariantArray()) return Outcome::Platform(13);
    // The old table is gone from here on. A later failure leaves the new table and the headers
    // indexed so far, while row_, count_ and columns_ keep their values from the last successful
    // load.
    table_.reset();
    // A deep copy, since the caller may hand the original array over to the object.
    if (array) table_ = std::make_unique<VariantArray>(*array);
    index_.emplace();
    if (!table_) return Outcome::Platform(9);
    const std::vector<Bound>& b = table_->Bounds();
    if (b.size() < 2) return Outcome::Platform(9);
    const Bound columns = b[1];
    for (int64_t c = columns.lower; c <= columns.upper; ++c) {
      // Headers sit in row index 0, so rows 1..4 or -5..-1 fail here. The test runs once per
      // column: a three-dimensional array whose second dimension is empty never reaches it and
      // loads with no columns.
      if (b.size() != 2 || 0 < b[0].lower || 0 > b[0].upper) {
        return Outcome::Platform(9);
      }
      const Variant& header = table_->At2(0, Long(c));
      String name;
      // A Null header keeps the empty name, so two Null headers collide as duplicates.
      if (header.Type() == VarType::kString) {
        name = String(header.AsString());
      } else if (header.Type() != VarType::kNull) {
        try {
          name = ToText(header);
        } catch (const RaisedError& e) {
          return {e.Number, e.Source};
        }
      }
      // Keys are upper-cased, so "id" and "ID" in one table end the load with 457; the first of
      // them stays indexed.
      if (!index_->emplace(UpperCase(name), Long(c)).second) {
        return Outcome::Platform(457);
      }
      // The last column is already indexed when this stops the load: columns INT_MAX - 2..INT_MAX
      // register three headers and still fail.
      if (c == INT_MAX) return Outcome::Platform(6);  // the step after it
    }
    // The cursor starts on the lowest row, not on row 0, and count_ is the upper bound, not a
    // number of rows: bounds -1..3 give row -1 and count 3.
    row_ = b[0].lower;
    count_ = b[0].upper;
    columns_ = Long(index_->size());
    return Outcome::Ok();
  }

  Outcome MoveFirst() {
    if (!table_ || table_->Bounds().empty()) return Outcome::Platform(9);
    Long lower = table_->Bounds()[0].lower;
    // Tested before adding, as in the other moves, so an overflow is reported and the row stays
    // put.
    if (lower == INT_MAX) return Outcome::Platform(6);
    row_ = lower + 1;
    return Outcome::Ok();
  }
  Outcome MoveBefore() {
    if (row_ == INT_MIN) return Outcome::Platform(6);
    --row_;
    return Outcome::Ok();
  }
  Outcome MoveNext() {
    if (row_ == INT_MAX) return Outcome::Platform(6);
    ++row_;
    return Outcome::Ok();
  }
  Outcome MoveLast() {
    // Needs no table: before any load this sets row 0.
    row_ = count_;
    return Outcome::Ok();
  }
  Outcome MoveTo(Long index) {
    // This error carries the class's own source instead of the platform's. With count_ at 0 every
    // index is refused.
    if (index > count_ || index < 1) return {9, u"resultset"};
    row_ = index;
    return Outcome::Ok();
  }
  Outcome Eof(bool* answer) {
    if (count_ <= 0) {
      *answer = true;
      return Outcome::Ok();
    }
    // Taken before the move below, so the answer describes the row the caller was on.
    bool past_end = row_ > count_;
    // Asking on row 0 has a side effect: the cursor goes to the row after the lowest. The table
    // may come from a failed load, in which case MoveFirst can fail and its error becomes the
    // result.
    if (row_ == 0) {
      Outcome o = MoveFirst();
      if (o.number) return o;
    }
    *answer = past_end;
    return Outcome::Ok();
  }
  Outcome HasNext(bool* answer) {
    if (row_ == INT_MAX) return Outcome::Platform(6);
    // Advances even when the answer is false: on row 3 of 3 it moves to row 4, and a further call
    // moves to 5.
    ++row_;
    *answer = row_ <= count_;
    return Outcome::Ok();
  }
  Outcome IndexOf(StringView name, Long* column) const {
    if (!index_) return Outcome::Platform(5);
    auto it = index_->find(UpperCase(name));
    if (it == index_->end()) return Outcome::Platform(5);
    *column = it->second;
    return Outcome::Ok();
  }
  Outcome Value(const Variant& field, Variant* out) const {
    Long column = 0;
    // The column is settled before the table is looked at, so an unknown name gives 5 even when
    // nothing is loaded. The numeric test precedes the text one: a text that IsNumeric accepts is
    // used as a column number and not searched among the headers.
    try {
      if (field.Type() == VarType::kLong) {
        column = field.AsLong();
      } else if (IsNumeric(field)) {
        column = ToLong(field);
      } else {
        String name = field.Type() == VarType::kString
                          ? String(field.AsString())
                          : ToText(field);
        Outcome o = IndexOf(name, &column);
        if (o.number) return o;
      }
    } catch (const RaisedError& e) {
      return {e.Number, e.Source};
    }
    if (!table_) return Outcome::Platform(9);
    const std::vector<Bound>& b = table_->Bounds();
    // The dimension count is tested first because b[1] exists only with two dimensions. The cursor
    // can stand outside the table after moves or a failed load, so the row needs checking too.
    if (b.size() != 2 || row_ < b[0].lower || row_ > b[0].upper ||
        column < b[1].lower || column > b[1].upper) {
      return Outcome::Platform(9);
    }
    *out = table_->At2(row_, column);
    return Outcome::Ok();
  }

  void CheckState(const resultset& rs, const char* after) const {
    if (rs.RowNumber() != row_ || rs.Count() != count_ ||
        rs.Columns() != columns_) {
      Mismatch(after, "object row " + std::to_string(rs.RowNumber()) +
                          " count " + std::to_string(rs.Count()) + " columns " +
                          std::to_string(rs.Columns()) + ", model row " +
                          std::to_string(row_) + " count " +
                          std::to_string(count_) + " columns " +
                          std::to_string(columns_));
    }
  }

 private:
  std::unique_ptr<VariantArray> table_;
  std::optional<std::map<String, Long>> index_;  // none before a load
  // May lie outside the table's rows; Value checks it on reading.
  Long row_ = 0;
  Long count_ = 0;
  Long columns_ = 0;
};

// Runs `f` on the object; returns its outcome.
template <class F>
Outcome Run(F&& f) {
  // Only RaisedError counts as an outcome; any other exception escapes and ends the run as a
  // crash.
  try {
    f();
  } catch (const RaisedError& e) {
    return {e.Number, e.Source};
  }
  return Outcome::Ok();
}

void Expect(const char* what, const Outcome& object, const Outcome& model) {
  if (object.number != model.number || object.source != model.source) {
    Mismatch(what, "object " + Show(object) + ", model " + Show(model));
  }
}

// A table of Variant: mostly two dimensions, at times one or three.
Variant PickTable(FuzzedDataProvider& in) {
  // One load in 16 gets an arbitrary value, which exercises the refusal of things that are not
  // arrays.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return PickValue(in, 0);
  int dims = 2;
  // Seven draws in ten keep two dimensions.
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      dims = 1;
      break;
    case 1:
      dims = 3;
      break;
    case 2:
      dims = 0;
      break;
    default:
      break;
  }
  std::vector<Bound> bounds;
  for (int d = 0; d < dims; ++d) bounds.push_back(PickBound(in));
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    return Variant::Array(VariantArray(bounds, VarType::kLong));
  }
  VariantArray table(bounds);
  // Depth 0 lets a cell hold an array of its own, as a header or as data.
  for (Variant& v : table.Cells()) v = PickValue(in, 0);
  return Variant::Array(std::move(table));
}

}  // namespace
}  // namespace quintera

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quintera;
  // The object and the model are both new for each input, so a failing input reproduces by itself.
  FuzzedDataProvider in(data, size);
  resultset rs;
  Model model;
  // Choosing a step uses up input, so the loop ends with the data.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0:
      case 1: {
        Variant table = PickTable(in);
        // TakeArray needs an array value; anything else goes through ArrayValues.
        bool take = in.ConsumeBool() && table.Type() == VarType::kArray;
        // The model has to load first, because TakeArray may hand the table's contents over to the
        // object.
        Outcome expected = model.Load(table);
        Outcome got = Run([&] {
          if (take) {
            rs.TakeTable(table.TakeArray());
          } else {
            rs.ArrayValues(table);
          }
        });
        // TakeTable has no value to refuse: an array value reaches the
        // element test only.
        Expect(take ? "TakeTable" : "ArrayValues", got, expected);
        model.CheckState(rs, "load");
        break;
      }
      case 2:
        // C++ leaves the order of these two arguments open; that does no harm, as the object and
        // the model share no state.
        Expect("MoveFirst", Run([&] { rs.MoveFirst(); }), model.MoveFirst());
        break;
      case 3:
        Expect("MoveBefore", Run([&] { rs.MoveBefore(); }), model.MoveBefore());
        break;
      case 4:
        Expect("MoveNext", Run([&] { rs.MoveNext(); }), model.MoveNext());
        break;
      case 5:
        Expect("MoveLast", Run([&] { rs.MoveLast(); }), model.MoveLast());
        break;
      case 6: {
        // Half the indexes lie near the accepted range, the rest anywhere in Long.
        Long index = in.ConsumeBool() ? in.ConsumeIntegralInRange<Long>(-2, 6)
                                      : in.ConsumeIntegral<Long>();
        Expect("MoveTo", Run([&] { rs.MoveTo(index); }), model.MoveTo(index));
        break;
      }
      case 7: {
        bool expected = false;
        Boolean got = 0;
        Outcome o = model.Eof(&expected);
        Expect("Eof", Run([&] { got = rs.Eof(); }), o);
        // The answer is compared only when no error was expected, and it must be exactly kTrue or
        // kFalse, not just any nonzero value.
        if (o.number == 0 && got != (expected ? kTrue : kFalse)) {
          Mismatch("Eof", "answer " + std::to_string(got));
        }
        break;
      }
      case 8: {
        bool expected = false;
        Boolean got = 0;
        Outcome o = model.HasNext(&expected);
        Expect("hasNext", Run([&] { got = rs.hasNext(); }), o);
        if (o.number == 0 && got != (expected ? kTrue : kFalse)) {
          Mismatch("hasNext", "answer " + std::to_string(got));
        }
        break;
      }
      case 9:
      case 10: {
        // Half are column numbers in and just around the usual bounds; the rest are scalars or
        // objects, never arrays, since depth 1 rules them out.
        Variant field =
            in.ConsumeBool()
                ? Variant::Long(in.ConsumeIntegralInRange<Long>(-1, 5))
                : PickValue(in, 1);
        Variant expected, got;
        Outcome o = model.Value(field, &expected);
        Expect("Value", Run([&] { got = rs.Value(field); }), o);
        // Same is used so that a NaN cell matches its copy.
        if (o.number == 0 && !Same(got, expected)) {
          Mismatch("Value", "cell differs");
        }
        break;
      }
      default: {
        String name = PickText(in);
        Long expected = 0, got = 0;
        Outcome o = model.IndexOf(name, &expected);
        Expect("getIndexByName", Run([&] { got = rs.getIndexByName(name); }),
               o);
        if (o.number == 0 && got != expected) {
          Mismatch("getIndexByName", Utf16ToUtf8(name));
        }
        break;
      }
    }
    // Runs after steps that raised as well, so an error that moved the cursor differently in the
    // object is caught.
    model.CheckState(rs, "step");
  }
  return 0;
}
