#include "table_builder.h"

namespace sqlite3vb {

namespace {

// Gives back the room of `block` (of `capacity` bytes) beyond `total`; a
// failed shrink keeps the larger block, which serves as well.
unsigned char* Shrink(unsigned char* block, size_t capacity, size_t total) {
  if (total == capacity) return block;
  void* shrunk = PlatformRealloc(block, total);
  return static_cast<unsigned char*>(shrunk != nullptr ? shrunk : block);
}

// `*data` (of `*capacity` bytes, possibly null) with room for `total`
// bytes, exactly: false when memory runs out (the buffer is then unchanged).
bool Reserve(unsigned char*& data, size_t& capacity, size_t total) {
  if (total <= capacity) return true;
  void* grown =
      data == nullptr ? PlatformAlloc(total) : PlatformRealloc(data, total);
  if (grown == nullptr) return false;
  data = static_cast<unsigned char*>(grown);
  capacity = total;
  return true;
}

}  // namespace

bool TableBuilder::ReserveFinish() {
  const size_t total = kHeader + cells_ * sizeof(sqlite3vb_cell) + bytes_size_;
  if (KeepsPayload()) return Reserve(bytes_, bytes_capacity_, total);
  return Reserve(block_, block_capacity_, total);
}

unsigned char* TableBuilder::FinishInPayload(size_t cells_bytes, size_t total) {
  if (!Reserve(bytes_, bytes_capacity_, total)) return nullptr;
  // The payload moves up within its own buffer, the cells come in front.
  memmove(bytes_ + cells_bytes, bytes_, bytes_size_);
  if (cells_ != 0) {
    memcpy(bytes_ + kHeader, block_ + kHeader, cells_ * sizeof(sqlite3vb_cell));
  }
  unsigned char* block = Shrink(bytes_, bytes_capacity_, total);
  bytes_ = nullptr;
  bytes_capacity_ = 0;
  if (block_ != nullptr) PlatformFree(block_);
  block_ = nullptr;
  block_capacity_ = 0;
  return block;
}

unsigned char* TableBuilder::FinishInCells(size_t cells_bytes, size_t total) {
  if (!Reserve(block_, block_capacity_, total)) return nullptr;
  if (bytes_size_ != 0) memcpy(block_ + cells_bytes, bytes_, bytes_size_);
  unsigned char* block = Shrink(block_, block_capacity_, total);
  block_ = nullptr;
  block_capacity_ = 0;
  if (bytes_ != nullptr) PlatformFree(bytes_);
  bytes_ = nullptr;
  bytes_capacity_ = 0;
  return block;
}

sqlite3vb_table* TableBuilder::Finish(int32_t rows, int32_t columns) {
  const size_t cells_bytes = kHeader + cells_ * sizeof(sqlite3vb_cell);
  const size_t total = cells_bytes + bytes_size_;
  unsigned char* block = KeepsPayload() ? FinishInPayload(cells_bytes, total)
                                        : FinishInCells(cells_bytes, total);
  if (block == nullptr) {
    cells_ = 0;
    bytes_size_ = 0;
    return nullptr;
  }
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
