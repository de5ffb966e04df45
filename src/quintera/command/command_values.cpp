// The command's members that take their values as one array: ExecuteValues
// (one row) and ExecuteRows (many), with the arrays they accept (a script's
// array of arrays as well as a two-dimensional array).
#include <cstdint>
#include <mutex>
#include <vector>

#include "quintera/command/command.h"
#include "quintera/command/command_errors.h"
#include "quintera/command/command_internals.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/script_list.h"
#include "quintera/database/connection.h"
#include "quintera/errors/erros.h"

namespace quintera {

using command_errors::kSource;
using command_errors::RaiseNotReady;

namespace {

[[noreturn]] void RaiseMismatch() {
  command_errors::RaiseOwn(PlatformError::kTypeMismatch);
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

// The array `values` holds for ExecuteValues: itself, or a script's array
// (or the array a script's VBArray wraps) read into `holder`; 13 for
// anything else.
const VariantArray& ValuesArray(const Variant& values, Variant& holder) {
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

// The array `rows` holds for ExecuteRows: itself, or a script's array of
// arrays read into `holder` as rows x parameters (9 when its rows differ in
// length); 13 for anything else.
const VariantArray& RowsArray(const Variant& rows, Variant& holder) {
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

}  // namespace

Boolean command::ExecuteValues(const Variant& Values, ResultTarget* lrs_Table,
                               Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    CommandInternals& in = *mobj_Internals;
    if (in.statement == 0) RaiseNotReady(0);
    Connection& connection = *in.connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    in.ReadyToRun();
    Variant script_values;
    const VariantArray& array = ValuesArray(Values, script_values);
    if (array.Dimensions() != 1 ||
        array.Bounds()[0].Count() != static_cast<int64_t>(in.count)) {
      Erros::RaiseOutOfRange(kSource);
    }
    const std::span<const Variant> cells = array.Cells();
    // Every value is checked before any is kept, so a refused call leaves
    // the bound values as they were.
    for (const Variant& value : cells) in.slots.Check(value);
    connection.SettleOwed(kSource);
    for (size_t i = 0; i < cells.size(); ++i) in.slots.Write(i, cells[i]);
    in.RunOnce(lrs_Table, llng_LinesAffected);
    return kTrue;
  });
}

Boolean command::ExecuteRows(const Variant& rows, Long* llng_ErrorLine,
                             Long* llng_LinesAffected,
                             std::optional<Long> RowCount, Long Layout) {
  return Erros::WithHandler([&] {
    CommandInternals& in = *mobj_Internals;
    if (in.statement == 0) RaiseNotReady(0);
    Connection& connection = *in.connection;
    // Held through the failure road too, so the rows are rolled back before
    // another thread's statement runs.
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const Long statement = in.ReadyToRun();
    connection.SettleOwed(kSource);
    // A script's array of arrays arrives as an object: its rows are read
    // into an array of rows x parameters first.
    Variant script_rows;
    const RowsGrid grid =
        RowsGrid::Of(RowsArray(rows, script_rows), Layout, RowCount);
    if (grid.rows <= 0) {
      if (llng_LinesAffected) *llng_LinesAffected = 0;
      return kTrue;
    }
    if (grid.columns != static_cast<int64_t>(in.count)) {
      Erros::RaiseOutOfRange(kSource);
    }
    const RowsRunner::Outcome outcome =
        in.rows.Run(connection, statement, grid, in.slots, llng_ErrorLine);
    in.Ran(outcome.changes, outcome.rowid);
    if (llng_LinesAffected) *llng_LinesAffected = in.changes;
    return kTrue;
  });
}

}  // namespace quintera
