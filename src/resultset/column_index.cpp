#include "resultset/column_index.h"

#include "common/platform_errors.h"
#include "common/text.h"

namespace quintera {

namespace {

// UpperCaseChar with the ASCII case inline: names are nearly always ASCII.
inline char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  return UpperCaseChar(c);
}

// FNV-1a over the code units. Both overloads of KeyHash must agree on an
// upper-cased text, so they share this step.
constexpr size_t kFnvOffset = 14695981039346656037ull;
constexpr size_t kFnvPrime = 1099511628211ull;
inline size_t Mix(size_t h, char16_t c) {
  return (h ^ static_cast<size_t>(c)) * kFnvPrime;
}

}  // namespace

size_t ColumnIndex::KeyHash::operator()(StringView key) const noexcept {
  size_t h = kFnvOffset;
  for (char16_t c : key) h = Mix(h, c);
  return h;
}

size_t ColumnIndex::KeyHash::operator()(Probe probe) const noexcept {
  size_t h = kFnvOffset;
  for (char16_t c : probe.name) h = Mix(h, Upper(c));
  return h;
}

bool ColumnIndex::KeyEqual::operator()(Probe probe,
                                       StringView key) const noexcept {
  if (probe.name.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (Upper(probe.name[i]) != key[i]) return false;
  }
  return true;
}

void ColumnIndex::Add(StringView name, Long item) {
  if (!entries_.try_emplace(UpperCase(name), item).second) {
    RaisePlatformError(PlatformError::kDuplicateKey);
  }
}

Long ColumnIndex::Item(StringView name) const {
  auto it = entries_.find(Probe{name});
  if (it == entries_.end()) {
    RaisePlatformError(PlatformError::kInvalidProcedureCall);
  }
  return it->second;
}

}  // namespace quintera
