#include "quintera/resultset/column_index.h"

#include <bit>
#include <cstring>

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"

namespace quintera {

namespace {

constexpr size_t kHeadUnits = 8;
constexpr uint64_t kLanes = 0x0001000100010001ull;  // one per 16-bit lane
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

// UpperCaseChar with the ASCII case inline: names are nearly always ASCII.
inline char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  return UpperCaseChar(c);
}

// Upper-cases four ASCII units at once. REQUIRES: every lane below 0x80, so
// the additions below never carry into the next lane. Bit 7 of a lane ends
// up set in `ge_a` when the unit is 'a' or above, in `gt_z` when it is above
// 'z'.
inline uint64_t UpperAsciiWord(uint64_t w) {
  const uint64_t ge_a = w + kLanes * (0x80 - u'a');
  const uint64_t gt_z = w + kLanes * (0x80 - u'z' - 1);
  const uint64_t lower = ge_a & ~gt_z & (kLanes * 0x80);
  return w - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

template <class Word>
inline Word Load(const char16_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t Mix(uint64_t h, uint64_t word) { return (h ^ word) * kMul; }

inline size_t Finish(uint64_t h) { return static_cast<size_t>(h ^ (h >> 32)); }

}  // namespace

// The general fingerprint: units upper-cased one by one, packed four to a
// word (unit i in bits 16*(i%4) of word i/4), and the hash mixes the length
// and every word, at least the two head words.
ColumnIndex::Fingerprint ColumnIndex::FingerprintOf(StringView name) {
  Fingerprint f{0, {0, 0}};
  uint64_t h = name.size();
  uint64_t word = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    word |= uint64_t(Upper(name[i])) << (16 * (i % 4));
    if (i % 4 == 3) {
      if (i < kHeadUnits) f.head[i / 4] = word;
      h = Mix(h, word);
      word = 0;
    }
  }
  const size_t n = name.size();
  if (n % 4 != 0) {
    if (n < kHeadUnits) f.head[n / 4] = word;
    h = Mix(h, word);
  }
  // Heads shorter than two words are mixed as zero words.
  for (size_t words = (n + 3) / 4; words < 2; ++words) h = Mix(h, 0);
  f.hash = Finish(h);
  return f;
}

// Loads the units straight into the two head words, in the little-endian
// layout that FingerprintOf builds arithmetically. The loads overlap rather
// than assemble the words in memory piece by piece, which would stall the
// wide reads that follow.
[[gnu::always_inline]] inline bool ColumnIndex::ShortAsciiFingerprint(
    StringView name, Fingerprint* f) {
  if constexpr (std::endian::native != std::endian::little) return false;
  const size_t n = name.size();
  if (n > kHeadUnits) return false;
  const char16_t* p = name.data();
  uint64_t w0 = 0, w1 = 0;
  if (n >= 4) {
    w0 = Load<uint64_t>(p);
    // Units n-4..n-1, shifted down so that unit 4 lands in lane 0.
    if (n > 4) w1 = Load<uint64_t>(p + n - 4) >> (16 * (8 - n));
  } else if (n >= 2) {
    w0 = Load<uint32_t>(p);
    if (n == 3) w0 |= uint64_t(p[2]) << 32;
  } else if (n == 1) {
    w0 = p[0];
  }
  if (((w0 | w1) & (kLanes * 0xFF80)) != 0) return false;
  f->head[0] = UpperAsciiWord(w0);
  f->head[1] = UpperAsciiWord(w1);
  f->hash = Finish(Mix(Mix(n, f->head[0]), f->head[1]));
  return true;
}

[[gnu::always_inline]] inline size_t ColumnIndex::Find(
    StringView name, const Fingerprint& print) const noexcept {
  const size_t mask = slots_.size() - 1;
  for (size_t i = print.hash & mask;; i = (i + 1) & mask) {
    const int32_t slot = slots_[i];
    if (slot == kFree) return i;
    const Entry& e = entries_[size_t(slot)];
    if (e.print.hash != print.hash || e.key.size() != name.size() ||
        e.print.head[0] != print.head[0] || e.print.head[1] != print.head[1]) {
      continue;
    }
    // The heads match, so only units beyond them remain to compare.
    bool same = true;
    for (size_t k = kHeadUnits; k < name.size() && same; ++k) {
      same = Upper(name[k]) == e.key[k];
    }
    if (same) return i;
  }
}

void ColumnIndex::Grow() {
  std::vector<int32_t> bigger(slots_.empty() ? 8 : slots_.size() * 2, kFree);
  slots_.swap(bigger);
  const size_t mask = slots_.size() - 1;
  for (size_t n = 0; n < entries_.size(); ++n) {
    size_t i = entries_[n].print.hash & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = static_cast<int32_t>(n);
  }
}

void ColumnIndex::Add(StringView name, Long item) {
  const Fingerprint print = FingerprintOf(name);
  if (!slots_.empty() && slots_[Find(name, print)] != kFree) {
    RaisePlatformError(PlatformError::kDuplicateKey);
  }
  // Everything that allocates runs before the index changes, so a failed
  // allocation leaves it as it was.
  Entry entry{UpperCase(name), print, item};
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(entries_.empty() ? 8 : entries_.size() * 2);
  }
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  // The key is absent, so its place is the first free slot of its run.
  const size_t mask = slots_.size() - 1;
  size_t i = print.hash & mask;
  while (slots_[i] != kFree) i = (i + 1) & mask;
  slots_[i] = static_cast<int32_t>(entries_.size());
  entries_.push_back(std::move(entry));
}

Long ColumnIndex::Item(StringView name) const {
  if (!slots_.empty()) {
    Fingerprint print;
    if (!ShortAsciiFingerprint(name, &print)) print = FingerprintOf(name);
    const int32_t slot = slots_[Find(name, print)];
    if (slot != kFree) return entries_[size_t(slot)].item;
  }
  RaisePlatformError(PlatformError::kInvalidProcedureCall);
}

}  // namespace quintera
