#include "quintera/engine/table_conversion.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/common/utf8_cells.h"

namespace quintera {

namespace {

// A String Variant holding the UTF-16 form of the `n` UTF-8 bytes at `s`.
// ASCII widens unit for unit straight into the Variant's text, checked in
// the same pass; anything else goes through Utf8ToUtf16 (malformed
// sequences become U+FFFD there).
Variant TextCell(const char* s, size_t n, String& scratch) {
  Variant ascii = Variant::AsciiString(std::string_view(s, n));
  if (!ascii.IsEmpty()) return ascii;
  scratch = Utf8ToUtf16(std::string_view(s, n));
  return Variant::String(scratch);
}

// The number of cells of a block whose header adds up; raises type mismatch
// for one that does not. rows * columns stays below 2^62; the cells' byte
// size might not fit 64 bits, so the count is compared with the room the
// block has for cells.
size_t CheckedCellCount(const sqlite3vb_table& block) {
  if (block.magic != SQLITE3VB_TABLE_MAGIC || block.rows < 1 ||
      block.columns < 0) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  const uint64_t cells = uint64_t(block.rows) * uint64_t(block.columns);
  if (block.bytes < sizeof(sqlite3vb_table) ||
      cells >
          (block.bytes - sizeof(sqlite3vb_table)) / sizeof(sqlite3vb_cell)) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  // The block holds every cell in memory, so the count fits a size_t.
  return static_cast<size_t>(cells);
}

// Raises type mismatch unless `c` is a known kind whose payload (TEXT and
// BLOB) lies in the block after its cells.
inline void CheckCell(const sqlite3vb_table& block, uint64_t header,
                      const sqlite3vb_cell& c) {
  switch (c.type) {
    case SQLITE3VB_CELL_NULL:
    case SQLITE3VB_CELL_LONG:
    case SQLITE3VB_CELL_DOUBLE:
      return;
    case SQLITE3VB_CELL_TEXT:
    case SQLITE3VB_CELL_BLOB:
      if (c.u.offset < header || c.u.offset > block.bytes ||
          c.size > block.bytes - c.u.offset) {
        RaisePlatformError(PlatformError::kTypeMismatch);
      }
      return;
    default:
      RaisePlatformError(PlatformError::kTypeMismatch);
  }
}

uint64_t HeaderBytes(size_t cells) {
  return sizeof(sqlite3vb_table) + uint64_t(cells) * sizeof(sqlite3vb_cell);
}

// The Variant of a checked TEXT or BLOB cell.
Variant PayloadCell(const char* base, const sqlite3vb_cell& c,
                    String& scratch) {
  const char* p = base + c.u.offset;
  if (c.type == SQLITE3VB_CELL_TEXT) return TextCell(p, c.size, scratch);
  return Variant::Bytes({reinterpret_cast<const uint8_t*>(p), size_t(c.size)});
}

// A checked block kept whole; each read makes its cell's Variant, or gives
// a TEXT cell's UTF-8 bytes as they lie in the block.
class BlockCells final : public Utf8Cells {
 public:
  struct Release {
    BlockRelease release;
    void operator()(sqlite3vb_table* p) const noexcept { release(p); }
  };
  using Owned = std::unique_ptr<sqlite3vb_table, Release>;

  explicit BlockCells(Owned block)
      : block_(std::move(block)),
        cells_(sqlite3vb_cells(block_.get())),
        columns_(size_t(block_->columns)) {}

  Long Rows() const noexcept override { return block_->rows; }
  Long Columns() const noexcept override { return block_->columns; }

  Variant Cell(Long row, Long column) const override {
    const sqlite3vb_cell& c = cells_[size_t(row) * columns_ + size_t(column)];
    switch (c.type) {
      case SQLITE3VB_CELL_NULL:
        return Variant::Null();
      case SQLITE3VB_CELL_LONG:
        return Variant::Long(static_cast<int32_t>(c.u.integer));
      case SQLITE3VB_CELL_DOUBLE:
        return Variant::Double(c.u.real);
      default: {
        String scratch;
        return PayloadCell(reinterpret_cast<const char*>(block_.get()), c,
                           scratch);
      }
    }
  }

  bool TextAt(Long row, Long column,
              std::string_view& utf8) const noexcept override {
    const sqlite3vb_cell& c = cells_[size_t(row) * columns_ + size_t(column)];
    if (c.type != SQLITE3VB_CELL_TEXT) return false;
    utf8 = std::string_view(
        reinterpret_cast<const char*>(block_.get()) + c.u.offset, c.size);
    return true;
  }

  // Per cell of row 0: its kind, then its value's bytes (the 8 bytes of a
  // LONG or DOUBLE; the size and the bytes of a TEXT or BLOB).
  void HeaderKey(std::string& key) const override {
    key.clear();
    const char* base = reinterpret_cast<const char*>(block_.get());
    for (size_t i = 0; i < columns_; ++i) {
      const sqlite3vb_cell& c = cells_[i];
      key.push_back(static_cast<char>(c.type));
      if (c.type == SQLITE3VB_CELL_LONG || c.type == SQLITE3VB_CELL_DOUBLE) {
        key.append(reinterpret_cast<const char*>(&c.u), sizeof c.u);
      } else if (c.type != SQLITE3VB_CELL_NULL) {
        key.append(reinterpret_cast<const char*>(&c.size), sizeof c.size);
        key.append(base + c.u.offset, c.size);
      }
    }
  }

  std::unique_ptr<VariantTable> ToVariantTable() const override {
    return ConvertTable(*block_);
  }

 private:
  Owned block_;
  const sqlite3vb_cell* cells_;
  size_t columns_;
};

}  // namespace

std::unique_ptr<VariantTable> ConvertTable(const sqlite3vb_table& block) {
  const size_t count = CheckedCellCount(block);
  const uint64_t header = HeaderBytes(count);
  auto table = std::make_unique<VariantTable>(
      VariantTable::Table(block.rows, block.columns));
  const sqlite3vb_cell* in = sqlite3vb_cells(&block);
  const char* base = reinterpret_cast<const char*>(&block);
  std::span<Variant> out = table->Cells();
  String scratch;
  for (size_t i = 0; i < count; ++i) {
    const sqlite3vb_cell& c = in[i];
    CheckCell(block, header, c);
    // The cells of a new table are Empty, and an Empty Variant owns
    // nothing: a scalar is therefore constructed straight into its cell,
    // which spares the move assignment's out-of-line release of the old
    // value. (Text and bytes allocate, so they are assigned as usual.)
    switch (c.type) {
      case SQLITE3VB_CELL_NULL:
        ::new (static_cast<void*>(&out[i])) Variant(Variant::Null());
        break;
      case SQLITE3VB_CELL_LONG:
        ::new (static_cast<void*>(&out[i]))
            Variant(Variant::Long(static_cast<int32_t>(c.u.integer)));
        break;
      case SQLITE3VB_CELL_DOUBLE:
        ::new (static_cast<void*>(&out[i])) Variant(Variant::Double(c.u.real));
        break;
      default:
        out[i] = PayloadCell(base, c, scratch);
        break;
    }
  }
  return table;
}

std::unique_ptr<CellTable> AdoptBlock(sqlite3vb_table* block,
                                      BlockRelease release) {
  BlockCells::Owned owned(block, BlockCells::Release{release});
  const size_t count = CheckedCellCount(*block);
  const uint64_t header = HeaderBytes(count);
  const sqlite3vb_cell* cells = sqlite3vb_cells(block);
  for (size_t i = 0; i < count; ++i) CheckCell(*block, header, cells[i]);
  return std::make_unique<BlockCells>(std::move(owned));
}

}  // namespace quintera
