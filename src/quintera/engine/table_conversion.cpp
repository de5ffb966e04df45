#include "quintera/engine/table_conversion.h"

#include <new>

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"

namespace quintera {

namespace {

// Texts up to this many units are widened on the stack; result cells are
// nearly always short, and a std::u16string of more than 7 units would
// allocate once more per cell.
constexpr size_t kStackUnits = 256;

// True when every byte is ASCII. Written without an early exit so the
// compiler can test many bytes at once.
bool IsAscii(const char* s, size_t n) {
  unsigned char any = 0;
  for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(s[i]);
  return any < 0x80;
}

// A String Variant holding the UTF-16 form of the `n` UTF-8 bytes at `s`.
// ASCII widens unit for unit; anything else goes through Utf8ToUtf16
// (malformed sequences become U+FFFD there).
Variant TextCell(const char* s, size_t n, String& scratch) {
  if (IsAscii(s, n)) {
    if (n <= kStackUnits) {
      char16_t units[kStackUnits];
      for (size_t i = 0; i < n; ++i) {
        units[i] = static_cast<unsigned char>(s[i]);
      }
      return Variant::String(StringView(units, n));
    }
    scratch.resize(n);
    for (size_t i = 0; i < n; ++i) {
      scratch[i] = static_cast<unsigned char>(s[i]);
    }
    return Variant::String(scratch);
  }
  scratch = Utf8ToUtf16(std::string_view(s, n));
  return Variant::String(scratch);
}

}  // namespace

std::unique_ptr<VariantTable> ConvertTable(const sqlite3vb_table& block) {
  if (block.magic != SQLITE3VB_TABLE_MAGIC || block.rows < 1 ||
      block.columns < 0) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  // rows * columns stays below 2^62; the cells' byte size might not fit 64
  // bits, so the count is compared with the room the block has for cells.
  const uint64_t cells = uint64_t(block.rows) * uint64_t(block.columns);
  if (block.bytes < sizeof(sqlite3vb_table) ||
      cells >
          (block.bytes - sizeof(sqlite3vb_table)) / sizeof(sqlite3vb_cell)) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  const uint64_t header =
      sizeof(sqlite3vb_table) + cells * sizeof(sqlite3vb_cell);

  auto table = std::make_unique<VariantTable>(
      VariantTable::Table(block.rows, block.columns));
  const sqlite3vb_cell* in = sqlite3vb_cells(&block);
  const char* base = reinterpret_cast<const char*>(&block);
  std::span<Variant> out = table->Cells();
  String scratch;
  // The block holds every cell in memory, so the count fits a size_t.
  const size_t count = static_cast<size_t>(cells);
  for (size_t i = 0; i < count; ++i) {
    const sqlite3vb_cell& c = in[i];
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
      case SQLITE3VB_CELL_TEXT:
      case SQLITE3VB_CELL_BLOB: {
        if (c.u.offset < header || c.u.offset > block.bytes ||
            c.size > block.bytes - c.u.offset) {
          RaisePlatformError(PlatformError::kTypeMismatch);
        }
        const char* p = base + c.u.offset;
        if (c.type == SQLITE3VB_CELL_TEXT) {
          out[i] = TextCell(p, c.size, scratch);
        } else {
          out[i] = Variant::Bytes(
              {reinterpret_cast<const uint8_t*>(p), size_t(c.size)});
        }
        break;
      }
      default:
        RaisePlatformError(PlatformError::kTypeMismatch);
    }
  }
  return table;
}

}  // namespace quintera
