// The message format byte by byte: requests as the encoder writes them,
// bodies of rows as a node sends them (built here by hand), and every
// truncation or corruption of a body refused without reading past its end.
#include "remote/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "remote/socket.h"

namespace sqlite3vb::remote {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian word.
Bytes Word(uint64_t v) {
  Bytes b(8);
  // The lowest byte goes first: 258 gives 2, 1 and six zeros.
  for (auto& x : b) {
    x = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return b;
}

// Joins the parts in the order given, which lets an expected body be written down field by field.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A text as the protocol pads it: bytes, a zero, zeros to the next word.
Bytes TextBytes(std::string_view s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  // Rounds up to a multiple of 8. "hi" and its zero are 3 bytes and become 8; seven characters and
  // the zero fill 8 exactly; eight characters need 16.
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

// Drops the header, so that tests can compare the body alone. The message must hold at least
// kHeaderSize bytes.
Bytes Body(std::vector<uint8_t> message) {
  return Bytes(message.begin() + kHeaderSize, message.end());
}

TEST(MessageWriter, HeaderCountsBodyWordsAndNamesTheType) {
  MessageWriter m(Request::kExecSql);
  m.U64(0);
  ASSERT_TRUE(m.Text("SELECT 1"));  // 8 bytes + zero: two words
  const Bytes msg = m.Finish();
  // The header is 8 bytes; the body is one word for the U64 and two for the text, 24 bytes. The
  // header counts those three words and leaves itself out.
  ASSERT_EQ(msg.size(), 8u + 24u);
  const Header h = DecodeHeader(msg.data());
  EXPECT_EQ(h.words, 3u);
  // The type is a literal number because it is what goes over the wire: renumbering the enum would
  // break the protocol and must fail here.
  EXPECT_EQ(h.type, 8u);
  EXPECT_EQ(h.revision, 0u);
  // With parentheses Bytes(2, 0) is two zero bytes, not the bytes 2 and 0. The last two bytes of
  // the header stay zero.
  EXPECT_EQ(Bytes(msg.begin() + 6, msg.begin() + 8), Bytes(2, 0));
}

TEST(MessageWriter, TextsArePaddedToWordsAfterTheirZero) {
  // Lengths 0, 1, 7, 8 and 15 lie around the word limits: with the zero they take 8, 8, 8, 16 and
  // 16 bytes.
  for (const std::string text :
       {"", "a", "abcdefg", "abcdefgh", "abcdefghijklmno"}) {
    MessageWriter m(Request::kOpen);
    ASSERT_TRUE(m.Text(text));
    EXPECT_EQ(Body(m.Finish()), TextBytes(text)) << text;
  }
}

TEST(MessageWriter, RefusesWhatAZeroTerminatedTextCannotCarry) {
  MessageWriter m(Request::kExecSql);
  // The explicit length keeps the zero inside the string; the literal alone would end at "a".
  EXPECT_FALSE(m.Text(std::string("a\0b", 3)));
  // A zero at the very end is refused too, since the receiver would read back "x" and lose a byte.
  const Value bad[] = {Value::Text(std::string("x\0", 2))};
  EXPECT_FALSE(m.Params(bad));
  std::vector<Value> many(kMaxParameters + 1, Value::Integer(1));
  EXPECT_FALSE(m.Params(many));
  // All three refusals used the same writer, so an empty body shows that a refused call appends
  // nothing, not even the count or the types ahead of the bad value.
  EXPECT_TRUE(Body(m.Finish()).empty());  // nothing half-written
}

// A tuple is a count byte, one type byte for each value, zeros up to a word, then the values in
// order.
TEST(MessageWriter, ParameterTuples) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    Bytes expected;
  };
  // The type bytes are 1 integer, 2 float, 3 text, 4 blob and 5 null. A null still takes a zero
  // word. A blob is a length word and then its bytes padded without a terminator, so three bytes
  // take 16 in all and an empty blob only its length word.
  const Case cases[] = {
      {"none", {}, Word(0)},
      {"integer",
       {Value::Integer(-2)},
       Cat({Bytes{1, 1, 0, 0, 0, 0, 0, 0}, Word(static_cast<uint64_t>(-2))})},
      {"float",
       {Value::Float(1.5)},
       Cat({Bytes{1, 2, 0, 0, 0, 0, 0, 0}, Word(0x3ff8000000000000ull)})},
      {"null text blob",
       {Value::Null(), Value::Text("hi"),
        Value::Blob(std::string("\0\1\2", 3))},
       Cat({Bytes{3, 5, 3, 4, 0, 0, 0, 0}, Word(0), TextBytes("hi"), Word(3),
            Bytes{0, 1, 2, 0, 0, 0, 0, 0}})},
      {"empty blob",
       {Value::Blob("")},
       Cat({Bytes{1, 4, 0, 0, 0, 0, 0, 0}, Word(0)})},
      // Seven types fill the first word with the count; the eighth starts
      // a second header word.
      {"seven", std::vector<Value>(7, Value::Null()),
       Cat({Bytes{7, 5, 5, 5, 5, 5, 5, 5}, Word(0), Word(0), Word(0), Word(0),
            Word(0), Word(0), Word(0)})},
      {"eight", std::vector<Value>(8, Value::Null()),
       Cat({Bytes{8, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0}, Word(0),
            Word(0), Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)})},
  };
  for (const Case& c : cases) {
    MessageWriter m(Request::kExec);
    ASSERT_TRUE(m.Params(c.values)) << c.name;
    EXPECT_EQ(Body(m.Finish()), c.expected) << c.name;
  }
}

TEST(MessageWriter, TwoThirtyTwoBitFieldsShareAWord) {
  MessageWriter m(Request::kFinalize);
  m.U32Pair(0x01020304u, 0x0a0b0c0du);
  // The first argument takes the lower four bytes, and each half has its own low byte first.
  EXPECT_EQ(Body(m.Finish()), (Bytes{4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a}));
}

// A row tuple as a node writes it: one type nibble per column (first
// column in the low nibble), padded to a word, then the values.
Bytes RowHeader(const std::vector<uint8_t>& types) {
  // Two columns share a byte, rounded up. Types 3, 4, 1 give 0x43, 0x01 and six zeros; a type must
  // fit in four bits.
  Bytes b((types.size() + 1) / 2, 0);
  for (size_t i = 0; i < types.size(); ++i) {
    b[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? types[i] : types[i] << 4);
  }
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

// A whole body: column count, padded names, the row tuples as given and the marker that says
// whether more rows follow. `rows` may be empty.
Bytes RowsBody(const std::vector<std::string>& names, const Bytes& rows,
               uint64_t marker) {
  Bytes b = Word(names.size());
  for (const auto& n : names) b = Cat({b, TextBytes(n)});
  return Cat({b, rows, Word(marker)});
}

TEST(DecodeRows, EveryValueTypeAndBothMarkers) {
  // Eight types take four bytes, padded to one word. The blob has nine bytes so that its data
  // needs seven of padding after the length word.
  const Bytes row = Cat(
      {RowHeader({1, 2, 3, 4, 5, 9, 10, 11}),
       Word(static_cast<uint64_t>(std::numeric_limits<int64_t>::min())),
       Word(0xbff0000000000000ull),  // -1.0
       TextBytes("t"), Word(9),
       Cat({Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8'}, Bytes(7, 0)}),
       Word(0), Word(1700000000), TextBytes("2024-01-01"), Word(1)});
  const std::vector<std::string> names = {"i", "f", "t", "b",
                                          "n", "u", "d", "o"};
  for (const uint64_t marker : {kRowsDone, kRowsPart}) {
    const Bytes body = RowsBody(names, Cat({row, row}), marker);
    RowsBatch batch;
    ASSERT_TRUE(DecodeRows(body.data(), body.size(), batch));
    EXPECT_EQ(batch.more, marker == kRowsPart);
    EXPECT_EQ(batch.columns, names);
    ASSERT_EQ(batch.rows.size(), 2u);
    // The second of two equal rows is checked: it comes out right only if the first was consumed
    // to its exact end.
    const auto& r = batch.rows[1];
    EXPECT_EQ(r[0], Value::Integer(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(r[1], Value::Float(-1.0));
    EXPECT_EQ(r[2], Value::Text("t"));
    EXPECT_EQ(r[3], Value::Blob("012345678"));
    EXPECT_EQ(r[4].type, ValueType::kNull);
    EXPECT_EQ(r[5].type, ValueType::kUnixTime);
    EXPECT_EQ(r[5].integer, 1700000000);
    EXPECT_EQ(r[6].type, ValueType::kIso8601);
    EXPECT_EQ(r[6].bytes, "2024-01-01");
    EXPECT_EQ(r[7].type, ValueType::kBoolean);
    EXPECT_EQ(r[7].integer, 1);
  }
}

TEST(DecodeRows, HeaderWordsForSixteenAndSeventeenColumns) {
  // A word holds sixteen type nibbles, so 15 and 16 columns need one header word, 17 needs two and
  // 33 needs three.
  for (const size_t n : {1u, 2u, 15u, 16u, 17u, 33u}) {
    std::vector<std::string> names;
    Bytes values;
    for (size_t i = 0; i < n; ++i) {
      names.push_back("c" + std::to_string(i));
      // Each value is its own column index. A header taken as one word too long or too short would
      // shift the values, and the last column would not be n - 1.
      values = Cat({values, Word(i)});
    }
    const Bytes body = RowsBody(
        names, Cat({RowHeader(std::vector<uint8_t>(n, 1)), values}), kRowsDone);
    RowsBatch batch;
    ASSERT_TRUE(DecodeRows(body.data(), body.size(), batch)) << n;
    ASSERT_EQ(batch.rows.size(), 1u);
    EXPECT_EQ(batch.rows[0][n - 1], Value::Integer(static_cast<int64_t>(n - 1)))
        << n;
  }
}

// DecodeRows appends to the batch it is given: one row, then two more, make three. The flag `more`
// follows the latest body, and a body whose column names differ from the earlier ones is refused.
TEST(DecodeRows, BatchesOfOneQueryAccumulate) {
  const Bytes row = Cat({RowHeader({1}), Word(7)});
  const Bytes first = RowsBody({"a"}, row, kRowsPart);
  const Bytes second = RowsBody({"a"}, Cat({row, row}), kRowsDone);
  const Bytes renamed = RowsBody({"b"}, row, kRowsDone);
  RowsBatch batch;
  ASSERT_TRUE(DecodeRows(first.data(), first.size(), batch));
  EXPECT_TRUE(batch.more);
  ASSERT_TRUE(DecodeRows(second.data(), second.size(), batch));
  EXPECT_FALSE(batch.more);
  EXPECT_EQ(batch.rows.size(), 3u);
  EXPECT_FALSE(DecodeRows(renamed.data(), renamed.size(), batch));
}

// Every prefix of a valid body and every single corrupted byte is either
// decoded or refused; none reads outside the buffer (the sanitizer build
// sees to that: each prefix is copied into a block of exactly its size).
TEST(DecodeRows, TruncatedOrCorruptedBodiesAreRefused) {
  const Bytes row =
      Cat({RowHeader({3, 4, 1}), TextBytes("hello world"), Word(3),
           Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0}, Word(5)});
  const Bytes body = RowsBody({"x", "y", "z"}, Cat({row, row}), kRowsDone);
  // Stops short of the full size, because the whole body is valid and would decode.
  for (size_t n = 0; n < body.size(); ++n) {
    std::vector<uint8_t> prefix(body.begin(),
                                body.begin() + static_cast<long>(n));
    RowsBatch batch;
    EXPECT_FALSE(DecodeRows(prefix.data(), prefix.size(), batch)) << n;
  }
  for (size_t i = 0; i < body.size(); ++i) {
    // Each byte is replaced by these values, not XORed with them. The replacement may equal the
    // old byte or fall inside a text, leaving a valid body, so the result is not checked.
    for (const int flip : {0x00, 0xff, 0x80}) {
      Bytes bad = body;
      bad[i] = static_cast<uint8_t>(flip);
      RowsBatch batch;
      (void)DecodeRows(bad.data(), bad.size(), batch);  // must not crash
    }
  }
  struct Case {
    const char* name;
    Bytes body;
  };
  // Each body breaks one rule. For the length near 2^64, ~0 - 6 plus the 7 used in rounding up
  // wraps to 0, so a bounds check on the padded size alone would let it pass. The column count of
  // 2^30 comes with a body of only two words.
  const Case cases[] = {
      {"unknown type",
       RowsBody({"x"}, Cat({RowHeader({7}), Word(0)}), kRowsDone)},
      {"no columns", Cat({Word(0), Word(kRowsDone)})},
      {"blob longer than body",
       RowsBody({"x"}, Cat({RowHeader({4}), Word(1u << 20)}), kRowsDone)},
      // A length whose padded size wraps around to a few bytes.
      {"blob length near 2^64",
       RowsBody({"x"}, Cat({RowHeader({4}), Word(~0ull - 6), Word(0)}),
                kRowsDone)},
      {"trailing bytes", Cat({RowsBody({"x"}, {}, kRowsDone), Word(0)})},
      {"column count beyond body", Cat({Word(1u << 30), Word(kRowsDone)})},
  };
  for (const Case& c : cases) {
    RowsBatch batch;
    EXPECT_FALSE(DecodeRows(c.body.data(), c.body.size(), batch)) << c.name;
  }
  // A result with columns but no rows is valid, unlike the body without columns above.
  const Bytes empty = RowsBody({"x"}, {}, kRowsDone);
  RowsBatch batch;
  EXPECT_TRUE(DecodeRows(empty.data(), empty.size(), batch));
  EXPECT_TRUE(batch.rows.empty());
}

TEST(Reader, TextWithoutTerminatorAndShortWords) {
  // Eight letters and no zero: the search for the terminator has to stop at the end of the buffer.
  const Bytes unterminated(8, 'a');
  Reader r(unterminated.data(), unterminated.size());
  std::string s;
  EXPECT_FALSE(r.Text(s));
  EXPECT_TRUE(r.Failed());
  uint64_t v = 0;
  EXPECT_FALSE(r.U64(v));  // a failed reader stays failed
  // One byte short of a word, which must be refused rather than read in part.
  const Bytes seven(7, 0);
  Reader shortr(seven.data(), seven.size());
  EXPECT_FALSE(shortr.U64(v));
}

TEST(ParseAddress, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // The port must be 1 to 65535 in digits alone, so a sign or a letter is refused. An IPv6 host
  // needs brackets, which are stripped from the result; without them the colon before the port
  // cannot be told from those of the address.
  const Case cases[] = {
      {"127.0.0.1:9001", true, "127.0.0.1", 9001},
      {"node-1.example:1", true, "node-1.example", 1},
      {"[::1]:65535", true, "::1", 65535},
      {"localhost:0", false, "", 0},
      {"localhost:65536", false, "", 0},
      {"localhost:", false, "", 0},
      {":9001", false, "", 0},
      {"localhost", false, "", 0},
      {"::1:9001", false, "", 0},
      {"[::1]9001", false, "", 0},
      {"host:90x1", false, "", 0},
      {"ho st:9001", false, "", 0},
      {"host:+901", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    const auto a = ParseAddress(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // Refused forms have no host or port to compare; the values in their table rows are only
    // fillers.
    if (a) {
      EXPECT_EQ(a->host, c.host) << c.text;
      EXPECT_EQ(a->port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace sqlite3vb::remote
