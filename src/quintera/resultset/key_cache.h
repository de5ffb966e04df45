// KeyCache: the String keys a resultset already resolved by name, with the
// column each names, found again by the key's 16 bytes: a short String
// (held in the variant) by its text, so a key made afresh for every read
// is found; a long one by the address of its shared text.
//
// A kept long key shares its text with the caller's Variant (no copy), so
// the address cannot come to stand for another text while the key is kept.
// Sets of two ways, eight of them held inline and more for a wide table
// (Fit): the bytes are mixed before they pick a set, so keys allocated side
// by side spread over the sets, and two keys that meet in one set both stay
// known. The owner clears the cache whenever the names its columns answer
// to change, and fits it to the number of columns. Gain: W1 (100k rows,
// every cell read by name) 2,041 instructions a row with it, 3,271 without
// (bash scripts/bench.sh --reps 1 --sizes 100000 --only w1 --no-python).
// Finding a short key by its text: W1 with a new key Variant per read 2,325
// instructions a row instead of 3,695; keys made once 2,085 instead of
// 2,054, the second word of the compare (bash scripts/bench.sh --only w1
// --sizes 100000 --reps 3 --no-python --no-late).
#ifndef QUINTERA_RESULTSET_KEY_CACHE_H_
#define QUINTERA_RESULTSET_KEY_CACHE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera {

class KeyCache {
 public:
  static constexpr size_t kWays = 2;
  // The sets of a new cache, and the fewest Fit leaves.
  static constexpr size_t kMinSets = 8;
  // The most sets Fit makes (98 KiB of entries): a table with more columns
  // than a quarter of the entries resolves the rest by name.
  static constexpr size_t kMaxSets = 2048;

  KeyCache() = default;
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // The column remembered for `key` (a String), or false.
  bool Find(const Variant& key, Long& column) const {
    const Words sought = WordsOf(key);
    const Slot* first = slots_ + FirstWay(sought);
    for (const Slot* way = first; way < first + kWays; ++way) {
      // A String's bytes are the same exactly when both are the same short
      // text or share one long text; a forgotten entry is Empty, and no
      // String's bytes. The payload first: it differs more often.
      const Words known = WordsOf(way->key);
      if (known.tail == sought.tail && known.head == sought.head) {
        column = way->column;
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
    Slot* first = slots_ + FirstWay(WordsOf(key));
    first[1] = std::move(first[0]);
    first[0].key = key;  // shares the text
    first[0].column = column;
  }

  // Forgets every key, and how often keys came back.
  void Clear() noexcept {
    for (size_t i = 0; i < sets_ * kWays; ++i) slots_[i].key.Clear();
    score_ = StartScore();
  }

  // Sizes the cache for a table of `columns` names: at least two sets per
  // name (kMinSets to kMaxSets, a power of two), so that the keys of every
  // column fit with few of them meeting three to a set, where two keys read
  // in turn with a third would evict each other on every row. Forgets
  // every key when the size changes; keeps the size when there is no
  // memory for the new one (speed only). The first keys of a fresh size
  // are all remembered, however many columns there are.
  // Gain: W5 (100k rows read by name) at 200 columns 575 instructions a
  // cell instead of 772, at 50 columns 563 instead of 744, 4 columns
  // unchanged (649); W1 and W3 unchanged: bash scripts/bench.sh --only
  // w1,w3,w5 --sizes 100000 --reps 1 --no-python --no-late
  void Fit(size_t columns) noexcept {
    size_t sets = kMinSets;
    while (sets < kMaxSets && sets < 2 * columns) sets *= 2;
    if (sets == sets_) return;
    Slot* slots = slots_;
    std::unique_ptr<Slot[]> wide;
    if (sets > kMinSets) {
      wide.reset(new (std::nothrow) Slot[sets * kWays]);
      if (!wide) return;
      slots = wide.get();
    } else {
      slots = small_;
    }
    Clear();
    wide_ = std::move(wide);
    slots_ = slots;
    sets_ = sets;
    shift_ = 64 - unsigned(std::countr_zero(sets));
    score_ = StartScore();
  }

  // The number of sets, and the set `key` falls in, 0..Sets()-1.
  size_t Sets() const noexcept { return sets_; }
  size_t SetOf(const Variant& key) const { return SetOf(WordsOf(key)); }

 private:
  struct Slot {
    Variant key;
    Long column = 0;
  };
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
  size_t SetOf(const Words& key) const {
    // Fibonacci mixing: the top bits of the product depend on every bit of
    // both words, so nearby addresses, and short texts that differ in any
    // unit, land in different sets.
    const uint64_t bytes = key.head ^ key.tail;
    return size_t(((bytes ^ (bytes >> 29)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  size_t FirstWay(const Words& key) const { return SetOf(key) * kWays; }

  // The score starts high enough that the first keys are all remembered:
  // twice the entries, so a wide table's first row fills the cache.
  int32_t StartScore() const noexcept { return 2 * int32_t(sets_ * kWays); }
  static constexpr int32_t kScoreMax = 64;
  static constexpr int32_t kScoreMin = -64;
  static constexpr int32_t kHitScore = 4;
  static constexpr uint32_t kRetryEvery = 64;

  // The entries: small_ until Fit makes more sets, then wide_.
  Slot small_[kMinSets * kWays];
  std::unique_ptr<Slot[]> wide_;
  Slot* slots_ = small_;
  size_t sets_ = kMinSets;
  unsigned shift_ = 61;  // 64 - log2(sets_)
  // Kept by the const look-ups, which are what the score counts.
  mutable int32_t score_ = 2 * int32_t(kMinSets * kWays);
  mutable uint32_t retries_ = 0;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_KEY_CACHE_H_
