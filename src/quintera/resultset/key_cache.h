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
        if (score_ < kScoreMax) score_ += kHitScore;
        return true;
      }
    }
    return false;
  }

  // Whether a key Find just missed is worth remembering. Keys found again
  // raise the score, misses lower it; below zero (a new key Variant made
  // for every read, or more keys in turn than the cache holds) a missed key
  // is remembered only one time in kRetryEvery, so the cache stops evicting
  // and releasing keys that will not come back, and learns again once keys
  // do come back. Speed only: a key not remembered is looked up by name.
  // Gain: W1 with a new key Variant per read 3,697 instructions a row
  // instead of 4,362, W5 at 200 columns 758 a cell instead of 938, keys
  // made once unchanged (2,056 against 2,052): bash scripts/bench.sh
  // --only w1,w5 --sizes 100000 --reps 1 --no-python --no-late
  // --instructions-max 5000000
  bool Admit() const {
    if (score_ > kScoreMin) --score_;
    if (score_ >= 0) return true;
    return (++retries_ % kRetryEvery) == 0;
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

  // Forgets every key, and how often keys came back.
  void Clear() noexcept {
    for (Variant& key : keys_) key.Clear();
    score_ = kScoreStart;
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

  // The score starts high enough that the first keys are all remembered.
  static constexpr int32_t kScoreStart = 2 * int32_t(kEntries);
  static constexpr int32_t kScoreMax = 64;
  static constexpr int32_t kScoreMin = -64;
  static constexpr int32_t kHitScore = 4;
  static constexpr uint32_t kRetryEvery = 64;

  Variant keys_[kEntries];
  Long columns_[kEntries] = {};
  // Kept by the const look-ups, which are what the score counts.
  mutable int32_t score_ = kScoreStart;
  mutable uint32_t retries_ = 0;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_KEY_CACHE_H_
