// ConvertTable and AdoptBlock over hand-built result blocks: every cell
// kind, text widening on each of its paths, blocks whose header or offsets
// do not add up, and the header key of adopted blocks.
#include "quintera/engine/table_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quintera/common/text.h"
#include "quintera/common/utf8_cells.h"
#include "support/expected_errors.h"
#include "support/raises.h"

namespace quintera {
namespace {

// A result block as the engine library lays it out: header, cells, then the
// payload bytes (TEXT zero-terminated).
class Block {
 public:
  struct Cell {
    int32_t type;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
  };

  Block(int32_t rows, int32_t columns, std::vector<Cell> cells)
      : rows_(rows), columns_(columns), cells_(std::move(cells)) {
    const size_t header =
        sizeof(sqlite3vb_table) + cells_.size() * sizeof(sqlite3vb_cell);
    std::string payload;
    std::vector<sqlite3vb_cell> raw;
    for (const Cell& c : cells_) {
      sqlite3vb_cell r{};
      r.type = c.type;
      if (c.type == SQLITE3VB_CELL_LONG) r.u.integer = c.integer;
      if (c.type == SQLITE3VB_CELL_DOUBLE) r.u.real = c.real;
      if (c.type == SQLITE3VB_CELL_TEXT || c.type == SQLITE3VB_CELL_BLOB) {
        r.size = static_cast<uint32_t>(c.bytes.size());
        r.u.offset = header + payload.size();
        payload += c.bytes;
        if (c.type == SQLITE3VB_CELL_TEXT) payload += '\0';
      }
      raw.push_back(r);
    }
    const size_t total = header + payload.size();
    storage_.assign((total + 7) / 8, 0);
    char* base = reinterpret_cast<char*>(storage_.data());
    sqlite3vb_table h{SQLITE3VB_TABLE_MAGIC, rows_, columns_, 0, total};
    std::memcpy(base, &h, sizeof h);
    if (!raw.empty()) {
      std::memcpy(base + sizeof h, raw.data(), raw.size() * sizeof(raw[0]));
    }
    std::memcpy(base + header, payload.data(), payload.size());
  }

  sqlite3vb_table& header() {
    return *reinterpret_cast<sqlite3vb_table*>(storage_.data());
  }
  sqlite3vb_cell& cell(size_t i) {
    return const_cast<sqlite3vb_cell&>(sqlite3vb_cells(&header())[i]);
  }

 private:
  int32_t rows_, columns_;
  std::vector<Cell> cells_;
  std::vector<uint64_t> storage_;  // 8-byte aligned, as malloc's blocks are
};

Block::Cell Text(std::string s) { return {SQLITE3VB_CELL_TEXT, 0, 0, s}; }
Block::Cell Blob(std::string s) { return {SQLITE3VB_CELL_BLOB, 0, 0, s}; }
Block::Cell Null() { return {SQLITE3VB_CELL_NULL, 0, 0, ""}; }
Block::Cell Long(int64_t v) { return {SQLITE3VB_CELL_LONG, v, 0, ""}; }
Block::Cell Double(double v) { return {SQLITE3VB_CELL_DOUBLE, 0, v, ""}; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TableConversionTest, CellsOfEveryKind) {
  Block block(2, 5,
              {Text("n"), Text("l"), Text("d"), Text("t"), Text("b"), Null(),
               Long(-2147483647 - 1), Double(0.1), Text(""),
               Blob(std::string("\0\xff\0", 3))});
  auto table = ConvertTable(block.header());
  ASSERT_EQ(table->Dimensions(), 2);
  EXPECT_EQ(table->LBound(1), 0);
  EXPECT_EQ(table->UBound(1), 1);
  EXPECT_EQ(table->LBound(2), 0);
  EXPECT_EQ(table->UBound(2), 4);
  EXPECT_EQ(table->At2(0, 3), Variant::String(u"t"));
  EXPECT_TRUE(table->At2(1, 0).IsNull());
  EXPECT_EQ(table->At2(1, 1), Variant::Long(-2147483647 - 1));
  EXPECT_EQ(table->At2(1, 2), Variant::Double(0.1));
  EXPECT_EQ(table->At2(1, 3), Variant::String(u""));
  const uint8_t bytes[] = {0, 0xff, 0};
  EXPECT_EQ(table->At2(1, 4), Variant::Bytes(bytes));
}

TEST(TableConversionTest, HeaderOnlyAndNoColumns) {
  Block none(1, 0, {});
  auto table = ConvertTable(none.header());
  EXPECT_EQ(table->UBound(1), 0);
  EXPECT_EQ(table->UBound(2), -1);
  EXPECT_TRUE(table->Cells().empty());
}

// Texts short and long (in place and in the reused buffer), ASCII or not,
// well-formed or not, each converted as Utf8ToUtf16 converts it. They share
// one block, so a long text followed by shorter ones shows that nothing of
// an earlier cell leaks into a later one.
TEST(TableConversionTest, TextsWidenAsUtf8ToUtf16Does) {
  const std::string cases[] = {
      "name-0000001",
      std::string(1000, 'x'),
      "\xc3\xa9t\xc3\xa9",                          // été
      std::string(256, 'y'),                        // the largest in place
      std::string(257, 'z'),                        // the smallest on the heap
      "\xe6\x95\xb0\xe6\x8d\xae \xf0\x9f\x98\x80",  // CJK and a surrogate pair
      Repeat("\xc3\xa9", 300),                      // long, not ASCII
      "bad \xff byte",
      "cut \xe6\x95",
      "a",
      std::string(1, '\x7f'),
      "\xc3\x41",  // only the first byte is not ASCII
      "\x80",
      "abcdefg\xc3",  // only the last
  };
  std::vector<Block::Cell> cells;
  for (const std::string& s : cases) cells.push_back(Text(s));
  const int32_t n = static_cast<int32_t>(cells.size());
  Block block(1, n, cells);
  auto table = ConvertTable(block.header());
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(table->At2(0, i), Variant::String(Utf8ToUtf16(cases[i])))
        << "case " << i;
  }
}

// Counts the releases of adopted test blocks, which own no memory.
int g_released = 0;
void CountRelease(void*) noexcept { ++g_released; }

std::unique_ptr<CellTable> Adopt(Block& block) {
  return AdoptBlock(&block.header(), &CountRelease);
}

// An adopted block reads, cell by cell, as the converted table holds it;
// its TEXT cells, and only those, also give their bytes, which convert to
// the cell's text.
void ExpectSameCells(Block& block) {
  auto table = ConvertTable(block.header());
  auto cells = Adopt(block);
  ASSERT_EQ(cells->Rows(), table->UBound(1) + 1);
  ASSERT_EQ(cells->Columns(), table->UBound(2) + 1);
  const auto* texts = dynamic_cast<const Utf8Cells*>(cells.get());
  ASSERT_NE(texts, nullptr);
  for (quintera::Long r = 0; r < cells->Rows(); ++r) {
    for (quintera::Long c = 0; c < cells->Columns(); ++c) {
      const Variant cell = cells->Cell(r, c);
      EXPECT_EQ(cell, table->At2(r, c)) << r << "," << c;
      std::string_view utf8 = "untouched";
      const bool is_text = texts->TextAt(r, c, utf8);
      EXPECT_EQ(is_text, cell.Type() == VarType::kString) << r << "," << c;
      if (is_text) {
        EXPECT_EQ(Variant::String(Utf8ToUtf16(utf8)), cell) << r << "," << c;
      } else {
        EXPECT_EQ(utf8, "untouched") << r << "," << c;
      }
    }
  }
  EXPECT_EQ(*cells->ToVariantTable(), *table);
}

TEST(TableConversionTest, AdoptedBlocksReadAsConvertedOnes) {
  Block kinds(2, 5,
              {Text("n"), Text("l"), Text("d"), Text("t"), Text("b"), Null(),
               Long(-2147483647 - 1), Double(0.1), Text(""),
               Blob(std::string("\0\xff\0", 3))});
  ExpectSameCells(kinds);
  Block texts(
      3, 2,
      {Text("a"), Text(std::string(300, 'x')), Text("\xc3\xa9t\xc3\xa9"),
       Text("bad \xff byte"), Text("name-0000001"), Blob("")});
  ExpectSameCells(texts);
  Block none(1, 0, {});
  ExpectSameCells(none);
  const int before = g_released;
  { auto cells = Adopt(none); }
  EXPECT_EQ(g_released, before + 1) << "the table gives its block back";
}

// A table of cells that are not kept as UTF-8.
class OtherCells final : public CellTable {
 public:
  quintera::Long Rows() const noexcept override { return 1; }
  quintera::Long Columns() const noexcept override { return 0; }
  Variant Cell(quintera::Long, quintera::Long) const override {
    return Variant();
  }
  void HeaderKey(std::string& key) const override { key.clear(); }
  std::unique_ptr<VariantTable> ToVariantTable() const override {
    return std::make_unique<VariantTable>(VariantTable::Table(1, 0));
  }
};

// AsUtf8Cells answers as dynamic_cast does, in any order of the kinds of
// tables it is given, the remembered type included.
TEST(TableConversionTest, AsUtf8CellsAnswersAsTheCastDoes) {
  Block block(1, 1, {Text("a")});
  auto adopted = Adopt(block);
  const OtherCells other;
  const CellTable* tables[] = {&other, &other, adopted.get(), adopted.get(),
                               &other, &other, nullptr,       adopted.get()};
  for (const CellTable* t : tables) {
    EXPECT_EQ(AsUtf8Cells(t), dynamic_cast<const Utf8Cells*>(t));
  }
}

// Two header rows share a key exactly when their cells are equal kind for
// kind and value for value.
TEST(TableConversionTest, HeaderKeysTellHeaderRowsApart) {
  struct Case {
    std::vector<Block::Cell> a, b;
    bool same;
  };
  const Case cases[] = {
      {{Text("id"), Text("name")}, {Text("id"), Text("name")}, true},
      {{}, {}, true},
      {{Text("id"), Text("name")}, {Text("id"), Text("Name")}, false},
      {{Text("ab"), Text("c")}, {Text("a"), Text("bc")}, false},
      {{Text("id")}, {Text("id"), Text("")}, false},
      {{Text("1")}, {Long(1)}, false},
      {{Long(1)}, {Long(2)}, false},
      {{Double(1)}, {Long(1)}, false},
      {{Null()}, {Text("")}, false},
      {{Text("")}, {Blob("")}, false},
      {{Null(), Long(5)}, {Null(), Long(5)}, true},
      // A name holding the TEXT kind's own byte.
      {{Text("a"), Text("b")},
       {Text("a\x03"
             "b")},
       false},
  };
  for (const Case& c : cases) {
    // A data row below the header plays no part.
    std::vector<Block::Cell> a = c.a, b = c.b;
    for (size_t i = 0; i < c.a.size(); ++i) a.push_back(Long(int64_t(i)));
    for (size_t i = 0; i < c.b.size(); ++i) b.push_back(Text("row"));
    Block x(2, int32_t(c.a.size()), a), y(2, int32_t(c.b.size()), b);
    std::string kx = "stale", ky;
    Adopt(x)->HeaderKey(kx);
    Adopt(y)->HeaderKey(ky);
    EXPECT_EQ(kx == ky, c.same) << ::testing::PrintToString(kx);
  }
}

TEST(TableConversionTest, BlocksThatDoNotAddUpAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(Block&);
  };
  const Case cases[] = {
      {"wrong magic", [](Block& b) { b.header().magic ^= 1; }},
      {"no header row", [](Block& b) { b.header().rows = 0; }},
      {"negative columns", [](Block& b) { b.header().columns = -1; }},
      {"block shorter than its header",
       [](Block& b) { b.header().bytes = sizeof(sqlite3vb_table) - 1; }},
      {"more cells than the block holds",
       [](Block& b) { b.header().rows = 3; }},
      // 2^30 * 2^30 cells of 16 bytes is 2^64 bytes: a size that wraps to 0.
      {"cell bytes beyond 64 bits",
       [](Block& b) {
         b.header().rows = 1 << 30;
         b.header().columns = 1 << 30;
       }},
      {"payload before the cells", [](Block& b) { b.cell(0).u.offset = 8; }},
      {"payload past the end",
       [](Block& b) { b.cell(0).u.offset = b.header().bytes + 1; }},
      {"payload running over the end", [](Block& b) { b.cell(0).size = 1000; }},
      {"unknown cell kind", [](Block& b) { b.cell(1).type = 9; }},
  };
  for (const Case& c : cases) {
    Block block(1, 2, {Text("abc"), Long(7)});
    c.spoil(block);
    EXPECT_EQ(testing::Outcome([&] { ConvertTable(block.header()); }),
              testing::kTypeMismatch)
        << c.what;
    const int before = g_released;
    EXPECT_EQ(testing::Outcome([&] { Adopt(block); }), testing::kTypeMismatch)
        << c.what << " (adopted)";
    EXPECT_EQ(g_released, before + 1) << c.what << ": the block is given back";
  }
}

}  // namespace
}  // namespace quintera
