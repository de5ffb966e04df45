// CommandQueue: the texts addCommand queues for ExecuteAll, each copied
// once into the queue's own blocks and kept in the form the engine will be
// handed: a plain ASCII text (the usual case) in the engine's form,
// converted once, when queued; any other text as its UTF-16 units, converted
// when it runs. Internal: not an installed header.
//
// A queued text never moves: short texts share blocks of kBlockBytes bytes
// (a text longer than a quarter of a block gets one of its own), so queuing
// a text makes no allocation of its own in the usual case.
#ifndef QUINTERA_DATABASE_COMMAND_QUEUE_H_
#define QUINTERA_DATABASE_COMMAND_QUEUE_H_

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "quintera/common/types.h"
#include "quintera/engine/engine_table.h"

namespace quintera {

class sqlite;

class CommandQueue {
 public:
  static constexpr size_t kBlockBytes = 65536;

  // One queued text.
  class Entry {
   public:
    // True when the text holds nothing but U+0020 spaces (or nothing).
    bool Blank() const;
    // Hands the text to the engine's sqlite_getTable on `handle`, in the
    // form it was kept in: the engine's table, `error` as the engine left
    // it. Raises as sqlite_getTable does (an embedded NUL: 5).
    EngineTable Run(sqlite& engine, Long handle, String& error) const;

   private:
    friend class CommandQueue;
    Entry(const void* data, size_t units, bool plain)
        : data_(data), units_(units), plain_(plain) {}

    const void* data_;  // zero-terminated bytes (plain_) or UTF-16 units
    size_t units_;
    bool plain_;
  };

  // `limit`: the most entries the queue takes (the Long range; tests lower
  // it to reach the overflow without two billion texts).
  explicit CommandQueue(Long limit = std::numeric_limits<Long>::max())
      : limit_(static_cast<size_t>(limit)) {}
  // Moving keeps every entry where it is (the blocks move as pointers).
  CommandQueue(CommandQueue&&) = default;
  CommandQueue& operator=(CommandQueue&&) = default;

  // Queues a copy of `text` and returns its index, 0 for the first. A full
  // queue raises overflow (6); out of memory throws std::bad_alloc. Either
  // way the queue is left as it was.
  Long Append(StringView text);

  // The number of entries queued.
  Long Count() const { return static_cast<Long>(entries_.size()); }

  // Entry `k`, 0 <= k < Count().
  const Entry& operator[](Long k) const {
    return entries_[static_cast<size_t>(k)];
  }

 private:
  // Copies `text` into the blocks in the form it is kept in.
  Entry Store(StringView text);
  // Room for `bytes` bytes in a new block: the new last block (`shared`
  // true) unless the text is long enough for a block of its own.
  char* NewRoom(size_t bytes, bool& shared);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<Entry> entries_;  // entry k is command k
  char* block_next_ = nullptr;  // the unused bytes of the last shared block
  size_t block_free_ = 0;
  size_t limit_;
};

}  // namespace quintera

#endif  // QUINTERA_DATABASE_COMMAND_QUEUE_H_
