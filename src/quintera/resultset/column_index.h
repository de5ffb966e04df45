// ColumnIndex: the keyed collection that maps a column's header name to its
// column number.
//
// The key of a name is "k" followed by the name upper-cased (UpperCase of
// common/text.h, unit by unit), so two names that differ only in letter case
// share a key. Every key starts with the same "k", so two keys are equal
// exactly when the upper-cased names are; the index therefore stores the
// upper-cased name alone and leaves the prefix implicit.
#ifndef QUINTERA_RESULTSET_COLUMN_INDEX_H_
#define QUINTERA_RESULTSET_COLUMN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quintera/common/types.h"

namespace quintera {

class ColumnIndex {
 public:
  ColumnIndex() = default;
  ColumnIndex(const ColumnIndex&) = delete;
  ColumnIndex& operator=(const ColumnIndex&) = delete;

  // Adds `item` under the key of `name`. A key that is already present is
  // refused with the platform's duplicate-key error (457), and the index is
  // left as it was.
  void Add(StringView name, Long item);

  // The item stored under the key of `name`. An absent key raises the
  // platform's invalid-procedure-call error (5). Upper-cases `name` while
  // hashing and comparing, so it allocates nothing and does one lookup.
  Long Item(StringView name) const;

  // The number of entries.
  Long Count() const { return static_cast<Long>(entries_.size()); }

 private:
  // Open addressing over a power-of-two slot table kept at most half full.
  // A name's fingerprint is its hash and its first eight code units
  // upper-cased and packed into two words, so a lookup of a short name
  // hashes once and compares two words per candidate, and a short ASCII
  // name is upper-cased a word at a time.
  struct Fingerprint {
    size_t hash;
    uint64_t head[2];  // units 0..7 upper-cased, zero-padded
  };
  struct Entry {
    String key;  // the name upper-cased
    Fingerprint print;
    Long item;
  };
  static constexpr int32_t kFree = -1;

  static Fingerprint FingerprintOf(StringView name);
  // The same fingerprint for a short ASCII name, a word at a time; false
  // for other names.
  static bool ShortAsciiFingerprint(StringView name, Fingerprint* print);

  // The slot holding the entry of `name` (fingerprint `print`), or the free
  // slot where its run ends. REQUIRES: slots_ is not empty.
  size_t Find(StringView name, const Fingerprint& print) const noexcept;
  void Grow();

  std::vector<Entry> entries_;  // in the order added
  std::vector<int32_t> slots_;  // kFree or an index into entries_
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_COLUMN_INDEX_H_
