// GetIDsOfNames and MemberIdOf (dispatcher.h): member names by a perfect
// hash built at compile time, parameter names by the type description.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "quintera/automation/dispatcher.h"

namespace quintera::automation {

namespace {

// Member names by a case-insensitive perfect hash, one table per interface
// of the library, built at compile time: GetIDsOfNames finds the one
// member a name can be with one multiplication over the name's length and
// four of its units, and compares the name with it, four units at a time.
// Gain: W1 late-names (100k rows, a GetIDsOfNames before each of five calls
// a row) 3,320 instructions a row with it, 3,941 with the linear search of
// FindMemberId (bash scripts/bench.sh --reps 1 --sizes 100000 --only w1).
constexpr size_t kNameBuckets = 64;  // a power of two, over twice the members
constexpr unsigned kNameBucketBits = 6;
static_assert(size_t(1) << kNameBucketBits == kNameBuckets);
// No member name is longer; a multiple of four (the comparison's step).
constexpr size_t kMaxNameLength = 32;

// The units of a name in one letter case for the hash: ASCII letters with
// the 0x20 bit set. Names equal but for the case of their letters hash
// alike (other units may share a value; the comparison tells them apart).
constexpr uint32_t HashUnit(uint32_t c) { return c | 0x20u; }

// What the hash reads of a name of n >= 1 units: its length, its first,
// middle, last and next-to-last units (names of one length that share the
// first three, as ColumnName and ColumnType do, differ in the fourth).
constexpr uint32_t NameKey(size_t n, uint32_t first, uint32_t middle,
                           uint32_t last, uint32_t before_last) {
  return uint32_t(n) ^ (HashUnit(first) << 6) ^ (HashUnit(middle) << 13) ^
         (HashUnit(last) << 20) ^ (HashUnit(before_last) << 25);
}

template <class Unit>
constexpr uint32_t NameKey(const Unit* name, size_t n) {
  return NameKey(n, uint32_t(name[0]), uint32_t(name[n / 2]),
                 uint32_t(name[n - 1]), uint32_t(name[n > 1 ? n - 2 : 0]));
}

constexpr size_t NameBucket(uint32_t key, uint32_t seed) {
  return size_t((key * seed) >> (32 - kNameBucketBits));
}

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// SameName for two member names, where the compiler can run it.
constexpr bool SameMemberName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// A member name as the comparison reads it: `lower` is the name with its
// ASCII letters in lower case and `mask` has 0x20 at each letter, so a unit
// u of the caller's name matches iff (u | mask) == lower: for a letter, its
// two cases and nothing else; for any other unit, itself. That is the
// letter-case rule of SameName.
struct FoldedName {
  // No caller's name has this length: the empty buckets' entry (0).
  size_t length = SIZE_MAX;
  MemberId id = kUnknownMemberId;  // the member's
  std::array<char16_t, kMaxNameLength> lower{};
  std::array<char16_t, kMaxNameLength> mask{};
};

constexpr size_t kMaxMembers = kNameBuckets / 2;

struct NameIndex {
  const InterfaceDesc* iface = nullptr;
  uint32_t seed = 0;  // the hash's multiplier, one without collisions
  // names[0] matches no name; the members from names[1] on.
  std::array<FoldedName, kMaxMembers + 1> names{};
  // The index in `names` of the one member whose name hashes here.
  std::array<uint8_t, kNameBuckets> bucket{};
};

// Four units of a name, the caller's or the table's, as one word.
inline uint64_t FourUnits(const char16_t* units) {
  uint64_t word;
  std::memcpy(&word, units, sizeof word);
  return word;
}

// Whether `name` (n units) is `folded`'s name, letter case ignored. A name
// of four units or more is compared four units at a time, the last four
// (which may overlap the four before them) ending it; a shorter one unit
// by unit.
inline bool SameFolded(const FoldedName& folded, const char16_t* name,
                       size_t n) {
  if (n != folded.length) return false;
  const char16_t* mask = folded.mask.data();
  const char16_t* lower = folded.lower.data();
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) {
      if (char16_t(name[i] | mask[i]) != lower[i]) return false;
    }
    return true;
  }
  for (size_t i = 0; i + 4 < n; i += 4) {
    if ((FourUnits(name + i) | FourUnits(mask + i)) != FourUnits(lower + i)) {
      return false;
    }
  }
  const size_t last = n - 4;
  return (FourUnits(name + last) | FourUnits(mask + last)) ==
         FourUnits(lower + last);
}

constexpr NameIndex BuildNameIndex(const InterfaceDesc& iface) {
  NameIndex index;
  index.iface = &iface;
  size_t count = 0;
  for (size_t m = 0; m < iface.members.size(); ++m) {
    const std::string_view name = iface.members[m].name;
    bool named_before = false;
    for (size_t k = 0; k < m; ++k) {
      if (SameMemberName(iface.members[k].name, name)) named_before = true;
    }
    if (named_before) continue;  // a property's write shares its read's ID
    if (name.empty() || name.size() > kMaxNameLength) {
      throw "a member name is empty or too long";
    }
    FoldedName& folded = index.names[++count];
    folded.length = name.size();
    folded.id = iface.members[m].id;
    for (size_t i = 0; i < name.size(); ++i) {
      const bool letter = IsAsciiLetter(name[i]);
      folded.lower[i] =
          char16_t(static_cast<unsigned char>(name[i]) | (letter ? 0x20u : 0u));
      folded.mask[i] = letter ? 0x20u : 0u;
    }
  }
  // The first multiplier (odd, from a fixed sequence) that gives each
  // member a bucket of its own.
  for (uint32_t k = 0; k < 100000; ++k) {
    const uint32_t seed = (k * 0x9E3779B9u + 0x85EBCA77u) | 1u;
    std::array<uint8_t, kNameBuckets> bucket{};
    bool collided = false;
    for (size_t i = 1; i <= count && !collided; ++i) {
      const FoldedName& f = index.names[i];
      const size_t b =
          NameBucket(NameKey(f.length, f.lower[0], f.lower[f.length / 2],
                             f.lower[f.length - 1],
                             f.lower[f.length > 1 ? f.length - 2 : 0]),
                     seed);
      if (bucket[b] != 0) collided = true;
      bucket[b] = uint8_t(i);
    }
    if (!collided) {
      index.seed = seed;
      index.bucket = bucket;
      return index;
    }
  }
  throw "no multiplier gives every member name a bucket of its own";
}

constexpr auto BuildNameIndexes() {
  std::array<NameIndex, kLibrary.classes.size()> indexes{};
  for (size_t c = 0; c < kLibrary.classes.size(); ++c) {
    const InterfaceDesc& iface = *kLibrary.classes[c].default_interface;
    if (iface.members.size() > kMaxMembers) throw "too many members";
    indexes[c] = BuildNameIndex(iface);
  }
  return indexes;
}

constexpr auto kNameIndexes = BuildNameIndexes();

// The ID of the member of `index` called `name` (n units), or
// kUnknownMemberId.
inline MemberId LookUpIn(const NameIndex& index, const char16_t* name,
                         size_t n) {
  if (n == 0) return kUnknownMemberId;
  const FoldedName& folded =
      index.names[index.bucket[NameBucket(NameKey(name, n), index.seed)]];
  return SameFolded(folded, name, n) ? folded.id : kUnknownMemberId;
}

// As FindMemberId, through the hashed table of `iface`, with
// kUnknownMemberId for a name that is not known.
inline MemberId LookUpMember(const InterfaceDesc& iface, StringView name) {
  for (const NameIndex& index : kNameIndexes) {
    if (index.iface == &iface) return LookUpIn(index, name.data(), name.size());
  }
  // An interface outside the library.
  return FindMemberId(iface, name).value_or(kUnknownMemberId);
}

// GetIDsOfNames for names that `name_at(i)` gives as StringViews.
template <class NameAt>
inline DispatchStatus IdsOfNames(const InterfaceDesc& iface, size_t count,
                                 NameAt name_at, std::span<MemberId> ids) {
  if (count == 0) return DispatchStatus::kOk;
  const MemberId member = LookUpMember(iface, name_at(0));
  ids[0] = member;
  bool all_known = member != kUnknownMemberId;
  if (count == 1) {  // the usual question: a member name alone
    return all_known ? DispatchStatus::kOk : DispatchStatus::kUnknownName;
  }
  for (size_t i = 1; i < count; ++i) {
    std::optional<int> position;
    if (member != kUnknownMemberId) {
      position = FindParameterPosition(iface, member, name_at(i));
    }
    ids[i] = position ? MemberId(*position) : kUnknownMemberId;
    all_known = all_known && position.has_value();
  }
  return all_known ? DispatchStatus::kOk : DispatchStatus::kUnknownName;
}

}  // namespace

DispatchStatus GetIDsOfNames(const InterfaceDesc& iface,
                             std::span<const StringView> names,
                             std::span<MemberId> ids) {
  return IdsOfNames(
      iface, names.size(), [&](size_t i) { return names[i]; }, ids);
}

DispatchStatus GetIDsOfNames(const InterfaceDesc& iface,
                             std::span<const char16_t* const> names,
                             std::span<MemberId> ids) {
  return IdsOfNames(
      iface, names.size(),
      [&](size_t i) { return names[i] ? StringView(names[i]) : StringView(); },
      ids);
}

MemberId MemberIdOf(const InterfaceDesc& iface, const char16_t* name) {
  for (const NameIndex& index : kNameIndexes) {
    if (index.iface != &iface) continue;
    if (!name) return kUnknownMemberId;
    size_t n = 0;
    while (name[n] != 0) ++n;
    return LookUpIn(index, name, n);
  }
  return LookUpMember(iface, name ? StringView(name) : StringView());
}
}  // namespace quintera::automation
