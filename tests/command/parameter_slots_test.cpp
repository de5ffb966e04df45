// The command's parameter slots on their own: a value reads back as it was
// written whatever its kind and whatever the slot held before; what the next
// run sends is KEEP for each slot the statement holds and the value in the
// engine's form for each written since, never the "convert at run" marker;
// a refused value changes nothing; clearing, sending and making every slot
// pending again.
#include "quintera/command/parameter_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quintera/common/variant_array.h"
#include "support/raises.h"

namespace quintera {
namespace {

using testing::Outcome;

const uint8_t kBlob[] = {0, 1, 0xFF};

Variant ByteArray() {
  VariantArray array({Bound{0, 1}}, VarType::kByte);
  array.Cells()[0] = Variant::Byte(7);
  array.Cells()[1] = Variant::Byte(0);
  return Variant::Array(std::move(array));
}

// One value of every kind a parameter takes.
std::vector<Variant> EveryKind() {
  return {Variant(),
          Variant::Null(),
          Variant::Integer(-3),
          Variant::Long(-70000),
          Variant::Byte(200),
          Variant::Boolean(true),
          Variant::Boolean(false),
          Variant::Single(1.5f),
          Variant::Double(0.1),
          Variant::Currency(12345),
          Variant::LongLong(int64_t{1} << 40),
          Variant::ULongLong(~uint64_t{0}),
          Variant::Date(45000.5),
          Variant::String(std::u16string(u"a\0b\u00e9", 4)),
          Variant::String(u""),
          Variant::Bytes(kBlob),
          ByteArray()};
}

// The text of a view that holds bytes (UTF-8 text or a BLOB).
std::string Bytes(const sqlite3vb_value& v) {
  return std::string(static_cast<const char*>(v.u.data), v.size);
}

// Every slot, in order, as "type:payload".
std::string Views(std::span<const sqlite3vb_value> views) {
  std::string out;
  for (const sqlite3vb_value& v : views) {
    if (!out.empty()) out += ' ';
    switch (v.type) {
      case SQLITE3VB_VALUE_KEEP:
        out += "keep";
        break;
      case SQLITE3VB_CELL_NULL:
        out += "null";
        break;
      case SQLITE3VB_CELL_LONG:
        out += "int:" + std::to_string(v.u.integer);
        break;
      case SQLITE3VB_CELL_DOUBLE:
        out += "real:" + std::to_string(v.u.real);
        break;
      case SQLITE3VB_CELL_TEXT:
        out += "text:" + Bytes(v);
        break;
      case SQLITE3VB_CELL_BLOB:
        out += "blob:" + std::to_string(v.size);
        break;
      case SQLITE3VB_VALUE_TEXT16:
        out += "text16:" + testing::U8(StringView(
                               static_cast<const char16_t*>(v.u.data), v.size));
        break;
      default:
        out += "type" + std::to_string(v.type);
        break;
    }
  }
  return out;
}

TEST(ParameterSlotsTest, NewSlotsAreEmptyAndHeldByTheStatement) {
  ParameterSlots slots;
  slots.Reset(3);
  ASSERT_EQ(slots.Count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(slots.Read(i), Variant()) << i;
  EXPECT_FALSE(slots.AnyPending());
  EXPECT_EQ(Views(slots.Pending()), "keep keep keep");
}

// Each kind in turn over each kind before it, in a slot between two others
// that stay as they were: a number written over a text must not read back
// the text, nor a text over a number the number.
TEST(ParameterSlotsTest, EveryValueReadsBackAsWrittenOverAnyOther) {
  const std::vector<Variant> kinds = EveryKind();
  for (const Variant& before : kinds) {
    for (const Variant& after : kinds) {
      ParameterSlots slots;
      slots.Reset(3);
      slots.Write(0, Variant::String(u"left"));
      slots.Write(2, Variant::Long(9));
      slots.Write(1, before);
      slots.Write(1, after);
      EXPECT_EQ(slots.Read(1), after)
          << int(before.Type()) << " then " << int(after.Type());
      EXPECT_EQ(slots.Read(0), Variant::String(u"left"));
      EXPECT_EQ(slots.Read(2), Variant::Long(9));
    }
  }
}

// What the next run sends for each kind: the engine's form, texts as UTF-16
// where the engine takes them so and converted to UTF-8 otherwise; the
// slots not written since the last run stay KEEP.
TEST(ParameterSlotsTest, PendingSendsWrittenSlotsInTheEnginesForm) {
  const struct {
    Variant value;
    std::string sent;
  } cases[] = {
      {Variant(), "null"},
      {Variant::Null(), "null"},
      {Variant::Integer(-3), "int:-3"},
      {Variant::Long(-70000), "int:-70000"},
      {Variant::Byte(200), "int:200"},
      {Variant::Boolean(true), "int:-1"},
      {Variant::Boolean(false), "int:0"},
      {Variant::Single(1.5f), "real:1.500000"},
      {Variant::Double(0.25), "real:0.250000"},
      {Variant::Currency(20000), "int:2"},
      {Variant::Currency(12500), "real:1.250000"},
      {Variant::Currency(1), "text:0.0001"},
      {Variant::LongLong(int64_t{1} << 40), "int:1099511627776"},
      {Variant::Date(45000.5), "text:2023-03-15 12:00:00"},
      {Variant::String(u"ab\u00e9"), "text16:ab\u00e9"},
      {Variant::Bytes(kBlob), "blob:3"},
      {ByteArray(), "blob:2"},
  };
  for (const auto& c : cases) {
    ParameterSlots slots;
    slots.Reset(3);
    slots.Write(1, c.value);
    EXPECT_TRUE(slots.AnyPending());
    EXPECT_EQ(Views(slots.Pending()), "keep " + c.sent + " keep")
        << int(c.value.Type());
  }
}

TEST(ParameterSlotsTest, ConvertedTextsAndBlobsCarryTheirBytes) {
  ParameterSlots slots;
  slots.Reset(2);
  slots.Write(0, Variant::Date(45000.5));
  slots.Write(1, ByteArray());
  const std::span<const sqlite3vb_value> sent = slots.Pending();
  EXPECT_EQ(Bytes(sent[0]), "2023-03-15 12:00:00");
  EXPECT_EQ(Bytes(sent[1]), std::string("\x07\x00", 2));
}

// Writes `text` from a variant of its own frame, gone when it returns.
[[gnu::noinline]] void WriteFromTemporary(ParameterSlots& slots, size_t at,
                                          const char16_t* text) {
  const Variant value = Variant::String(text);
  slots.Write(at, value);
}

// A short text lives inside its variant: what the slots send must be their
// own copy's, not a view of the caller's variant, which is gone by the time
// the statement runs.
TEST(ParameterSlotsTest, PendingTextOutlivesTheWrittenVariant) {
  ParameterSlots slots;
  slots.Reset(2);
  WriteFromTemporary(slots, 0, u"ab");
  WriteFromTemporary(slots, 1, u"a longer text than a variant holds");
  // The same frame again, with other texts, over the first ones' place.
  ParameterSlots other;
  other.Reset(2);
  WriteFromTemporary(other, 0, u"zz");
  WriteFromTemporary(other, 1, u"another longer text, written over it");
  EXPECT_EQ(Views(slots.Pending()),
            "text16:ab text16:a longer text than a variant holds");
  slots.MarkSent();
  slots.AllPending();
  EXPECT_EQ(Views(slots.Pending()),
            "text16:ab text16:a longer text than a variant holds");
}

// Once sent, the statement holds every value: nothing is pending until a
// slot is written again, and then that slot alone.
TEST(ParameterSlotsTest, MarkSentLeavesOnlyLaterWritesPending) {
  ParameterSlots slots;
  slots.Reset(3);
  slots.Write(0, Variant::Long(1));
  slots.Write(1, Variant::Date(45000.5));
  slots.Write(2, Variant::String(u"x"));
  slots.MarkSent();
  EXPECT_FALSE(slots.AnyPending());
  EXPECT_EQ(Views(slots.Pending()), "keep keep keep");
  slots.Write(2, Variant::Long(5));
  EXPECT_EQ(Views(slots.Pending()), "keep keep int:5");
  EXPECT_EQ(slots.Read(1), Variant::Date(45000.5));
}

// A value that has no binding is refused by Check, which changes nothing:
// the slots read and send what they did before.
TEST(ParameterSlotsTest, CheckRefusesWhatCannotBeBoundAndChangesNothing) {
  VariantArray table({Bound{0, 1}, Bound{0, 1}});
  VariantArray texts({Bound{0, 0}});
  texts.Cells()[0] = Variant::String(u"not a byte");
  const struct {
    const char* name;
    Variant value;
    std::string number;
  } cases[] = {
      {"Error", Variant::Error(5), "13"},
      {"two-dimensional array", Variant::Array(table), "13"},
      {"array of texts", Variant::Array(texts), "13"},
      {"Date beyond the calendar", Variant::Date(1e12), "6"},
  };
  for (const auto& c : cases) {
    ParameterSlots slots;
    slots.Reset(2);
    slots.Write(0, Variant::String(u"kept"));
    slots.MarkSent();
    slots.Write(1, Variant::Long(4));
    const std::string error = Outcome([&] { slots.Check(c.value); });
    EXPECT_EQ(error.substr(0, error.find(" | ")), c.number)
        << c.name << ": " << error;
    EXPECT_EQ(slots.Read(0), Variant::String(u"kept")) << c.name;
    EXPECT_EQ(slots.Read(1), Variant::Long(4)) << c.name;
    EXPECT_EQ(Views(slots.Pending()), "keep int:4") << c.name;
  }
}

// Clearing empties every slot, which the statement then holds (its
// bindings were cleared): nothing pending.
TEST(ParameterSlotsTest, ClearEmptiesEverySlotWithNothingPending) {
  ParameterSlots slots;
  slots.Reset(3);
  slots.Write(0, Variant::String(u"text"));
  slots.Write(1, Variant::Double(2.5));
  slots.Write(2, Variant::Date(45000.5));
  slots.Clear();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(slots.Read(i), Variant()) << i;
  EXPECT_FALSE(slots.AnyPending());
  EXPECT_EQ(Views(slots.Pending()), "keep keep keep");
  EXPECT_EQ(Views(slots.All()), "null null null");
}

// After the statement was given others' values (rows of ExecuteRows),
// every slot is sent again with its own value, the converted kinds
// converted, the numbers from their kept form.
TEST(ParameterSlotsTest, AllPendingSendsEverySlotsOwnValueAgain) {
  ParameterSlots slots;
  slots.Reset(5);
  slots.Write(0, Variant::Long(7));
  slots.Write(1, Variant::String(u"s"));
  slots.Write(2, Variant::Currency(1));
  slots.Write(3, Variant::Boolean(true));
  slots.MarkSent();
  slots.AllPending();
  EXPECT_TRUE(slots.AnyPending());
  EXPECT_EQ(Views(slots.Pending()), "int:7 text16:s text:0.0001 int:-1 null");
  slots.MarkSent();
  EXPECT_EQ(Views(slots.Pending()), "keep keep keep keep keep");
}

// Every slot in the engine's form for binding them all at once: texts in
// UTF-8, whether or not each was sent.
TEST(ParameterSlotsTest, AllGivesEverySlotInUtf8) {
  ParameterSlots slots;
  slots.Reset(4);
  slots.Write(0, Variant::String(u"\u00e9"));
  slots.Write(1, Variant::Integer(2));
  slots.MarkSent();
  slots.Write(2, Variant::Date(45000.5));
  EXPECT_EQ(Views(slots.All()),
            "text:\u00e9 int:2 text:2023-03-15 12:00:00 null");
}

// A text kept as UTF-8 reads back as its String and goes to the engine as
// its bytes on every road (pending, every slot at once, pending again after
// others' values); a value written over it, or a number, replaces it.
TEST(ParameterSlotsTest, TextKeptAsUtf8ReadsAsItsStringAndSendsItsBytes) {
  ParameterSlots slots;
  slots.Reset(3);
  slots.WriteText(0, "Zo\u00eb");
  sqlite3vb_value two = bindings::kNull;
  two.type = SQLITE3VB_CELL_LONG;
  two.u.integer = 2;
  slots.WriteNumber(1, VarType::kLong, two);
  EXPECT_EQ(slots.Read(0), Variant::String(u"Zo\u00eb"));
  EXPECT_EQ(slots.Read(1), Variant::Long(2));
  EXPECT_EQ(Views(slots.Pending()), "text:Zo\u00eb int:2 keep");
  EXPECT_EQ(Views(slots.All()), "text:Zo\u00eb int:2 null");
  slots.MarkSent();
  slots.AllPending();
  EXPECT_EQ(Views(slots.Pending()), "text:Zo\u00eb int:2 null");

  // Over a text kept as UTF-8: a String, a number and a text again.
  slots.Write(0, Variant::String(u"wide"));
  EXPECT_EQ(slots.Read(0), Variant::String(u"wide"));
  EXPECT_EQ(Views(slots.All()), "text:wide int:2 null");
  slots.WriteText(0, "narrow");
  slots.WriteNumber(0, VarType::kLong, two);
  EXPECT_EQ(slots.Read(0), Variant::Long(2));
  slots.WriteText(2, "");
  EXPECT_EQ(slots.Read(2), Variant::String(u""));
  EXPECT_EQ(Views(slots.Pending()), "int:2 int:2 text:");
}

// Prepared again, the slots start over; released, there are none.
TEST(ParameterSlotsTest, ResetStartsOverAndReleaseLeavesNone) {
  ParameterSlots slots;
  slots.Reset(2);
  slots.Write(0, Variant::String(u"old"));
  slots.Write(1, Variant::Date(45000.5));
  slots.Reset(3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(slots.Read(i), Variant()) << i;
  EXPECT_EQ(Views(slots.Pending()), "keep keep keep");
  slots.Release();
  EXPECT_EQ(slots.Count(), 0u);
  EXPECT_FALSE(slots.AnyPending());
  EXPECT_TRUE(slots.Pending().empty());
}

}  // namespace
}  // namespace quintera
