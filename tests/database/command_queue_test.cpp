// The batch's command queue: indexes and count, the full queue, which
// entries are blank, and every text handed to the engine whole, whatever its
// length, its kind and where the blocks it was copied into begin and end.
#include "quintera/database/command_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintera/common/conversions.h"
#include "quintera/common/variant_array.h"
#include "quintera/engine/sqlite.h"
#include "support/expected_errors.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using testing::Outcome;

TEST(CommandQueueTest, AppendGivesEachTextTheNextIndex) {
  CommandQueue queue;
  EXPECT_EQ(queue.Count(), 0);
  for (Long k = 0; k < 40; ++k) {
    EXPECT_EQ(queue.Append(u"x"), k);
    EXPECT_EQ(queue.Count(), k + 1);
  }
}

// A full queue refuses the text with overflow and keeps what it holds: the
// count, and each entry as it was.
TEST(CommandQueueTest, FullQueueRaisesOverflowAndStaysAsItWas) {
  for (Long limit : {0, 1, 2, 17}) {
    CommandQueue queue(limit);
    for (Long k = 0; k < limit; ++k) queue.Append(k % 2 ? u"  " : u"a");
    EXPECT_EQ(Outcome([&] { queue.Append(u"refused"); }), testing::kOverflow)
        << limit;
    EXPECT_EQ(queue.Count(), limit);
    for (Long k = 0; k < limit; ++k) {
      EXPECT_EQ(queue[k].Blank(), k % 2 == 1) << limit << " " << k;
    }
  }
}

// Blank means nothing but U+0020: any other unit, white space or not, is
// content, in either form a text is kept in.
TEST(CommandQueueTest, BlankMeansOnlySpaces) {
  const struct {
    String text;
    bool blank;
  } cases[] = {
      {u"", true},
      {u" ", true},
      {String(300, u' '), true},
      {u"\t", false},
      {u"\n", false},
      {u"   x", false},
      {u"x   ", false},
      {u"\u00a0", false},  // no-break space, kept as UTF-16
      {u"\u3000", false},  // ideographic space
      {u"  \u00e9  ", false},
      {String(u" \0 ", 3), false},  // an embedded NUL, kept as UTF-16
  };
  CommandQueue queue;
  for (const auto& c : cases) queue.Append(c.text);
  for (Long k = 0; k < queue.Count(); ++k) {
    const auto& c = cases[static_cast<size_t>(k)];
    EXPECT_EQ(queue[k].Blank(), c.blank) << testing::U8(c.text);
  }
}

class CommandQueueRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.sqlite_open(dir_.Folder() + u"queue.db", handle_);
    ASSERT_NE(handle_, 0);
  }
  void TearDown() override { engine_.sqlite_close(handle_); }

  // Entry k run on the connection: the one cell of its table, or the error.
  std::string RunEntry(const CommandQueue& queue, Long k) {
    std::string cell;
    std::string outcome = Outcome([&] {
      String error;
      EngineTable table = queue[k].Run(engine_, handle_, error);
      if (!error.empty()) {
        cell = "error: " + testing::U8(error);
        return;
      }
      auto cells = table.ToVariantTable();
      cell = testing::U8(ToText(cells->At2(1, 0)));
    });
    return outcome == "no error" ? cell : outcome;
  }

  testing::TempDir dir_;
  sqlite engine_;
  Long handle_ = 0;
};

// Texts of every length around the block's size and a quarter of it (where
// a text gets a block of its own), plain and not, in an order that leaves
// every kind of remainder in a shared block: each reaches the engine whole.
TEST_F(CommandQueueRunTest, EveryTextReachesTheEngineWhole) {
  const size_t block = CommandQueue::kBlockBytes;
  std::vector<size_t> lengths = {0,
                                 1,
                                 2,
                                 7,
                                 100,
                                 block / 8,
                                 block / 8 - 1,
                                 block / 8 + 1,
                                 block / 4,
                                 block / 2,
                                 block,
                                 block + 1,
                                 3};
  for (size_t i = 0; i < 700; ++i) lengths.push_back(i * 37 % 300);
  CommandQueue queue;
  std::vector<std::string> expected;
  for (size_t i = 0; i < lengths.size(); ++i) {
    // Every third text is not plain ASCII; every fifth has an odd length
    // of its own SQL, so texts begin at every alignment.
    const char16_t letter =
        static_cast<char16_t>((i % 3 == 2 ? 0x100 : u'a') + i % 26);
    const String value(lengths[i], letter);
    queue.Append((i % 5 == 0 ? u"SELECT  '" : u"SELECT '") + value + u"'");
    expected.push_back(testing::U8(value));
  }
  ASSERT_EQ(queue.Count(), static_cast<Long>(lengths.size()));
  for (Long k = 0; k < queue.Count(); ++k) {
    ASSERT_EQ(RunEntry(queue, k), expected[static_cast<size_t>(k)])
        << "entry " << k;
  }
}

// What the engine cannot be given fails when the entry runs, and only that
// entry: the queue keeps the rest.
TEST_F(CommandQueueRunTest, TextWithNulFailsWhenItRuns) {
  CommandQueue queue;
  queue.Append(u"SELECT 'before'");
  queue.Append(String(u"SELECT 'a'\0DROP TABLE t", 22));
  queue.Append(u"SELECT 'after \u00e9'");
  EXPECT_EQ(RunEntry(queue, 0), "before");
  EXPECT_EQ(RunEntry(queue, 1), testing::kInvalidProcedureCall);
  EXPECT_EQ(RunEntry(queue, 2), "after \xc3\xa9");
}

}  // namespace
}  // namespace quintera
