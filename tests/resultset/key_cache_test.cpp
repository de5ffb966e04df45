// KeyCache on its own: short keys found by their text, long ones by the
// identity of their text, two ways a set with the oldest key evicted,
// nothing kept after Clear, sized to the columns by Fit.
#include "quintera/resultset/key_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quintera {
namespace {

// Texts of their own, grouped by the set each falls in. Every text made
// stays alive in `made`, so each new one has an address of its own.
std::map<size_t, std::vector<Variant>> KeysBySet(size_t per_set,
                                                 std::vector<Variant>& made) {
  const KeyCache sizing;
  std::map<size_t, std::vector<Variant>> sets;
  size_t full = 0;
  for (int i = 0; full < sizing.Sets() && i < 10000; ++i) {
    made.push_back(
        Variant::String(u"column " + String(size_t(i % 50 + 1), u'x')));
    const Variant& key = made.back();
    std::vector<Variant>& set = sets[sizing.SetOf(key)];
    if (set.size() < per_set) {
      set.push_back(key);
      if (set.size() == per_set) ++full;
    }
  }
  EXPECT_EQ(full, sizing.Sets()) << "every set reached";
  return sets;
}

Long Found(const KeyCache& cache, const Variant& key) {
  Long column = -1;
  return cache.Find(key, column) ? column : -1;
}

TEST(KeyCacheTest, FindsALongKeyByItsTextNotByEqualText) {
  KeyCache cache;
  const Variant key = Variant::String(u"Name of a column");
  ASSERT_FALSE(key.IsShortString());
  EXPECT_EQ(Found(cache, key), -1);
  cache.Remember(key, 3);
  EXPECT_EQ(Found(cache, key), 3);
  const Variant copy = key;  // shares the text
  EXPECT_EQ(Found(cache, copy), 3);
  EXPECT_EQ(Found(cache, Variant::String(u"Name of a column")), -1)
      << "another text";
  EXPECT_EQ(Found(cache, Variant::Long(3)), -1);
}

// A short key made afresh, by any factory, is found by its text; a key
// that differs in any unit, the length or a NUL is not, whichever part of
// the variant the difference sits in.
TEST(KeyCacheTest, FindsAFreshShortKeyByItsTextAndNoOtherText) {
  using namespace std::string_literals;
  const std::u16string kKeys[] = {
      u""s,      u"\0"s,      u"a"s,      u"a\0"s,     u"id"s,    u"ID"s,
      u"qty"s,   u"name"s,    u"namf"s,   u"price"s,   u"prica"s, u"xrice"s,
      u"pxice"s, u"price\0"s, u"prices"s, u"\u00e9d"s,
  };
  for (const auto& remembered : kKeys) {
    KeyCache cache;
    cache.Remember(Variant::String(remembered), 7);
    for (const auto& sought : kKeys) {
      const Variant key = Variant::String(sought);
      const bool same =
          sought == remembered && sought.size() <= Variant::kShortStringUnits;
      EXPECT_EQ(Found(cache, key), same ? 7 : -1)
          << "remembered " << remembered.size() << " units, sought "
          << sought.size();
    }
  }
  // Through the byte factories, and after the variant held a Decimal (whose
  // parts sit where a short text's units do).
  KeyCache cache;
  cache.Remember(Variant::String(u"price"), 2);
  EXPECT_EQ(Found(cache, Variant::Latin1String("price")), 2);
  EXPECT_EQ(Found(cache, Variant::AsciiString("price")), 2);
  Variant reused = Variant::Decimal(Decimal{1, 0xFFFFFFFF, 28, true});
  reused = Variant::String(u"price");
  EXPECT_EQ(Found(cache, reused), 2);
  reused = Variant::Decimal(Decimal{1, 0xFFFFFFFF, 28, true});
  reused = Variant::Latin1String("price");
  EXPECT_EQ(Found(cache, reused), 2);
}

TEST(KeyCacheTest, EachSetKeepsItsTwoNewestKeys) {
  std::vector<Variant> made;
  auto sets = KeysBySet(3, made);
  KeyCache cache;
  for (auto& [set, keys] : sets) {
    SCOPED_TRACE(set);
    cache.Remember(keys[0], 10);
    cache.Remember(keys[1], 11);
    // Two keys used in turn: neither evicts the other.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Found(cache, keys[0]), 10);
      EXPECT_EQ(Found(cache, keys[1]), 11);
    }
    // A third key evicts the older of the two.
    cache.Remember(keys[2], 12);
    EXPECT_EQ(Found(cache, keys[2]), 12);
    EXPECT_EQ(Found(cache, keys[1]), 11);
    EXPECT_EQ(Found(cache, keys[0]), -1);
  }
  // Sixteen keys, two a set, all known at once.
  for (auto& [set, keys] : sets) {
    EXPECT_EQ(Found(cache, keys[1]), 11);
    EXPECT_EQ(Found(cache, keys[2]), 12);
  }
}

TEST(KeyCacheTest, ClearForgetsEveryKey) {
  std::vector<Variant> made;
  auto sets = KeysBySet(2, made);
  KeyCache cache;
  for (auto& [set, keys] : sets) {
    cache.Remember(keys[0], 1);
    cache.Remember(keys[1], 2);
  }
  cache.Clear();
  for (auto& [set, keys] : sets) {
    EXPECT_EQ(Found(cache, keys[0]), -1);
    EXPECT_EQ(Found(cache, keys[1]), -1);
  }
}

// The admission of missed keys, as a resultset drives it: miss, Admit,
// Remember when admitted. Keys that come back are all remembered; a stream
// of keys that never come back is soon remembered only now and then; and
// once keys come back again, or after Clear, every miss is remembered again.
TEST(KeyCacheTest, MissedKeysAreRememberedWhileKeysComeBack) {
  KeyCache cache;
  std::vector<Variant> kept;
  auto read = [&](const Variant& key) {
    if (Found(cache, key) >= 0) return false;
    const bool admitted = cache.Admit();
    if (admitted) cache.Remember(key, 1);
    return admitted;
  };
  // Four keys made once, each in a set of its own, read in turn: each
  // missed once, remembered.
  std::vector<Variant> made;
  const auto sets = KeysBySet(2, made);
  for (const auto& [set, keys] : sets) {
    if (kept.size() < 4) kept.push_back(keys[0]);
  }
  for (int round = 0; round < 50; ++round) {
    for (const Variant& key : kept) {
      const bool missed = Found(cache, key) < 0;
      EXPECT_EQ(read(key), missed) << "round " << round;
      if (round > 0) {
        EXPECT_FALSE(missed) << "round " << round;
      }
    }
  }
  // A new key for every read: after a while only one miss in 64 is kept.
  int admitted = 0;
  for (int i = 0; i < 1280; ++i) {
    const bool kept_now = read(Variant::String(u"new key"));
    if (i >= 256) admitted += kept_now;
  }
  EXPECT_GE(admitted, 1) << "still tries now and then";
  EXPECT_LE(admitted, 1024 / 64 + 1);
  // Keys that come back again are learnt again.
  std::vector<Variant> again;
  for (const auto& [set, keys] : sets) {
    if (again.size() < 4) again.push_back(keys[1]);
  }
  int rounds_to_learn = 0;
  for (; rounds_to_learn < 200; ++rounds_to_learn) {
    bool all_found = true;
    for (const Variant& key : again) all_found &= Found(cache, key) >= 0;
    if (all_found) break;
    for (const Variant& key : again) read(key);
  }
  EXPECT_LT(rounds_to_learn, 200) << "learnt again";
  // Clear starts afresh: the next misses are remembered at once.
  cache.Clear();
  for (int i = 0; i < 1280; ++i) read(Variant::String(u"new key"));
  cache.Clear();
  for (const Variant& key : kept) EXPECT_TRUE(read(key));
}

// Fit: at least two sets per column, a power of two between the bounds.
TEST(KeyCacheTest, FitSizesTheSetsToTheColumns) {
  const struct {
    size_t columns;
    size_t sets;
  } kCases[] = {
      {0, KeyCache::kMinSets},
      {1, KeyCache::kMinSets},
      {4, KeyCache::kMinSets},
      {5, 16},
      {8, 16},
      {9, 32},
      {50, 128},
      {200, 512},
      {1024, KeyCache::kMaxSets},
      {100000, KeyCache::kMaxSets},
  };
  for (const auto& c : kCases) {
    KeyCache cache;
    cache.Fit(c.columns);
    EXPECT_EQ(cache.Sets(), c.sets) << c.columns << " columns";
  }
  // Back down to the inline sets too.
  KeyCache cache;
  cache.Fit(200);
  cache.Fit(3);
  EXPECT_EQ(cache.Sets(), KeyCache::kMinSets);
}

// Keys read as a resultset reads them: miss, Admit, Remember. The misses
// of `rounds` rounds over `keys` (a column number each) after the first.
int MissesAfterTheFirstRound(KeyCache& cache, const std::vector<Variant>& keys,
                             int rounds) {
  int misses = 0;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < keys.size(); ++i) {
      Long column = -1;
      if (cache.Find(keys[i], column)) {
        EXPECT_EQ(column, Long(i)) << "key " << i;
        continue;
      }
      if (round > 0) ++misses;
      if (cache.Admit()) cache.Remember(keys[i], Long(i));
    }
  }
  return misses;
}

// A wide table's keys, short and long, read in turn row after row: fitted
// to the columns, the cache keeps most of them; left at its inline
// size, it cannot.
TEST(KeyCacheTest, AFittedCacheKeepsTheKeysOfEveryColumn) {
  for (const size_t columns : {size_t(50), size_t(200)}) {
    for (const bool long_keys : {false, true}) {
      SCOPED_TRACE(testing::Message() << columns << " columns, "
                                      << (long_keys ? "long" : "short"));
      std::vector<Variant> keys;
      for (size_t i = 0; i < columns; ++i) {
        const std::string number = std::to_string(i);
        const std::u16string digits(number.begin(), number.end());
        keys.push_back(
            Variant::String((long_keys ? u"column " : u"c") + digits));
      }
      KeyCache fitted;
      fitted.Fit(columns);
      const int rounds = 20;
      const int reads = int(columns) * (rounds - 1);
      const int fitted_misses = MissesAfterTheFirstRound(fitted, keys, rounds);
      KeyCache inline_only;
      const int inline_misses =
          MissesAfterTheFirstRound(inline_only, keys, rounds);
      EXPECT_GT(inline_misses, reads / 2);
      if (long_keys) {
        // Sets picked by addresses, which differ from run to run: keys
        // that meet three to a set evict each other, so only a bound.
        EXPECT_LT(fitted_misses, inline_misses / 2);
      } else {
        // Short keys pick their sets by their text, the same every run;
        // the few that meet three to a set still evict each other.
        EXPECT_LE(fitted_misses, reads / 8)
            << "at most one read in eight misses";
      }
    }
  }
}

// A new size forgets what the old one knew (the sets of a key differ); the
// same size keeps it.
TEST(KeyCacheTest, FitForgetsKeysOnlyWhenTheSizeChanges) {
  const Variant key = Variant::String(u"Name of a column");
  KeyCache cache;
  cache.Remember(key, 4);
  cache.Fit(2);
  EXPECT_EQ(Found(cache, key), 4) << "same size";
  cache.Fit(60);
  EXPECT_EQ(Found(cache, key), -1);
  cache.Remember(key, 5);
  EXPECT_EQ(Found(cache, key), 5);
  cache.Fit(61);
  EXPECT_EQ(Found(cache, key), 5) << "same size";
  cache.Clear();
  EXPECT_EQ(Found(cache, key), -1);
  cache.Remember(key, 6);
  cache.Fit(1);
  EXPECT_EQ(Found(cache, key), -1);
}

}  // namespace
}  // namespace quintera
