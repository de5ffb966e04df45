// KeyCache: the String keys a resultset already resolved by name, with the
// column each names, found again by the address of the key's text.
//
// A kept key shares its text with the caller's Variant (no copy), so the
// address cannot come to stand for another text while the key is kept.
// Sixteen entries in eight sets of two ways: the address is mixed before it
// picks a set, so keys allocated side by side spread over the sets, and two
// keys that meet in one set both stay known. The owner clears the cache
// whenever the names its columns answer to change. Gain: W1 (100k rows,
// every cell read by name) 2,041 instructions a row with it, 3,271 without
// (bash scripts/bench.sh --reps 1 --sizes 100000 --only w1 --no-python).
#ifndef QUINTERA_RESULTSET_KEY_CACHE_H_
#define QUINTERA_RESULTSET_KEY_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera {

class KeyCache {
 public:
  static constexpr size_t kWays = 2;
  static constexpr size_t kSets = 8;
  static constexpr size_t kEntries = kWays * kSets;

  // The column remembered for `key` (a String), or false.
  bool Find(const Variant& key, Long& column) const {
    const size_t first = FirstWay(key);
    for (size_t way = first; way < first + kWays; ++way) {
      const Variant& known = keys_[way];
      if (known.Type() == VarType::kString &&
          known.TextIdentity() == key.TextIdentity()) {
        column = columns_[way];
        return true;
      }
    }
    return false;
  }

  // Remembers that `key` (a String) names `column`. The newest key of a set
  // takes its first way and the one it displaces moves to the second, so of
  // two keys used in turn neither evicts the other. Allocates nothing.
  void Remember(const Variant& key, Long column) {
    const size_t first = FirstWay(key);
    keys_[first + 1] = std::move(keys_[first]);
    columns_[first + 1] = columns_[first];
    keys_[first] = key;  // shares the text
    columns_[first] = column;
  }

  // Forgets every key.
  void Clear() noexcept {
    for (Variant& key : keys_) key.Clear();
  }

  // The set `key` falls in, 0..kSets-1.
  static size_t SetOf(const Variant& key) {
    // Fibonacci mixing: the top three bits of the product depend on every
    // bit of the address, so nearby addresses land in different sets.
    const auto address = reinterpret_cast<uintptr_t>(key.TextIdentity());
    return size_t((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 61);
  }

 private:
  static size_t FirstWay(const Variant& key) { return SetOf(key) * kWays; }

  Variant keys_[kEntries];
  Long columns_[kEntries] = {};
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_KEY_CACHE_H_
