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
#include <unordered_map>

#include "common/types.h"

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
  // Hash and equality over stored keys (already upper-cased) and probes
  // (upper-cased on the fly), so a probe finds the key of its upper-cased
  // form without building it.
  struct Probe {
    StringView name;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(StringView key) const noexcept;
    size_t operator()(Probe probe) const noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(StringView a, StringView b) const noexcept {
      return a == b;
    }
    bool operator()(Probe probe, StringView key) const noexcept;
    bool operator()(StringView key, Probe probe) const noexcept {
      return (*this)(probe, key);
    }
  };

  std::unordered_map<String, Long, KeyHash, KeyEqual> entries_;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_COLUMN_INDEX_H_
