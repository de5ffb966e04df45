// VariantCells on its own: a table of Variants of any shape read as cells
// counted from its first row and column, with a frame that says where those
// cells are in the table's own numbering.
#include "quintera/resultset/variant_cells.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quintera/common/conversions.h"

namespace quintera {
namespace {

// Most tables here hold, in each cell, that cell's own row-major position, so a wrong offset or
// row step shows up as a wrong number. The tests wrap such tables in VariantCells and check the
// frame, cell reads, header keys and the copy made from it. Reading by the table's own subscripts
// takes two steps: the frame's Find turns them into positions counted from 0, and Cell takes those
// positions. The table is handed over by unique_ptr, so a test that needs its contents afterwards
// copies them first.
Variant T(StringView text) { return Variant::String(text); }
Variant L(Long value) { return Variant::Long(value); }

// A table with the given bounds whose cell n (row-major) is the Long n.
std::unique_ptr<VariantTable> Numbered(std::vector<Bound> bounds) {
  auto table = std::make_unique<VariantTable>(std::move(bounds));
  // Numbering ignores the bounds: the first cell holds 0 whatever its subscripts are, and a table
  // without cells skips the loop.
  for (size_t i = 0; i < table->Cells().size(); ++i) {
    table->Cells()[i] = L(Long(i));
  }
  return table;
}

std::string Shape(const VariantCells& cells) {
  // The frame repeats the row and column counts as unsigned values; checking them here makes every
  // shape case also prove that the two agree.
  const TableFrame& f = cells.Frame();
  EXPECT_EQ(f.rows, uint32_t(cells.Rows()));
  EXPECT_EQ(f.columns, uint32_t(cells.Columns()));
  return "cells " + std::to_string(cells.Rows()) + "x" +
         std::to_string(cells.Columns()) + " from row " +
         std::to_string(f.first_row) + ", columns " +
         std::to_string(f.first_column) + ".." + std::to_string(f.last_column) +
         (f.has_columns ? " (dim 2)" : "") + ", dim 1 " +
         (f.has_rows
              ? std::to_string(f.lower_row) + ".." + std::to_string(f.upper_row)
              : std::string("none"));
}

TEST(VariantCellsTest, FrameAndCountsFollowTheTablesShape) {
  constexpr Long kMax = 2147483647;
  // Built by subtraction because 2147483648, without its sign, does not fit a 32-bit Long.
  constexpr Long kMin = -kMax - 1;
  struct Case {
    const char* name;
    std::vector<Bound> bounds;
    // With no columns, rows kMin..kMax would number 4294967296, more than a Long holds, so the
    // expected count is 0x0 while dim 1 still reports the full bounds.
    const char* shape;
  } cases[] = {
      {"rows and columns from 0",
       {{0, 2}, {0, 1}},
       "cells 3x2 from row 0, columns 0..1 (dim 2), dim 1 0..2"},
      {"offset bounds",
       {{-1, 1}, {5, 7}},
       "cells 3x3 from row -1, columns 5..7 (dim 2), dim 1 -1..1"},
      {"no columns: no cell, whatever the rows",
       {{kMin, kMax}, {0, -1}},
       "cells 0x0 from row -2147483648, columns 0..-1 (dim 2), "
       "dim 1 -2147483648..2147483647"},
      {"one dimension",
       {{2, 4}},
       "cells 0x0 from row 0, columns 0..-1, dim 1 2..4"},
      {"three dimensions: columns named, no cell readable",
       {{0, 1}, {3, 4}, {0, 0}},
       "cells 0x0 from row 0, columns 3..4 (dim 2), dim 1 0..1"},
      {"no dimension", {}, "cells 0x0 from row 0, columns 0..-1, dim 1 none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariantCells cells(Numbered(c.bounds));
    EXPECT_EQ(Shape(cells), c.shape);
  }
}

TEST(VariantCellsTest, CellsCountFromTheFirstRowAndColumn) {
  // Rows -1..1, columns 5..7: the table's (r, c) is cells (r + 1, c - 5).
  VariantCells cells(Numbered({{-1, 1}, {5, 7}}));
  const TableFrame& f = cells.Frame();
  for (Long r = -1; r <= 1; ++r) {
    for (Long c = 5; c <= 7; ++c) {
      Long cell_row = -1;
      Long cell_column = -1;
      // ASSERT rather than EXPECT, since the Cell read below needs the positions Find fills in.
      // For (0, 6) they are (1, 1), whose value is 1 * 3 + 1 = 4.
      ASSERT_TRUE(f.Find(r, c, cell_row, cell_column));
      EXPECT_EQ(cells.Cell(cell_row, cell_column).AsLong(),
                (r + 1) * 3 + (c - 5))
          << r << ", " << c;
    }
  }
  // Just outside on every side, and as far as a Long goes.
  constexpr Long kMax = 2147483647;
  constexpr Long kMin = -kMax - 1;
  // The extremes catch range checks that subtract first: kMax - (-1) does not fit a Long.
  for (auto [r, c] : {std::pair{-2, 5},
                      {2, 5},
                      {0, 4},
                      {0, 8},
                      {kMin, 5},
                      {kMax, 5},
                      {0, kMin},
                      {0, kMax}}) {
    Long cell_row;
    Long cell_column;
    EXPECT_FALSE(f.Find(r, c, cell_row, cell_column)) << r << ", " << c;
  }
  // A wide table: the row step is the number of columns, not of rows.
  VariantCells wide(Numbered({{0, 1}, {0, 3}}));
  // 1 * 4 + 2 = 6; stepping by the two rows would give 4.
  EXPECT_EQ(wide.Cell(1, 2).AsLong(), 6);
}

TEST(VariantCellsTest, HeaderKeysAreEqualExactlyForEqualFirstRows) {
  auto key = [](std::vector<Variant> header) {
    auto table = std::make_unique<VariantTable>(
        std::vector<Bound>{{0, 1}, {0, Long(header.size()) - 1}});
    for (size_t c = 0; c < header.size(); ++c) {
      table->At2(0, Long(c)) = header[c];
      table->At2(1, Long(c)) = L(Long(c) + 100);  // never part of the key
    }
    std::string out = "stale";
    // The VariantCells is a temporary, so the key must live in the caller's own string to outlast
    // it.
    VariantCells(std::move(table)).HeaderKey(out);
    return out;
  };
  EXPECT_EQ(key({T(u"id"), T(u"name")}), key({T(u"id"), T(u"name")}));
  // The first two headers both join to "idname", so a key must mark where each cell ends. The
  // others differ only in letter case, in the type holding 1, or in Null, Empty and empty text.
  const std::vector<std::vector<Variant>> distinct = {
      {T(u"id"), T(u"name")},
      {T(u"idn"), T(u"ame")},
      {T(u"ID"), T(u"name")},
      {L(1), T(u"name")},
      {Variant::Integer(1), T(u"name")},
      {Variant::Double(1), T(u"name")},
      {Variant::Null(), T(u"name")},
      {Variant(), T(u"name")},
      {T(u""), T(u"name")},
  };
  for (size_t i = 0; i < distinct.size(); ++i) {
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      EXPECT_NE(key(distinct[i]), key(distinct[j])) << i << " vs " << j;
    }
  }
}

TEST(VariantCellsTest, ToVariantTableGivesAnEqualCopy) {
  auto table = Numbered({{-1, 1}, {5, 7}});
  // Copied before the move below, which leaves `table` null.
  const VariantTable original = *table;
  VariantCells cells(std::move(table));
  const std::unique_ptr<VariantTable> copy = cells.ToVariantTable();
  EXPECT_TRUE(*copy == original);
}

}  // namespace
}  // namespace quintera
