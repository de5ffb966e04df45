// Guid: a 128-bit identity (class, interface, library) in the platform's
// layout, with the one parser and the one formatter of its text form.
#ifndef QUINTERA_COMMON_GUID_H_
#define QUINTERA_COMMON_GUID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quintera {

// Data1, Data2 and Data3 in host byte order, Data4 as written: the layout of
// the platform's GUID, so a Guid and a GUID convert by copying the bytes.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) {
      return false;
    }
    for (int i = 0; i < 8; ++i) {
      if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
  }
};

static_assert(sizeof(Guid) == 16);

namespace guid_detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// The value of the `digits` hex digits at `at`, or nothing.
constexpr std::optional<uint32_t> Hex(std::string_view s, size_t at,
                                      size_t digits) {
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexValue(s[at + i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + uint32_t(d);
  }
  return v;
}
}  // namespace guid_detail

// The identity in `text`, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with or
// without braces, hex digits in either letter case; nothing when `text` is
// not one. Usable in constant expressions.
constexpr std::optional<Guid> GuidFromText(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' ||
      text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  using guid_detail::Hex;
  auto d1 = Hex(text, 0, 8);
  auto d2 = Hex(text, 9, 4);
  auto d3 = Hex(text, 14, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  Guid g;
  g.data1 = *d1;
  g.data2 = uint16_t(*d2);
  g.data3 = uint16_t(*d3);
  for (size_t i = 0; i < 8; ++i) {
    // Data4: two bytes before the last dash, six after it.
    auto byte = Hex(text, i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2), 2);
    if (!byte) return std::nullopt;
    g.data4[i] = uint8_t(*byte);
  }
  return g;
}

// An identity written in the source, checked when the program is compiled.
// REQUIRES: `text` is an identity GuidFromText accepts.
consteval Guid GuidLiteral(std::string_view text) {
  std::optional<Guid> g = GuidFromText(text);
  if (!g) throw "malformed GUID text";  // a compile-time error
  return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string GuidText(const Guid& guid);

}  // namespace quintera

#endif  // QUINTERA_COMMON_GUID_H_
