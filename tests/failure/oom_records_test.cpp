// Error records built or stored while memory runs out: each still says out
// of memory (7), never an empty record or a mix of an old one and a new.
#include <gtest/gtest.h>

#include <string>

#include "fail_alloc.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/raised_error.h"
#include "quintera/errors/erros.h"

namespace quintera {
namespace {

namespace fa = testing::failalloc;

// A text long enough to need a heap block of its own.
String LongText(char16_t c) { return String(200, c); }

TEST(OutOfMemoryRecordTest, APlatformErrorWithADetailRaisesSeven) {
  const String detail = LongText(u'd');
  Long number = -1;
  fa::Start(fa::Mode::kFromThenOn, 1);
  try {
    RaisePlatformError(PlatformError::kTypeMismatch, detail);
  } catch (const RaisedError& e) {
    number = e.Number;
  }
  fa::StopFailing();
  fa::Live();
  EXPECT_EQ(number, 7);
}

TEST(OutOfMemoryRecordTest, APendingRecordThatCannotBeCopiedReadsSeven) {
  Erros::StorePending(RaisedError(5, u"s", u"d"));  // the record exists
  const RaisedError big(11, LongText(u's'), LongText(u'd'), LongText(u'h'), 3);
  fa::Start(fa::Mode::kFromThenOn, 1);
  Erros::StorePending(big);
  fa::StopFailing();
  fa::Live();
  EXPECT_EQ(Erros::PendingError().Number, 7);
  EXPECT_EQ(Erros::PendingError().HelpContext, 0);
  EXPECT_TRUE(Erros::PendingError().HelpFile.empty());
}

// Out of memory within out of memory: the texts of the old record go, even
// when the new ones cannot be stored.
TEST(OutOfMemoryRecordTest, PendingOutOfMemoryKeepsNothingOfTheOldRecord) {
  // A short Source (held in place, too small for the new one) and a long
  // Description.
  Erros::StorePending(RaisedError(5, u"abc", LongText(u'd'), u"help", 9));
  fa::Start(fa::Mode::kFromThenOn, 1);
  Erros::PendOutOfMemory();
  fa::StopFailing();
  fa::Live();
  const RaisedError& p = Erros::PendingError();
  EXPECT_EQ(p.Number, 7);
  EXPECT_EQ(p.Source, u"");
  EXPECT_EQ(p.Description, u"");
  EXPECT_EQ(p.HelpFile, u"");
  EXPECT_EQ(p.HelpContext, 0);
  // With memory back, the texts are stored.
  Erros::PendOutOfMemory();
  EXPECT_EQ(Erros::PendingError().Source, kPlatformSource);
  EXPECT_EQ(Erros::PendingError().Description, u"Out of memory");
}

}  // namespace
}  // namespace quintera
