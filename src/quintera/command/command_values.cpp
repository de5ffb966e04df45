// The command's members that take their values as one array: ExecuteValues
// (one row) and the arrays ExecuteRows accepts (a script's array of arrays
// as well as a two-dimensional array).
#include <cstdint>
#include <mutex>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/script_list.h"
#include "quintera/database/connection.h"
#include "quintera/errors/erros.h"

namespace quintera {

namespace {

constexpr char16_t kSource[] = u"command";

[[noreturn]] void RaiseMismatch() {
  RaisedError record = MakePlatformError(PlatformError::kTypeMismatch);
  record.Source = kSource;
  throw record;
}

// The list a script's object holds, or null when `value` is no such
// object.
ScriptList* ListOf(const Variant& value) {
  if (value.Type() != VarType::kObject) return nullptr;
  return dynamic_cast<ScriptList*>(value.AsObject());
}

// The elements of `value`'s list into `out`; 13 when it holds none.
void ReadList(const Variant& value, std::vector<Variant>& out) {
  ScriptList* list = ListOf(value);
  if (list == nullptr || !list->ReadElements(out)) RaiseMismatch();
}

// What a script's object holds: its list's elements into `out` (true), or
// the array it wraps (a VBArray) into `holder` (false); 13 for neither.
bool ReadListOrArray(const Variant& value, std::vector<Variant>& out,
                     Variant& holder) {
  ScriptList* list = ListOf(value);
  if (list == nullptr) RaiseMismatch();
  if (list->ReadElements(out)) return true;
  Variant array;
  if (!list->ReadArray(array) || array.Type() != VarType::kArray ||
      array.AsArray() == nullptr) {
    RaiseMismatch();
  }
  holder = std::move(array);
  return false;
}

Long CountOf(size_t n) {
  if (n > size_t{INT32_MAX}) Erros::RaiseOutOfRange(kSource);
  return static_cast<Long>(n);
}

}  // namespace

const VariantArray& command::ValuesArray(const Variant& values,
                                         Variant& holder) {
  if (values.Type() == VarType::kArray) {
    if (values.AsArray() == nullptr) RaiseMismatch();
    return *values.AsArray();
  }
  std::vector<Variant> elements;
  if (!ReadListOrArray(values, elements, holder)) return *holder.AsArray();
  VariantArray array({Bound{0, CountOf(elements.size()) - 1}});
  std::move(elements.begin(), elements.end(), array.Cells().begin());
  holder = Variant::Array(std::move(array));
  return *holder.AsArray();
}

const VariantArray& command::RowsArray(const Variant& rows, Variant& holder) {
  if (rows.Type() == VarType::kArray) {
    if (rows.AsArray() == nullptr) RaiseMismatch();
    return *rows.AsArray();
  }
  std::vector<Variant> list;
  if (!ReadListOrArray(rows, list, holder)) return *holder.AsArray();
  // Each element one row: a script's array, or a one-dimensional array.
  std::vector<Variant> cells;
  std::vector<Variant> row;
  size_t width = 0;
  for (size_t r = 0; r < list.size(); ++r) {
    const Variant& element = list[r];
    if (element.Type() == VarType::kArray) {
      const VariantArray* inner = element.AsArray();
      if (inner == nullptr) RaiseMismatch();
      if (inner->Dimensions() != 1) Erros::RaiseOutOfRange(kSource);
      row.assign(inner->Cells().begin(), inner->Cells().end());
    } else {
      ReadList(element, row);
    }
    if (r == 0) {
      width = row.size();
      cells.reserve(list.size() * width);
    } else if (row.size() != width) {
      // Rows of different lengths have no shape to bind.
      Erros::RaiseOutOfRange(kSource);
    }
    for (Variant& v : row) cells.push_back(std::move(v));
  }
  holder = Variant::Array(VariantArray::Table(
      CountOf(list.size()), CountOf(width), std::move(cells)));
  return *holder.AsArray();
}

Boolean command::ExecuteValues(const Variant& Values, ResultTarget* lrs_Table,
                               Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    if (mlng_Statement == 0) ReadyStatement();  // raises -9994
    Connection& connection = *mobj_Connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const Long statement = ReadyToRun();
    Variant script_values;
    const VariantArray& array = ValuesArray(Values, script_values);
    if (array.Dimensions() != 1 ||
        array.Bounds()[0].Count() != static_cast<int64_t>(mvar_Values.size())) {
      Erros::RaiseOutOfRange(kSource);
    }
    const std::span<const Variant> cells = array.Cells();
    // Every value is checked before any is kept, so a refused call leaves
    // the bound values as they were.
    for (const Variant& value : cells) CheckBindable(value);
    connection.SettleOwed(kSource);
    for (size_t i = 0; i < cells.size(); ++i) Keep(i, cells[i]);
    RunOnce(statement, lrs_Table, llng_LinesAffected);
    return kTrue;
  });
}

}  // namespace quintera
