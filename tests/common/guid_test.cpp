// Guid: the text form both ways, the platform layout, comparison, and the
// texts that are refused.
#include "quintera/common/guid.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quintera {
namespace {

// Parsed at compile time: a malformed literal would not build.
constexpr Guid kLibid = GuidLiteral("AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC");
// The fourth and fifth groups fill data4 together, so its first byte is the B3 of B3C6 and its
// last is the closing DC.
static_assert(kLibid.data1 == 0xAAD7DD9F && kLibid.data2 == 0x1064 &&
              kLibid.data3 == 0x4F63 && kLibid.data4[0] == 0xB3 &&
              kLibid.data4[7] == 0xDC);
// GuidFromText has to stay usable in a constant expression for this to build, and the X in the
// last pair gives an empty optional there too.
static_assert(!GuidFromText("AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DX"));

TEST(GuidTest, AcceptsBothFormsInEitherLetterCase) {
  for (const char* text : {"AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC",
                           "{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}",
                           "aad7dd9f-1064-4f63-b3c6-b9ac839cc2dc",
                           "{aAd7dD9f-1064-4F63-b3C6-B9aC839cC2Dc}"}) {
    std::optional<Guid> g = GuidFromText(text);
    ASSERT_TRUE(g.has_value()) << text;
    EXPECT_EQ(*g, kLibid) << text;
    // Whichever form was read, the text written back has braces and upper-case digits.
    EXPECT_EQ(GuidText(*g), "{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}") << text;
  }
}

TEST(GuidTest, RefusesWhatIsNoIdentity) {
  // Most entries spoil one thing in an accepted text. The misplaced dash keeps 36 characters and
  // four dashes, so counting alone would let it through. The space and the plus sign stand where a
  // strtoul-style number parser would skip them and still return a value.
  for (const char* bad : {
           "",
           "{}",
           "AAD7DD9F-1064-4F63-B3C6-B9AC839CC2D",     // a digit short
           "AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC0",   // a digit more
           "{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC",   // one brace
           "AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}",   // the other
           "(AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC)",  // not braces
           "AAD7DD9F_1064-4F63-B3C6-B9AC839CC2DC",    // not a dash
           "AAD7DD9F-10644F63-B3C6-B9AC839CC2DC-",    // dash misplaced
           "GAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC",    // not hex, each group
           "AAD7DD9F-G064-4F63-B3C6-B9AC839CC2DC",
           "AAD7DD9F-1064-4F6G-B3C6-B9AC839CC2DC",
           "AAD7DD9F-1064-4F63-B3CG-B9AC839CC2DC",
           "AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DG",
           "AAD7DD9F-1064-4F63-B3C6-B9AC839CC2 C",
           "aad7dd9f-1064-4f63-b3c6-b9ac839cc2dg",  // lower case too
           "+AD7DD9F-1064-4F63-B3C6-B9AC839CC2DC",
       }) {
    EXPECT_FALSE(GuidFromText(bad).has_value()) << bad;
  }
}

TEST(GuidTest, HasThePlatformLayout) {
  // Data1..Data3 in host byte order, Data4 as written.
  const Guid g = GuidLiteral("00112233-4455-6677-8899-AABBCCDDEEFF");
  uint8_t bytes[16];
  std::memcpy(bytes, &g, 16);
  // Comparing with the bytes of real integers keeps the test valid on either byte order: a
  // little-endian host stores d1 as 33 22 11 00.
  const uint32_t d1 = 0x00112233;
  const uint16_t d2 = 0x4455, d3 = 0x6677;
  EXPECT_EQ(std::memcmp(bytes, &d1, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 4, &d2, 2), 0);
  EXPECT_EQ(std::memcmp(bytes + 6, &d3, 2), 0);
  const uint8_t data4[] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(bytes + 8, data4, 8), 0);
  EXPECT_EQ(GuidText(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(GuidTest, EqualOnlyWhenEveryByteIs) {
  const Guid base = kLibid;
  EXPECT_EQ(base, GuidLiteral("{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}"));
  // Eleven rounds cover the three integers and the eight bytes of data4; round 10 reaches
  // data4[7].
  for (int field = 0; field < 11; ++field) {
    Guid other = base;
    // Each round flips a single bit, so a comparison that skips any field would be caught. Here
    // AAD7DD9F becomes 2AD7DD9F.
    if (field == 0) other.data1 ^= 1u << 31;
    if (field == 1) other.data2 ^= 1;
    if (field == 2) other.data3 ^= 0x100;
    if (field >= 3) other.data4[field - 3] ^= 0x80;
    EXPECT_FALSE(other == base) << field;
    EXPECT_NE(GuidText(other), GuidText(base)) << field;
  }
  // A value-initialised Guid is all zeros, and each group is padded to its full width.
  EXPECT_EQ(GuidText(Guid{}), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace quintera
