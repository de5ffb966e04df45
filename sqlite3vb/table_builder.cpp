#include "table_builder.h"

namespace sqlite3vb {

bool TableBuilder::ReserveFinish() {
  const size_t total = kHeader + cells_ * sizeof(sqlite3vb_cell) + bytes_size_;
  if (total <= block_capacity_) return true;
  void* grown =
      block_ == nullptr ? PlatformAlloc(total) : PlatformRealloc(block_, total);
  if (grown == nullptr) return false;
  block_ = static_cast<unsigned char*>(grown);
  block_capacity_ = total;
  return true;
}

sqlite3vb_table* TableBuilder::Finish(int32_t rows, int32_t columns) {
  const size_t cells_bytes = kHeader + cells_ * sizeof(sqlite3vb_cell);
  const size_t total = cells_bytes + bytes_size_;
  unsigned char* block = nullptr;
  if (total <= block_capacity_) {
    // A failed shrink keeps the larger block, which serves as well.
    void* shrunk =
        total == block_capacity_ ? nullptr : PlatformRealloc(block_, total);
    block = static_cast<unsigned char*>(shrunk != nullptr ? shrunk : block_);
  } else {
    void* grown = block_ == nullptr ? PlatformAlloc(total)
                                    : PlatformRealloc(block_, total);
    if (grown == nullptr) {
      cells_ = 0;
      bytes_size_ = 0;
      return nullptr;
    }
    block = static_cast<unsigned char*>(grown);
  }
  block_ = nullptr;
  block_capacity_ = 0;
  if (bytes_size_ != 0) memcpy(block + cells_bytes, bytes_, bytes_size_);
  sqlite3vb_cell* cells = reinterpret_cast<sqlite3vb_cell*>(block + kHeader);
  for (size_t i = 0; i < cells_; ++i) {
    if (cells[i].type == SQLITE3VB_CELL_TEXT ||
        cells[i].type == SQLITE3VB_CELL_BLOB) {
      cells[i].u.offset += cells_bytes;
    }
  }
  sqlite3vb_table header;
  header.magic = SQLITE3VB_TABLE_MAGIC;
  header.rows = rows;
  header.columns = columns;
  header.reserved = 0;
  header.bytes = total;
  memcpy(block, &header, sizeof header);
  cells_ = 0;
  bytes_size_ = 0;
  return reinterpret_cast<sqlite3vb_table*>(block);
}

}  // namespace sqlite3vb
