#include "quintera/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintera/common/utf16_buffer.h"

namespace quintera {
namespace {

// The name labels a failure. Texts with an inner NUL are built with an explicit length, since a
// bare literal would end at the NUL.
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
  // Two surrogates in the wrong order form no pair, so they give two replacements.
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
  // The number of replacements matters: C0 AF gives two, ED A0 80 one. After the cut-off E6 95,
  // the x is kept.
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

// Well-formed is exactly what the decoder takes without a replacement: a
// text is well-formed when it survives the round trip through UTF-16.
bool SurvivesRoundTrip(const std::string& text) {
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

TEST(TextTest, WellFormedUtf8Cases) {
  const struct {
    std::string text;
    bool well_formed;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("a\0b", 3), true},
      {"caf\xc3\xa9", true},
      {"\xef\xbf\xbd", true},      // U+FFFD itself
      {"\xf0\x9f\x98\x80", true},  // U+1F600
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xed\x9f\xbf", true},      // U+D7FF, below the surrogates
      {"\xc2\x80", true},          // the first two-byte form
      {"\xff", false},
      {"\x80", false},   // a lone continuation byte
      {"a\xc3", false},  // cut at the end
      {"\xc3(", false},
      {"\xc0\xaf", false},  // overlong
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte form
      {"\xed\xa0\x80", false},      // an encoded surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xe6\x95x", false},
      {"\xf0\x9f\x98", false},  // cut four-byte form
  };
  for (const auto& c : cases) {
    // After an ASCII run longer than a block of eight too, and followed by
    // ASCII, so every position of the fast scan is crossed.
    for (const std::string& text :
         {c.text, "0123456789abcdef" + c.text, "0123456" + c.text + "xyz"}) {
      EXPECT_EQ(IsWellFormedUtf8(text), c.well_formed)
          << ::testing::PrintToString(text);
      EXPECT_EQ(SurvivesRoundTrip(text), c.well_formed)
          << ::testing::PrintToString(text);
    }
  }
}

TEST(TextTest, WellFormedUtf8AgreesWithTheDecoderOnEveryShortSequence) {
  // Every one- and two-byte text; every lead byte with every second byte
  // and third and fourth bytes from each class (ASCII, the continuation
  // ranges' edges, lead bytes).
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
  size_t disagreements = 0;
  const auto check = [&](const std::string& text) {
    if (IsWellFormedUtf8(text) != SurvivesRoundTrip(text)) {
      if (++disagreements <= 5) ADD_FAILURE() << ::testing::PrintToString(text);
    }
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, char(a)));
    for (int b = 0; b < 256; ++b) {
      check({char(a), char(b)});
      if (a < 0xE0) continue;
      for (unsigned char c : tails) {
        check({char(a), char(b), char(c)});
        if (a < 0xF0) continue;
        for (unsigned char d : tails)
          check({char(a), char(b), char(c), char(d)});
      }
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

// The conversion into a caller's buffer gives the units Utf8ToUtf16 gives,
// as many as Utf16Length counts, and writes nothing beyond them: for
// well-formed and malformed texts, ASCII runs before, between and after
// the rest.
TEST(TextTest, ConversionIntoABufferMatchesUtf8ToUtf16) {
  std::vector<std::string> cases;
  for (const auto& c : kRoundTrips) cases.push_back(c.utf8);
  for (const char* s :
       {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xe6\x95x",
        "\xf4\x90\x80\x80", "name-0000001",
        "abc\xc3\xa9"
        "def\xf0\x9f\x98\x80",
        "\xf0\x9f\x98", "\x80\x80\x80", "\x7f", "\xc3\xa9\xc3\xa9 tail"}) {
    cases.push_back(s);
  }
  for (const std::string& utf8 : cases) {
    const String expected = Utf8ToUtf16(utf8);
    EXPECT_EQ(Utf16Length(utf8), expected.size()) << utf8;
    String out(expected.size() + 2, u'#');
    EXPECT_EQ(Utf8ToUtf16(utf8, out.data()), expected.size()) << utf8;
    EXPECT_EQ(out, expected + u"##") << utf8;
  }
}

TEST(TextTest, UpperCaseMapsLettersAndKeepsTheRest) {
  // Some results leave their block: U+00FF becomes U+0178, and dotless U+0131 becomes plain I.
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
