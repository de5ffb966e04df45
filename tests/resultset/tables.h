// Test helpers for resultset: small tables built from rows of cells, and
// outcomes rendered as strings so a failed case shows what happened.
#ifndef QUINTERA_TESTS_RESULTSET_TABLES_H_
#define QUINTERA_TESTS_RESULTSET_TABLES_H_

#include <string>
#include <utility>
#include <vector>

#include "quintera/common/conversions.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/resultset/resultset.h"
#include "support/expected_errors.h"
#include "support/raises.h"

namespace quintera::testing {

inline Variant T(StringView text) { return Variant::String(text); }
inline Variant L(Long value) { return Variant::Long(value); }

// A two-dimensional table whose rows start at `first_row` and columns at
// `first_column`; every row must have the same number of cells.
inline VariantTable MakeTable(const std::vector<std::vector<Variant>>& rows,
                              Long first_row = 0, Long first_column = 0) {
  Long columns = rows.empty() ? 0 : Long(rows[0].size());
  // Upper bounds as first + (count - 1), so tables may end at the largest
  // Long.
  VariantTable table({Bound{first_row, first_row + (Long(rows.size()) - 1)},
                      Bound{first_column, first_column + (columns - 1)}});
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      table.At2(first_row + Long(r), first_column + Long(c)) = rows[r][c];
    }
  }
  return table;
}

// "'text'" for text, "Null", "Empty", otherwise the text form.
inline std::string Render(const Variant& v) {
  switch (v.Type()) {
    case VarType::kString:
      return "'" + U8(v.AsString()) + "'";
    case VarType::kNull:
      return "Null";
    case VarType::kEmpty:
      return "Empty";
    default:
      return U8(ToText(v));
  }
}

// What Value(field) returns, rendered, or the error it raises.
inline std::string Read(const resultset& rs, const Variant& field) {
  std::string out;
  std::string error = Outcome([&] { out = Render(rs.Value(field)); });
  return error == "no error" ? out : error;
}

// What getIndexByName(name) returns, or the error it raises.
inline std::string IndexOf(const resultset& rs, StringView name) {
  std::string out;
  std::string error =
      Outcome([&] { out = std::to_string(rs.getIndexByName(name)); });
  return error == "no error" ? out : error;
}

inline std::string State(const resultset& rs) {
  return "row " + std::to_string(rs.RowNumber()) + ", count " +
         std::to_string(rs.Count()) + ", columns " +
         std::to_string(rs.Columns());
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_RESULTSET_TABLES_H_
