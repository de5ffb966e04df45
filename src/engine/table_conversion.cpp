/*
 * Turns a table block, one run of bytes holding a header, cells and the text and blob data, into a
 * VariantTable. Cells are converted in the block's own order, and text and blob cells lead by
 * offset to bytes further on in the same block. A block that does not fit this layout raises
 * kTypeMismatch.
 */
#include "engine/table_conversion.h"

#include "common/platform_errors.h"
#include "common/text.h"

namespace quintera {

namespace {

// UTF-8 to UTF-16 into a reused buffer; the common case is pure ASCII.
void Widen(const char* s, size_t n, String& out) {
  out.clear();
  size_t i = 0;
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) break;
  }
  if (i == n) {
    // Each ASCII byte equals its UTF-16 code unit, so a plain widening copy is exact here.
    out.assign(s, s + n);
    return;
  }
  out = Utf8ToUtf16(std::string_view(s, n));
}

}  // namespace

std::unique_ptr<VariantTable> ConvertTable(const sqlite3vb_table& block) {
  // Zero columns pass this test and give no cells to convert; zero rows are refused.
  if (block.magic != SQLITE3VB_TABLE_MAGIC || block.rows < 1 ||
      block.columns < 0) {
    RaisePlatformError(PlatformError::kTypeMismatch);
  }
  const uint64_t cells = uint64_t(block.rows) * uint64_t(block.columns);
  const uint64_t header =
      sizeof(sqlite3vb_table) + cells * sizeof(sqlite3vb_cell);
  if (header > block.bytes) RaisePlatformError(PlatformError::kTypeMismatch);

  auto table = std::make_unique<VariantTable>(
      VariantTable::Table(block.rows, block.columns));
  const sqlite3vb_cell* in = sqlite3vb_cells(&block);
  const char* base = reinterpret_cast<const char*>(&block);
  std::span<Variant> out = table->Cells();
  String text;
  for (uint64_t i = 0; i < cells; ++i) {
    const sqlite3vb_cell& c = in[i];
    switch (c.type) {
      case SQLITE3VB_CELL_NULL:
        out[i] = Variant::Null();
        break;
      case SQLITE3VB_CELL_LONG:
        out[i] = Variant::Long(static_cast<int32_t>(c.u.integer));
        break;
      case SQLITE3VB_CELL_DOUBLE:
        out[i] = Variant::Double(c.u.real);
        break;
      case SQLITE3VB_CELL_TEXT:
      case SQLITE3VB_CELL_BLOB: {
        // Offsets count from the start of the block. The size is compared with the room left
        // rather than added to the offset, which could wrap; testing the offset first keeps the
        // subtraction from going below zero. With 1000 bytes and offset 900, size 100 passes and
        // 101 fails.
        if (c.u.offset < header || c.u.offset > block.bytes ||
            c.size > block.bytes - c.u.offset) {
          RaisePlatformError(PlatformError::kTypeMismatch);
        }
        const char* p = base + c.u.offset;
        if (c.type == SQLITE3VB_CELL_TEXT) {
          Widen(p, c.size, text);
          out[i] = Variant::String(text);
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
