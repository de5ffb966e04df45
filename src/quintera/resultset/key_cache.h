// KeyCache: the String keys a resultset already resolved by name, with the
// column each names, found again by the key's 16 bytes: a short String
// (held in the variant) by its text, so a key made afresh for every read
// is found; a long one by the address of its shared text.
//
// A kept long key shares its text with the caller's Variant (no copy), so
// the address cannot come to stand for another text while the key is kept.
// Sixteen entries in eight sets of two ways: the bytes are mixed before
// they pick a set, so keys allocated side by side spread over the sets, and
// two keys that meet in one set both stay known. The owner clears the cache
// whenever the names its columns answer to change. Gain: W1 (100k rows,
// every cell read by name) 2,041 instructions a row with it, 3,271 without
// (bash scripts/bench.sh --reps 1 --sizes 100000 --only w1 --no-python).
// Finding a short key by its text: W1 with a new key Variant per read 2,325
// instructions a row instead of 3,695; keys made once 2,085 instead of
// 2,054, the second word of the compare (bash scripts/bench.sh --only w1
// --sizes 100000 --reps 3 --no-python --no-late).
#ifndef QUINTERA_RESULTSET_KEY_CACHE_H_
#define QUINTERA_RESULTSET_KEY_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    const Words sought = WordsOf(key);
    const size_t first = FirstWay(sought);
    for (size_t way = first; way < first + kWays; ++way) {
      // A String's bytes are the same exactly when both are the same short
      // text or share one long text; a forgotten entry is Empty, and no
      // String's bytes. The payload first: it differs more often.
      const Words known = WordsOf(keys_[way]);
      if (known.tail == sought.tail && known.head == sought.head) {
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
    const size_t first = FirstWay(WordsOf(key));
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
  static size_t SetOf(const Variant& key) { return SetOf(WordsOf(key)); }

 private:
  // A variant's 16 bytes as two words: the kind and the bytes beside it,
  // then the payload.
  struct Words {
    uint64_t head;
    uint64_t tail;
  };
  static_assert(sizeof(Words) == sizeof(Variant));
  static Words WordsOf(const Variant& key) noexcept {
    Words words;
    std::memcpy(&words, reinterpret_cast<const unsigned char*>(&key),
                sizeof words);
    return words;
  }
  static size_t SetOf(const Words& key) {
    // Fibonacci mixing: the top three bits of the product depend on every
    // bit of both words, so nearby addresses, and short texts that differ
    // in any unit, land in different sets.
    return size_t(((key.head ^ key.tail) * 0x9E3779B97F4A7C15ull) >> 61);
  }
  static size_t FirstWay(const Words& key) { return SetOf(key) * kWays; }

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
