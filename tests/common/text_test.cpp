#include "quintera/common/text.h"

#include <gtest/gtest.h>

namespace quintera {
namespace {

struct Utf8Case {
  const char* name;
  String utf16;
  std::string utf8;
};

// UTF-16 -> UTF-8 -> UTF-16 for well-formed text.
const Utf8Case kRoundTrips[] = {
    {"empty", u"", ""},
    {"ascii", u"select 1", "select 1"},
    {"latin1", u"caf\u00e9", "caf\xc3\xa9"},
    {"cjk", u"\u6570\u636e", "\xe6\x95\xb0\xe6\x8d\xae"},
    {"emoji pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    {"nul inside", String(u"a\0b", 3), std::string("a\0b", 3)},
};

TEST(TextTest, RoundTripsWellFormedText) {
  for (const auto& c : kRoundTrips) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
  }
}

TEST(TextTest, LoneSurrogatesBecomeReplacementCharacters) {
  const struct {
    String in;
    std::string out;
  } cases[] = {
      {String(1, char16_t(0xD800)), "\xef\xbf\xbd"},
      {String(1, char16_t(0xDC00)) + u"x", "\xef\xbf\xbdx"},
      {u"a" + String(1, char16_t(0xD83D)), "a\xef\xbf\xbd"},
      {String(1, char16_t(0xDE00)) + String(1, char16_t(0xD83D)),
       "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string in;
    String out;
  } cases[] = {
      {"\xff", u"\uFFFD"},           {"a\xc3", u"a\uFFFD"},  // truncated
      {"\xc0\xaf", u"\uFFFD\uFFFD"},  // overlong lead refused byte by byte
      {"\xed\xa0\x80", u"\uFFFD"},    // encoded surrogate
      {"\xe6\x95x", u"\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(TextTest, UpperCaseMapsLettersAndKeepsTheRest) {
  const struct {
    String in, out;
  } cases[] = {
      {u"name_1", u"NAME_1"},
      {u"\u00e9t\u00e9 \u00ff", u"\u00c9T\u00c9 \u0178"},
      {u"\u0101\u0131\u013a\u017e", u"\u0100I\u0139\u017d"},
      {u"\u03b1\u03c2\u0436\u0451", u"\u0391\u03a3\u0416\u0401"},
      {u"\U0001F600\u6570", u"\U0001F600\u6570"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCase(c.in), c.out);
}

// Every lower-case letter of Latin-1, Latin Extended-A, Greek and Cyrillic
// maps to its capital, and every capital (and every letter without one) to
// itself: the pairs as Unicode lists them, range by range.
TEST(TextTest, UpperCaseCharMapsEveryPairOfItsAlphabets) {
  struct Pairs {
    char16_t first, last;  // the lower-case letters, every `step` units
    int step;
    int delta;  // capital = letter + delta
  };
  const Pairs pairs[] = {
      {0x0061, 0x007A, 1, -0x20}, {0x00E0, 0x00F6, 1, -0x20},
      {0x00F8, 0x00FE, 1, -0x20}, {0x00FF, 0x00FF, 1, 0x79},
      {0x00B5, 0x00B5, 1, 0x2E7}, {0x0101, 0x012F, 2, -1},
      {0x0131, 0x0131, 1, -0xE8}, {0x0133, 0x0137, 2, -1},
      {0x013A, 0x0148, 2, -1},    {0x014B, 0x0177, 2, -1},
      {0x017A, 0x017E, 2, -1},    {0x017F, 0x017F, 1, -0x12C},
      {0x03AC, 0x03AC, 1, -0x26}, {0x03AD, 0x03AF, 1, -0x25},
      {0x03B1, 0x03C1, 1, -0x20}, {0x03C2, 0x03C2, 1, -0x1F},
      {0x03C3, 0x03CB, 1, -0x20}, {0x03CC, 0x03CC, 1, -0x40},
      {0x03CD, 0x03CE, 1, -0x3F}, {0x0430, 0x044F, 1, -0x20},
      {0x0450, 0x045F, 1, -0x50},
  };
  std::u16string lower;
  for (const Pairs& p : pairs) {
    for (int c = p.first; c <= p.last; c += p.step) {
      const char16_t capital = char16_t(c + p.delta);
      EXPECT_EQ(int(UpperCaseChar(char16_t(c))), int(capital))
          << std::hex << "U+" << c;
      EXPECT_EQ(int(UpperCaseChar(capital)), int(capital))
          << std::hex << "capital U+" << int(capital);
      lower += char16_t(c);
    }
  }
  // The rest of these blocks stays as it is.
  for (int c = 0x0020; c <= 0x045F; ++c) {
    if (lower.find(char16_t(c)) != std::u16string::npos) continue;
    EXPECT_EQ(int(UpperCaseChar(char16_t(c))), c) << std::hex << "U+" << c;
  }
}

TEST(TextTest, TrimSpacesRemovesOnlyU0020) {
  EXPECT_EQ(TrimSpaces(u"  a b  "), u"a b");
  EXPECT_EQ(TrimSpaces(u"   "), u"");
  EXPECT_EQ(TrimSpaces(u"\ta\t"), u"\ta\t");
  EXPECT_EQ(TrimSpaces(u"\u00a0"), u"\u00a0");
}

}  // namespace
}  // namespace quintera
