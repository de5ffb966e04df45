#include "quintera/resultset/variant_cells.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace quintera {

namespace {

template <typename T>
void AppendBytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The bytes of one header cell: its kind, then its value (texts and byte
// strings with their length first, so neighbouring cells cannot run
// together). An array or an object is named by its address: equal headers
// of that kind may give different keys, never the reverse.
void AppendCellKey(std::string& key, const Variant& cell) {
  AppendBytes(key, cell.Type());
  switch (cell.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      break;
    case VarType::kInteger:
      AppendBytes(key, cell.AsInteger());
      break;
    case VarType::kLong:
    case VarType::kError:
      AppendBytes(key, cell.AsLong());
      break;
    case VarType::kSingle:
      AppendBytes(key, cell.AsSingle());
      break;
    case VarType::kDouble:
    case VarType::kDate:
      AppendBytes(key, cell.AsDouble());
      break;
    case VarType::kBoolean:
      AppendBytes(key, cell.AsBoolean());
      break;
    case VarType::kByte:
      AppendBytes(key, cell.AsByte());
      break;
    case VarType::kString: {
      const StringView text = cell.AsString();
      AppendBytes(key, text.size());
      key.append(reinterpret_cast<const char*>(text.data()),
                 text.size() * sizeof(char16_t));
      break;
    }
    case VarType::kBytes: {
      const std::span<const uint8_t> bytes = cell.AsBytes();
      AppendBytes(key, bytes.size());
      key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      break;
    }
    case VarType::kDecimal: {
      const Decimal d = cell.AsDecimal();
      AppendBytes(key, d.low);
      AppendBytes(key, d.high);
      AppendBytes(key, d.scale);
      AppendBytes(key, d.negative);
      break;
    }
    case VarType::kObject:
      AppendBytes(key, static_cast<const void*>(cell.AsObject()));
      break;
    case VarType::kArray:
      AppendBytes(key, static_cast<const void*>(cell.AsArray()));
      break;
    default:  // the 64-bit kinds: Currency, LongLong, ULongLong
      AppendBytes(key, cell.AsULongLong());
      break;
  }
}

}  // namespace

VariantCells::VariantCells(std::unique_ptr<VariantTable> table)
    : table_(std::move(table)) {
  const std::vector<Bound>& bounds = table_->Bounds();
  if (!bounds.empty()) {
    frame_.has_rows = true;
    frame_.lower_row = bounds[0].lower;
    frame_.upper_row = bounds[0].upper;
  }
  if (bounds.size() >= 2) {
    frame_.has_columns = true;
    frame_.first_column = bounds[1].lower;
    frame_.last_column = bounds[1].upper;
  }
  if (bounds.size() == 2) {
    frame_.first_row = bounds[0].lower;
    // Counted from the cells the table holds, so both fit a Long.
    const size_t cells = table_->Cells().size();
    if (cells != 0) {
      columns_ = Long(bounds[1].Count());
      rows_ = Long(cells / size_t(columns_));
    }
    frame_.rows = uint32_t(rows_);
    frame_.columns = uint32_t(columns_);
  }
}

void VariantCells::HeaderKey(std::string& key) const {
  key.clear();
  for (Long c = 0; c < columns_; ++c) AppendCellKey(key, Cell(0, c));
}

std::unique_ptr<VariantTable> VariantCells::ToVariantTable() const {
  return std::make_unique<VariantTable>(*table_);
}

}  // namespace quintera
