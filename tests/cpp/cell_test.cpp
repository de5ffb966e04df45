// Typed reads of every kind of cell the engine gives, through a real query,
// and the errors of the reads that refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "cpp/layer_fixture.h"

namespace quintera::testing {
namespace {

// A read's expected outcome: a value, or the number of the Error thrown.
template <class T>
struct Outcome {
  std::optional<T> value;
  // Read only when value is empty; a successful outcome leaves it 0.
  int32_t error = 0;
};
// T is deduced from the argument, so V(42) fits only an int32_t column; the int64_t and
// std::string columns have to name their type, as in V<int64_t>(42).
template <class T>
Outcome<T> V(T v) {
  return {v, 0};
}
// Carries no result type of its own: the conversion below turns one E{13} into the Outcome of
// whichever column it stands in.
struct E {
  int32_t number;
  template <class T>
  operator Outcome<T>() const {  // NOLINT(google-explicit-constructor)
    return {std::nullopt, number};
  }
};

struct ReadCase {
  // Pasted into the SELECT as SQL, so a text case carries its own quotes: '42' is a text, 42 a
  // number.
  const char* expr;
  Cell::Kind kind;
  Outcome<int64_t> int64;
  Outcome<int32_t> int32;
  Outcome<double> real;
  Outcome<std::string> text;
};

// 2^63 - 1 has 63 significant bits and no double holds it, while kMin is a power of two and one
// does. That is why the table expects kMax to arrive as text and kMin as a real.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr auto kInteger = Cell::Kind::Integer;
constexpr auto kReal = Cell::Kind::Real;
constexpr auto kText = Cell::Kind::Text;

// Three errors are told apart: 13 when the cell is not of a form the read takes (2.5 as Int64), 6
// when it is a number the result cannot hold (1e300 as Int64), and 94 for NULL. INT32_MIN is
// written -2147483647 - 1 because 2147483648 alone is no int.
const ReadCase kReads[] = {
    {"42", kInteger, V<int64_t>(42), V(42), V(42.0), E{13}},
    {"-2147483648", kInteger, V<int64_t>(-2147483648LL), V(-2147483647 - 1),
     V(-2147483648.0), E{13}},
    // Beyond 32 bits the engine gives a double when it is exact...
    {"3000000000", kReal, V<int64_t>(3000000000LL), E{6}, V(3e9), E{13}},
    {"-2147483649", kReal, V<int64_t>(-2147483649LL), E{6}, V(-2147483649.0),
     E{13}},
    {"-9223372036854775808", kReal, V(kMin), E{6}, V(-9223372036854775808.0),
     E{13}},
    // ... and the decimal text when it is not.
    {"9007199254740993", kText, V<int64_t>(9007199254740993LL), E{6}, E{6},
     V<std::string>("9007199254740993")},
    {"9223372036854775807", kText, V(kMax), E{6}, E{6},
     V<std::string>("9223372036854775807")},
    {"-9223372036854775807", kText, V(kMin + 1), E{6}, E{6},
     V<std::string>("-9223372036854775807")},
    {"2.5", kReal, E{13}, E{13}, V(2.5), E{13}},
    {"-0.5", kReal, E{13}, E{13}, V(-0.5), E{13}},
    {"1e300", kReal, E{6}, E{6}, V(1e300), E{13}},
    {"9223372036854775808.0", kReal, E{6}, E{6}, V(9223372036854775808.0),
     E{13}},
    {"'abc'", kText, E{13}, E{13}, E{13}, V<std::string>("abc")},
    {"'42'", kText, V<int64_t>(42), V(42), V(42.0), V<std::string>("42")},
    {"'-7'", kText, V<int64_t>(-7), V(-7), V(-7.0), V<std::string>("-7")},
    // A text integer reads as a double only when a double holds it exactly.
    {"'9007199254740992'", kText, V<int64_t>(9007199254740992LL), E{6},
     V(9007199254740992.0), V<std::string>("9007199254740992")},
    {"'-9223372036854775808'", kText, V(kMin), E{6}, V(-9223372036854775808.0),
     V<std::string>("-9223372036854775808")},
    {"'042'", kText, E{13}, E{13}, E{13}, V<std::string>("042")},
    {"'-0'", kText, E{13}, E{13}, E{13}, V<std::string>("-0")},
    {"' 1'", kText, E{13}, E{13}, E{13}, V<std::string>(" 1")},
    {"'12.0'", kText, E{13}, E{13}, E{13}, V<std::string>("12.0")},
    {"''", kText, E{13}, E{13}, E{13}, V<std::string>("")},
    {"'99999999999999999999'", kText, E{6}, E{6}, E{6},
     V<std::string>("99999999999999999999")},
    {"'9223372036854775808'", kText, E{6}, E{6}, E{6},
     V<std::string>("9223372036854775808")},
    {"NULL", Cell::Kind::Null, E{94}, E{94}, E{94}, E{94}},
    {"x'00ff'", Cell::Kind::Blob, E{13}, E{13}, E{13}, E{13}},
};

// Takes the read as a callable so that it runs in here, where its error can be caught. The
// argument what is more than a label: it must be the name of the read, since it is looked up in
// the error's description.
template <class T, class Read>
void Check(const char* expr, const char* what, const Outcome<T>& expected,
           Read read) {
  SCOPED_TRACE(std::string(what) + " of " + expr);
  if (expected.value) {
    EXPECT_EQ(read(), *expected.value);
    return;
  }
  try {
    read();
    // Reached only when the read returned although an error was expected.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& base) {
    // One catch clause serves both views of the error.
    const auto* e = dynamic_cast<const Error*>(&base);
    // ASSERT leaves Check at once, so the lines below never use a null e.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Number(), expected.error) << e->Description();
    EXPECT_EQ(e->Source(), "Cell");
    // The description names the read that refused.
    EXPECT_NE(e->Description().find(what), std::string::npos)
        << e->Description();
    // Both views of the error carry the same text.
    EXPECT_EQ(std::string(base.what()), e->Description());
  }
}

class CellTest : public LayerTest {};

TEST_F(CellTest, EveryReadOfEveryKindIsExactOrRefused) {
  for (const ReadCase& c : kReads) {
    // The cell is held by value and read after the row and result it came from are gone.
    const Cell cell =
        db_.Query(std::string("SELECT ") + c.expr + " AS v").At(0)["v"];
    SCOPED_TRACE(c.expr);
    // Pins the kind the engine chose for the expression, so that the reads below are known to
    // start from that form.
    EXPECT_EQ(cell.Type(), c.kind);
    EXPECT_EQ(cell.IsNull(), c.kind == Cell::Kind::Null);
    Check(c.expr, "Int64", c.int64, [&] { return cell.Int64(); });
    Check(c.expr, "Int32", c.int32, [&] { return cell.Int32(); });
    Check(c.expr, "Double", c.real, [&] { return cell.Double(); });
    Check(c.expr, "Text", c.text, [&] { return cell.Text(); });
  }
}

TEST_F(CellTest, StoredIntegersReadBackExactlyWhateverFormTheyArriveIn) {
  db_.Execute("CREATE TABLE n(v INTEGER)");
  // Values on both sides of each change of form: up to 2^31 - 1 an Integer, then a Real while a
  // double is exact (2^31, 2^53, kMin), otherwise a Text (2^53 + 1, kMax). Int64 has to give the
  // same number back from all three.
  const int64_t values[] = {0,
                            1,
                            -1,
                            std::numeric_limits<int32_t>::max(),
                            int64_t{std::numeric_limits<int32_t>::max()} + 1,
                            int64_t{1} << 53,
                            (int64_t{1} << 53) + 1,
                            kMax,
                            kMax - 1,
                            kMin,
                            kMin + 1};
  for (int64_t v : values) {
    db_.Execute("INSERT INTO n VALUES (" + std::to_string(v) + ")");
  }
  // typeof reports how the value is stored, which stays integer whatever form its cell takes.
  // Ordering by rowid keeps the rows in the order of insertion, so row i belongs to values[i].
  Rows rows = db_.Query("SELECT v, typeof(v) AS t FROM n ORDER BY rowid");
  // Stops the test on a wrong count, before the loop asks for rows by index.
  ASSERT_EQ(rows.Count(), int64_t(std::size(values)));
  for (size_t i = 0; i < std::size(values); ++i) {
    const Row row = rows.At(int64_t(i));
    EXPECT_EQ(row["t"].Text(), "integer");
    EXPECT_EQ(row["v"].Int64(), values[i]) << i;
  }
}

// Builds cells straight from 64-bit Variants, giving Integer cells wider than 32 bits, which the
// queries above deliver as Real or Text.
TEST(CellOfValues, SixtyFourBitKindsReadExactlyOrAreRefused) {
  const Cell big(Variant::LongLong(kMax));
  EXPECT_EQ(big.Type(), Cell::Kind::Integer);
  EXPECT_EQ(big.Int64(), kMax);
  EXPECT_EQ(ThrownBy([&] { big.Int32(); }).Number(), 6);
  EXPECT_EQ(ThrownBy([&] { big.Double(); }).Number(), 6);
  // Size alone does not refuse a double: 2^60 has a single significant bit and is exact, unlike
  // kMax above.
  EXPECT_EQ(Cell(Variant::LongLong(int64_t{1} << 60)).Double(), 0x1p60);
  EXPECT_EQ(Cell(Variant::ULongLong(uint64_t(kMax))).Int64(), kMax);
  EXPECT_EQ(ThrownBy([&] {
              Cell(Variant::ULongLong(uint64_t(kMax) + 1)).Int64();
            }).Number(),
            6);
  // An Integer cell is not turned into text, even when the number is small.
  EXPECT_EQ(ThrownBy([&] { Cell(Variant::LongLong(1)).Text(); }).Number(), 13);
}

TEST_F(CellTest, BlobsAndTextsGiveTheirBytesAndUnits) {
  const Row row =
      db_.Query("SELECT x'00ff10' AS b, 'Zoë' AS t, NULL AS n").At(0);
  EXPECT_EQ(row["b"].Bytes(), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(row["t"].Text16(), u"Zoë");
  // A text does not give its encoded bytes, nor a blob its units: each read takes its own kind
  // only.
  EXPECT_EQ(ThrownBy([&] { row["t"].Bytes(); }).Number(), 13);
  EXPECT_EQ(ThrownBy([&] { row["b"].Text16(); }).Number(), 13);
  // NULL has its own error, 94, ahead of the wrong-kind error 13.
  EXPECT_EQ(ThrownBy([&] { row["n"].Text16(); }).Number(), 94);
  EXPECT_EQ(ThrownBy([&] { row["n"].Bytes(); }).Number(), 94);
  // A cell made from nothing reads as NULL.
  EXPECT_TRUE(Cell().IsNull());
}

}  // namespace
}  // namespace quintera::testing
