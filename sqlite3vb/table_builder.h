// The table builder: a result table block (sqlite3vb.h) grown cell by cell
// while a statement steps, handed over whole.
#ifndef SQLITE3VB_TABLE_BUILDER_H_
#define SQLITE3VB_TABLE_BUILDER_H_

#include <stddef.h>
#include <stdint.h>

#include "library.h"

namespace sqlite3vb {

// Grows `data` (allocated by Realloc's family) to hold `needed` bytes,
// doubling; false when memory runs out (the buffer is then unchanged).
template <void* (*Realloc)(void*, size_t)>
bool Grow(unsigned char*& data, size_t& capacity, size_t needed) {
  if (needed <= capacity) return true;
  size_t target = capacity < 4096 ? 4096 : capacity;
  while (target < needed) {
    if (target > SIZE_MAX / 2) {
      target = needed;
      break;
    }
    target *= 2;
  }
  void* grown = Realloc(data, target);
  if (grown == nullptr) return false;
  data = static_cast<unsigned char*>(grown);
  capacity = target;
  return true;
}

// Builds a result table block. Cells grow in a block of the platform
// allocator (header room first); TEXT and BLOB payloads collect in a second
// one. Finish() makes the larger of the two the table, so the larger part
// is never copied and never alive twice: a table of few long texts keeps
// its payload buffer (the payload moved up in place, the cells copied in
// front of it), a table of many short cells keeps its cell block (the
// payload appended). Payload offsets are kept relative to the payload
// buffer until Finish() turns them into offsets from the block's start.
//
// Payload kept in place: 256 texts of 1 MiB peak at 1.02x the data instead
// of 2.01x, and load and read in 358 ms instead of 699 ms (no second buffer
// to fault in): bash scripts/bench.sh --only w4 --reps 5 --no-python
class TableBuilder {
 public:
  TableBuilder() = default;
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;
  ~TableBuilder() {
    // Usually both are gone (handed over, or never needed): no calls then.
    if (block_ != nullptr) PlatformFree(block_);
    if (bytes_ != nullptr) PlatformFree(bytes_);
  }

  // Room for `count` more cells at the end; null when memory runs out.
  sqlite3vb_cell* AppendCells(size_t count) {
    if (count > (SIZE_MAX - kHeader) / sizeof(sqlite3vb_cell) - cells_) {
      return nullptr;
    }
    const size_t needed = kHeader + (cells_ + count) * sizeof(sqlite3vb_cell);
    if (!Grow<PlatformRealloc>(block_, block_capacity_, needed)) return nullptr;
    sqlite3vb_cell* first = CellAt(cells_);
    cells_ += count;
    return first;
  }

  // Makes the buffer Finish() keeps large enough for the finished table as
  // it stands (the header, the cells so far and their payload bytes), so
  // that Finish() needs no allocation unless more is appended; false when
  // memory runs out.
  // Called before a statement is stepped, so a statement that takes effect
  // can always be reported.
  bool ReserveFinish();

  // The number of cells appended so far.
  size_t cell_count() const { return cells_; }

  // Drops the cells appended after the first `count` (a row left unfinished).
  // Their payload bytes stay behind unreferenced.
  void Truncate(size_t count) {
    if (count < cells_) cells_ = count;
  }

  // Stores `size` bytes (plus a terminating zero for TEXT) as the payload of
  // `cell`; false when memory runs out.
  bool SetPayload(sqlite3vb_cell* cell, int32_t type, const void* data,
                  size_t size) {
    const size_t extra = type == SQLITE3VB_CELL_TEXT ? 1 : 0;
    if (size > UINT32_MAX || size > SIZE_MAX - extra - bytes_size_) {
      return false;
    }
    if (!Grow<PlatformRealloc>(bytes_, bytes_capacity_,
                               bytes_size_ + size + extra)) {
      return false;
    }
    if (size != 0) memcpy(bytes_ + bytes_size_, data, size);
    if (extra != 0) bytes_[bytes_size_ + size] = 0;
    cell->type = type;
    cell->size = static_cast<uint32_t>(size);
    cell->u.offset = bytes_size_;
    bytes_size_ += size + extra;
    return true;
  }

  // Hands over the finished block (`rows` rows of `columns` cells each), or
  // null when memory runs out; the builder is empty afterwards either way.
  // Allocates nothing when the kept buffer already has room for the whole
  // table (see ReserveFinish); spare room is given back when the platform
  // can.
  sqlite3vb_table* Finish(int32_t rows, int32_t columns);

 private:
  static constexpr size_t kHeader = sizeof(sqlite3vb_table);

  // True when Finish() keeps the payload buffer (it holds more bytes than
  // the cells), false when it keeps the cell block.
  bool KeepsPayload() const {
    return bytes_size_ > cells_ * sizeof(sqlite3vb_cell);
  }

  // Finish()'s two roads: into the payload buffer or into the cell block;
  // null when memory runs out.
  unsigned char* FinishInPayload(size_t cells_bytes, size_t total);
  unsigned char* FinishInCells(size_t cells_bytes, size_t total);

  sqlite3vb_cell* CellAt(size_t index) {
    return reinterpret_cast<sqlite3vb_cell*>(block_ + kHeader) + index;
  }

  unsigned char* block_ = nullptr;
  size_t block_capacity_ = 0;
  size_t cells_ = 0;
  unsigned char* bytes_ = nullptr;
  size_t bytes_capacity_ = 0;
  size_t bytes_size_ = 0;
};

}  // namespace sqlite3vb

#endif  // SQLITE3VB_TABLE_BUILDER_H_
