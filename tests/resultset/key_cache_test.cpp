// KeyCache on its own: keys found by the identity of their text, two ways a
// set with the oldest key evicted, nothing kept after Clear.
#include "quintera/resultset/key_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace quintera {
namespace {

// Texts of their own, grouped by the set each falls in. Every text made
// stays alive in `made`, so each new one has an address of its own.
std::map<size_t, std::vector<Variant>> KeysBySet(size_t per_set,
                                                 std::vector<Variant>& made) {
  std::map<size_t, std::vector<Variant>> sets;
  size_t full = 0;
  for (int i = 0; full < KeyCache::kSets && i < 10000; ++i) {
    made.push_back(
        Variant::String(u"column " + String(size_t(i % 50 + 1), u'x')));
    const Variant& key = made.back();
    std::vector<Variant>& set = sets[KeyCache::SetOf(key)];
    if (set.size() < per_set) {
      set.push_back(key);
      if (set.size() == per_set) ++full;
    }
  }
  EXPECT_EQ(full, KeyCache::kSets) << "every set reached";
  return sets;
}

Long Found(const KeyCache& cache, const Variant& key) {
  Long column = -1;
  return cache.Find(key, column) ? column : -1;
}

TEST(KeyCacheTest, FindsAKeyByItsTextNotByEqualText) {
  KeyCache cache;
  const Variant key = Variant::String(u"Name");
  EXPECT_EQ(Found(cache, key), -1);
  cache.Remember(key, 3);
  EXPECT_EQ(Found(cache, key), 3);
  const Variant copy = key;  // shares the text
  EXPECT_EQ(Found(cache, copy), 3);
  EXPECT_EQ(Found(cache, Variant::String(u"Name")), -1) << "another text";
  EXPECT_EQ(Found(cache, Variant::Long(3)), -1);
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

}  // namespace
}  // namespace quintera
