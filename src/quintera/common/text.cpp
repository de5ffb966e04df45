/*
 * Converts text between UTF-8 and UTF-16, checks UTF-8, and upper-cases or trims UTF-16 text. One
 * decoder, DecodeUtf8, feeds the String conversion, the buffer conversion and the length count
 * through a callback, so the count matches what is written. AsciiPrefix lets the check, the count
 * and the buffer conversion pass over leading ASCII before any decoding starts. The functions keep
 * no state between calls.
 */
#include "quintera/common/text.h"

#include <cstdint>
#include <cstring>

#include "quintera/common/utf16_buffer.h"

namespace quintera {

namespace {

// Fits in one UTF-16 unit, so the casts to char16_t in DecodeUtf8 lose nothing.
constexpr char32_t kReplacement = 0xFFFD;

// Doesn't check `cp`: the caller must pass neither a surrogate nor a value above U+10FFFF. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(StringView text) {
  std::string out;
  // A lower bound: a unit gives at least one byte, and non-ASCII text may still make the string
  // grow.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) +
                    (char32_t(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      // Steps over the low half, which would otherwise be read again as a lone surrogate.
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

namespace {

// Decodes the UTF-8 `text`, calling `unit` with each UTF-16 code unit in
// turn: each malformed or truncated sequence becomes one U+FFFD.
template <class Unit>
inline void DecodeUtf8(std::string_view text, Unit&& unit) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      unit(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    // The smallest code point that needs `len` bytes; a lower result is an overlong form, as E0 80
    // 80 is.
    char32_t min;
    // C0 and C1 could only start overlong forms, so they fall to the last branch with stray
    // continuation bytes and F5 to FF.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      unit(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    size_t k = 1;
    // Stops at the first byte that is no continuation, leaving it to be decoded afresh: E2 82 41
    // gives one U+FFFD, then 'A'.
    for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) {
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (k < len || cp < min || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      // A malformed sequence: one replacement for the lead byte and the
      // continuation bytes read with it.
      unit(static_cast<char16_t>(kReplacement));
      // `k` is at least 1, so the loop moves on even when nothing follows the lead byte.
      i += k;
      continue;
    }
    if (cp < 0x10000) {
      unit(static_cast<char16_t>(cp));
    } else {
      // For 0x1F600 this leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    i += len;
  }
}

}  // namespace

String Utf8ToUtf16(std::string_view text) {
  String out;
  // An upper bound, since no byte yields more than one unit: four bytes make at most a pair.
  out.reserve(text.size());
  DecodeUtf8(text, [&](char16_t u) { out += u; });
  return out;
}

namespace {

// The length of the ASCII text `s[0..n)` begins with, counted in whole
// blocks of eight bytes (so at most n), then byte by byte.
size_t AsciiPrefix(const unsigned char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t block;
    // Copied because `s + i` need not be aligned for a uint64_t.
    std::memcpy(&block, s + i, sizeof block);
    // A set top bit marks a non-ASCII byte somewhere in the block; `i` stays at the block's start
    // and the byte loop finds the exact place.
    if ((block & 0x8080808080808080u) != 0) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // ASCII, the usual text, is settled without decoding.
  size_t i = AsciiPrefix(s, n);
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range carries the rules against overlong forms,
    // surrogates and code points beyond U+10FFFF.
    size_t len;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length test comes first, so the second byte is read only when it exists.
    if (n - i < len || s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

size_t Utf16Length(std::string_view text) {
  const size_t ascii = AsciiPrefix(
      reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (ascii == text.size()) return ascii;
  size_t units = ascii;
  // Cutting here can't split a sequence, as the bytes before are all ASCII.
  DecodeUtf8(text.substr(ascii), [&](char16_t) { ++units; });
  return units;
}

size_t Utf8ToUtf16(std::string_view text, char16_t* out) {
  const size_t ascii = AsciiPrefix(
      reinterpret_cast<const unsigned char*>(text.data()), text.size());
  for (size_t i = 0; i < ascii; ++i) {
    out[i] = static_cast<unsigned char>(text[i]);
  }
  char16_t* to = out + ascii;
  if (ascii != text.size()) {
    DecodeUtf8(text.substr(ascii), [&](char16_t u) { *to++ = u; });
  }
  // Counts only the units written; no terminating zero is added.
  return size_t(to - out);
}

char16_t UpperCaseChar(char16_t c) {
  if (c < 0x80) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  }
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower; the ranges 0x139-0x148 and
    // 0x179-0x17E pair odd/even instead.
    bool odd_lower = (c < 0x138 || (c >= 0x14A && c <= 0x177)) && c != 0x131;
    // Here the even unit is the lower-case one: 0x13A becomes 0x139, while 0x101 above becomes
    // 0x100.
    bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_lower && (c & 1)) return char16_t(c - 1);
    if (even_lower && !(c & 1)) return char16_t(c - 1);
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    return c;
  }
  // Final sigma is left out because 0x3C2 - 0x20 is no letter; it shares the capital 0x3A3 with
  // 0x3C3.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return char16_t(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return char16_t(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

String UpperCase(StringView text) {
  String out(text);
  for (char16_t& c : out) c = UpperCaseChar(c);
  return out;
}

// The result views the caller's text, so it lives no longer than that text does.
StringView TrimSpaces(StringView text) {
  size_t begin = text.find_first_not_of(u' ');
  // Empty or all-space text ends here; substr would throw on npos.
  if (begin == StringView::npos) return {};
  size_t end = text.find_last_not_of(u' ');
  return text.substr(begin, end - begin + 1);
}

}  // namespace quintera
