#include "quintera/common/variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quintera/common/variant_array.h"
#include "support/expected_errors.h"
#include "support/raises.h"

namespace quintera {
namespace {

class Probe : public Object {};

TEST(VariantTest, CopiesShareTextAndObjectsButCopyArrays) {
  Variant text = Variant::String(u"longer than a text held in place");
  Variant text_copy = text;
  EXPECT_EQ(text_copy.AsString().data(), text.AsString().data());

  Ref<Probe> probe = MakeRef<Probe>();
  Variant obj = Variant::Object(probe);
  {
    Variant obj_copy = obj;
    EXPECT_EQ(obj_copy.AsObject(), probe.get());
  }
  EXPECT_EQ(obj.AsObject(), probe.get());

  VariantArray table = VariantArray::Table(2, 1);
  table.At2(1, 0) = Variant::Long(5);
  Variant arr = Variant::Array(table);
  Variant arr_copy = arr;
  arr.MutableArray()->At2(1, 0) = Variant::Long(6);
  EXPECT_EQ(arr_copy.AsArray()->At2(1, 0), Variant::Long(5));
}

// One unit per byte, every byte value its own unit, zero-terminated like
// every text; copies share a long text, and TextIdentity tells long texts
// apart.
TEST(VariantTest, Latin1TextsWidenByteForByte) {
  const struct {
    std::string_view bytes;
    std::u16string_view units;
  } kCases[] = {
      {"", u""},
      {"name-0000001", u"name-0000001"},
      {std::string_view("a\0\xe9\xff", 4),
       std::u16string_view(u"a\0\u00e9\u00ff", 4)},
  };
  for (const auto& c : kCases) {
    const Variant v = Variant::Latin1String(c.bytes);
    ASSERT_EQ(v.Type(), VarType::kString);
    EXPECT_EQ(v.AsString(), c.units);
    EXPECT_EQ(v, Variant::String(c.units));
    EXPECT_EQ(v.AsString().data()[c.units.size()], u'\0');
    const Variant copy = v;
    EXPECT_EQ(copy.TextIdentity(), v.TextIdentity());
    if (!v.IsShortString()) {
      EXPECT_NE(Variant::Latin1String(c.bytes).TextIdentity(),
                v.TextIdentity());
    }
  }
}

// The one-pass ASCII widening against its plain twin, Latin1String: the
// same text for ASCII bytes of every length around its 16-byte steps, and
// Empty as soon as any one byte, wherever it is, is not ASCII.
TEST(VariantTest, AsciiTextsWidenAsLatin1AndOthersAreRefused) {
  for (size_t n = 0; n <= 70; ++n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
      bytes += char(i == 3 ? 0 : 1 + (i * 37) % 127);
    const Variant v = Variant::AsciiString(bytes);
    ASSERT_EQ(v.Type(), VarType::kString) << n;
    EXPECT_EQ(v, Variant::Latin1String(bytes)) << n;
    EXPECT_EQ(v.AsString().data()[n], u'\0') << n;
    for (size_t at = 0; at < n; ++at) {
      for (char high : {'\x80', '\xff'}) {
        std::string other = bytes;
        other[at] = high;
        EXPECT_TRUE(Variant::AsciiString(other).IsEmpty()) << n << " " << at;
      }
    }
  }
}

// Texts of up to kShortStringUnits units are held in the variant, longer
// ones shared; every factory gives the same text either way, with its
// terminating zero, and a copy or move keeps it after the original is gone.
TEST(VariantTest, ShortTextsAreHeldInPlaceAndBehaveAsSharedOnes) {
  constexpr size_t kShort = Variant::kShortStringUnits;
  using namespace std::string_literals;
  const std::u16string units = u"ab\0\u00e9\xD83D\xDE00xyz"s;  // NUL, a pair
  for (size_t n = 0; n <= kShort + 2; ++n) {
    SCOPED_TRACE(n);
    const std::u16string text = units.substr(0, n);
    auto original = std::make_unique<Variant>(Variant::String(text));
    ASSERT_EQ(original->Type(), VarType::kString);
    EXPECT_EQ(original->IsShortString(), n <= kShort);
    EXPECT_EQ(original->AsString(), text);
    EXPECT_EQ(original->AsString().data()[n], u'\0');

    Variant copy = *original;
    Variant assigned = Variant::Long(1);
    assigned = *original;
    Variant moved_from = *original;
    Variant moved = std::move(moved_from);
    EXPECT_TRUE(moved_from.IsEmpty());
    original.reset();
    for (const Variant* v : {&copy, &assigned, &moved}) {
      EXPECT_EQ(v->AsString(), text);
      EXPECT_EQ(v->AsString().data()[n], u'\0');
      EXPECT_EQ(*v, Variant::String(text));
    }
    // Clear, as code built against a header that called it for every
    // String does, leaves Empty whichever the form.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(assigned.AsString(), text);

    // Single-byte texts give the same value through each factory.
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += char('a' + i);
    const std::u16string widened(bytes.begin(), bytes.end());
    EXPECT_EQ(Variant::Latin1String(bytes), Variant::String(widened));
    EXPECT_EQ(Variant::AsciiString(bytes), Variant::String(widened));
    EXPECT_EQ(Variant::Latin1String(bytes).IsShortString(), n <= kShort);
    EXPECT_EQ(Variant::AsciiString(bytes).IsShortString(), n <= kShort);
    if (n > 0) {
      bytes[n - 1] = '\xe9';
      EXPECT_TRUE(Variant::AsciiString(bytes).IsEmpty());
      EXPECT_EQ(Variant::Latin1String(bytes).AsString().back(), u'\u00e9');
    }
  }
}

// Equality is the text's: a length, a last unit or a NUL tells texts apart
// on both sides of the boundary, and a short text equals no longer one.
TEST(VariantTest, TextsHeldInPlaceCompareByEveryUnitAndTheLength) {
  const std::u16string_view kTexts[] = {
      u"",           std::u16string_view(u"\0", 1),
      u"a",          std::u16string_view(u"a\0", 2),
      u"abcd",       u"abcde",
      u"abcdf",      u"bbcde",
      u"abcdef",     u"abcdeg",
      u"\u00e9bcde",
  };
  for (const auto a : kTexts) {
    for (const auto b : kTexts) {
      EXPECT_EQ(Variant::String(a) == Variant::String(b), a == b)
          << a.size() << " " << b.size();
    }
  }
}

TEST(VariantTest, ObjectsEndWithTheirLastReference) {
  int64_t before = Object::LiveCount();
  {
    Variant v = Variant::Object(MakeRef<Probe>());
    Variant w = v;
    // Two variants refer to one object, so the count rises by one, not two.
    EXPECT_EQ(Object::LiveCount(), before + 1);
  }
  EXPECT_EQ(Object::LiveCount(), before);
}

// Copy assignment between every pair of kinds: the target becomes equal to
// the source, the source stays, and what the target held before is released
// exactly once (no object outlives its last reference).
TEST(VariantTest, CopyAssignmentBetweenKindsReleasesWhatWasHeld) {
  const int64_t before = Object::LiveCount();
  {
    VariantArray table = VariantArray::Table(1, 1);
    table.At2(0, 0) = Variant::String(u"cell");
    const uint8_t blob[] = {1, 0, 2};
    const Variant kKinds[] = {
        Variant(),
        Variant::Null(),
        Variant::Long(7),
        Variant::Double(2.5),
        Variant::Boolean(true),
        Variant::String(u"text"),
        Variant::String(u""),
        Variant::String(u"12345"),
        Variant::String(u"123456"),
        Variant::String(u"a text too long to be held in place"),
        Variant::Bytes(blob),
        Variant::Object(MakeRef<Probe>()),
        Variant::Array(table),
        Variant::LongLong(INT64_MIN),
        Variant::ULongLong(UINT64_MAX),
        // Every part of a Decimal set: the parts beside the payload travel
        // with it.
        Variant::Decimal(Decimal{0x0123456789ABCDEF, 0xFEDCBA98, 28, true}),
        Variant::Decimal(Decimal{0x0123456789ABCDEF, 0xFEDCBA97, 28, true}),
        Variant::Decimal(Decimal{0x0123456789ABCDEF, 0xFEDCBA98, 27, true}),
        Variant::Decimal(Decimal{0x0123456789ABCDEF, 0xFEDCBA98, 28, false}),
    };
    for (const Variant& from : kKinds) {
      for (const Variant& to : kKinds) {
        Variant target = to;
        const Variant source = from;
        target = source;
        EXPECT_EQ(target.Type(), from.Type());
        EXPECT_EQ(source.Type(), from.Type());
        if (from.Type() != VarType::kObject && from.Type() != VarType::kArray) {
          EXPECT_EQ(target, from);
        }
        // And by moving: the target takes the value, the source is Empty.
        Variant moved = to;
        Variant giver = from;
        moved = std::move(giver);
        EXPECT_EQ(moved.Type(), from.Type());
        EXPECT_TRUE(giver.IsEmpty());
        if (from.Type() != VarType::kObject && from.Type() != VarType::kArray) {
          EXPECT_EQ(moved, from);
        }
      }
    }
    EXPECT_EQ(Object::LiveCount(), before + 1);
  }
  EXPECT_EQ(Object::LiveCount(), before);
}

TEST(VariantArrayTest, BoundsAreTestedOnEveryRead) {
  VariantArray a({Bound{1, 3}, Bound{5, 6}});
  EXPECT_EQ(a.LBound(1), 1);
  EXPECT_EQ(a.UBound(2), 6);
  a.At({3, 6}) = Variant::String(u"x");
  EXPECT_EQ(a.At2(3, 6), Variant::String(u"x"));
  EXPECT_EQ(testing::Outcome([&] { a.At2(0, 5); }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] { a.At2(1, 7); }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] { a.At({1}); }),
            testing::kSubscriptOutOfRange);
  // As many indices as dimensions, no more and no fewer.
  EXPECT_EQ(testing::Outcome([&] {
              a.At({3, 6, 0});
            }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] {
              a.At({3, 6, 1});
            }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] { a.At(std::span<const Long>()); }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] { a.LBound(3); }),
            testing::kSubscriptOutOfRange);
  EXPECT_EQ(testing::Outcome([&] { a.UBound(0); }),
            testing::kSubscriptOutOfRange);

  VariantArray flat({Bound{0, 2}});
  EXPECT_EQ(testing::Outcome([&] { flat.At2(0, 0); }),
            testing::kSubscriptOutOfRange);
}

TEST(VariantArrayTest, EmptyDimensionHoldsNothing) {
  // The second dimension has -1 - 0 + 1 = 0 elements, so the whole array has 1 * 0 = 0 cells, yet
  // its upper bound still reads -1.
  VariantArray a({Bound{0, 0}, Bound{0, -1}});
  EXPECT_TRUE(a.Cells().empty());
  EXPECT_EQ(a.UBound(2), -1);
}

}  // namespace
}  // namespace quintera
