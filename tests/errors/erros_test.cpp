#include "quintera/errors/erros.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/expected_errors.h"
#include "support/faults.h"
#include "support/raises.h"

namespace quintera {
namespace {

TEST(ErrosTest, FixedErrorsCarryTheirExactFields) {
  const struct {
    void (*raise)();
    std::string expected;
  } cases[] = {
      {[] { Erros::RaiseCannotCreate(u"database"); }, testing::kCannotCreate},
      {[] { Erros::RaiseFileNotCreated(u"database"); },
       testing::kFileNotCreated},
      {[] { Erros::RaiseCannotOpen(u"database"); }, testing::kCannotOpen},
      {[] { Erros::RaiseEngineError(u" no such table: t ", u"database"); },
       testing::EngineError(" no such table: t ")},
      {[] { Erros::RaiseOutOfRange(u"resultset"); },
       testing::kResultsetOutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::Outcome(c.raise), c.expected);
    // Passing through a handler changes nothing.
    EXPECT_EQ(testing::Outcome([&] {
                Erros::WithHandler([&] {
                  c.raise();
                  return kTrue;
                });
              }),
              c.expected);
  }
}

TEST(ErrosTest, RaiseCurrentErrorWithNothingPendingReturnsTrue) {
  Erros::ArmHandler();
  EXPECT_EQ(Erros::RaiseCurrentError(), kTrue);
}

// A thread that never raised has nothing pending, before any handler is
// armed on it.
TEST(ErrosTest, ANewThreadStartsWithNothingPending) {
  RaisedError seen(-1, u"unread", u"unread");
  Boolean clear = false;
  std::thread([&] {
    seen = Erros::PendingError();
    try {
      clear = Erros::RaiseCurrentError();
    } catch (const RaisedError&) {
      clear = false;
    }
  }).join();
  EXPECT_EQ(seen.Number, 0);
  EXPECT_EQ(seen.Source, u"");
  EXPECT_EQ(seen.Description, u"");
  EXPECT_EQ(seen.HelpContext, 0);
  EXPECT_TRUE(clear);
}

TEST(ErrosTest, HandlersKeepHelpFileAndContextOfTheFirstRaise) {
  RaisedError first(1234, u"elsewhere", u"deep", u"help.chm", 42);
  RaisedError got;
  try {
    // Two nested handlers, as OpenDataBase around CreateDataBase.
    Erros::WithHandler(
        [&] { return Erros::WithHandler([&]() -> Boolean { throw first; }); });
  } catch (const RaisedError& e) {
    got = e;
  }
  EXPECT_EQ(got.Number, 1234);
  EXPECT_EQ(got.Source, u"elsewhere");
  EXPECT_EQ(got.Description, u"deep");
  EXPECT_EQ(got.HelpFile, u"help.chm");
  EXPECT_EQ(got.HelpContext, 42);
}

TEST(ErrosTest, ArmingClearsThePendingRecord) {
  try {
    Erros::WithHandler(
        []() -> Boolean { Erros::RaiseCannotOpen(u"database"); });
  } catch (const RaisedError&) {
  }
  EXPECT_EQ(Erros::PendingError().Number, -9997);
  Erros::ArmHandler();
  EXPECT_EQ(Erros::PendingError().Number, 0);
  EXPECT_EQ(Erros::PendingError().Source, u"");
}

std::string PendingFields() {
  const RaisedError& p = Erros::PendingError();
  return testing::Describe(p) + " | " + testing::U8(p.HelpFile) + " | " +
         std::to_string(p.HelpContext);
}

// Arming clears every field of the record a previous raise left, whether
// armed directly or by the handler helper (whose body then starts clean and
// leaves it clean when it succeeds).
TEST(ErrosTest, ArmingClearsAllFiveFieldsOfThePendingRecord) {
  const char* kClear = "0 |  |  |  | 0";
  const struct {
    const char* how;
    std::string (*arm)();
  } cases[] = {
      {"ArmHandler",
       [] {
         Erros::ArmHandler();
         return PendingFields();
       }},
      {"WithHandler, inside the body",
       [] { return Erros::WithHandler([] { return PendingFields(); }); }},
      {"WithHandler, after the body",
       [] {
         Erros::WithHandler([] { return kTrue; });
         return PendingFields();
       }},
  };
  for (const auto& c : cases) {
    Erros::SetPendingError(
        RaisedError(1234, u"elsewhere", u"deep", u"help.chm", 42));
    ASSERT_EQ(PendingFields(), "1234 | elsewhere | deep | help.chm | 42");
    EXPECT_EQ(c.arm(), kClear) << c.how;
  }
}

TEST(ErrosTest, AllocationFailureLeavesAsOutOfMemory) {
  EXPECT_EQ(testing::Outcome([] {
              Erros::WithHandler([]() -> Boolean { throw std::bad_alloc(); });
            }),
            testing::kOutOfMemory);
}

// Whatever else leaves a body (a fault, never an error of the convention)
// leaves the handler as one record, the platform's internal error.
TEST(ErrosTest, UnexpectedExceptionsLeaveAsTheInternalError) {
  for (const testing::Fault& c : testing::kFaults) {
    EXPECT_EQ(testing::Outcome([&] {
                Erros::WithHandler([&]() -> Boolean {
                  c.raise();
                  return kTrue;
                });
              }),
              c.expected)
        << c.what;
  }
}

// The step before the re-raise runs on the failure road only, after the
// body; handlers it runs itself (a rollback through Execute arms one) do
// not lose the kept error, and an error it raises leaves in its place.
TEST(ErrosTest, StepBeforeTheReRaiseRunsOnTheFailureRoadOnly) {
  std::string steps;
  auto step = [&] {
    steps += "step;";
    Erros::WithHandler([] { return kTrue; });
  };
  EXPECT_EQ(Erros::WithHandler(
                [&] {
                  steps += "body;";
                  return kTrue;
                },
                step),
            kTrue);
  EXPECT_EQ(steps, "body;");

  steps.clear();
  EXPECT_EQ(testing::Outcome([&] {
              Erros::WithHandler(
                  [&]() -> Boolean {
                    steps += "body;";
                    Erros::RaiseCannotOpen(u"database");
                  },
                  step);
            }),
            testing::kCannotOpen);
  EXPECT_EQ(steps, "body;step;");

  EXPECT_EQ(testing::Outcome([&] {
              Erros::WithHandler(
                  []() -> Boolean { Erros::RaiseCannotOpen(u"database"); },
                  [] { Erros::RaiseOutOfRange(u"resultset"); });
            }),
            testing::kResultsetOutOfRange);
}

}  // namespace
}  // namespace quintera
