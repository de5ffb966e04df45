// The short road on its own: the place of an ID in its table, which calls
// it takes, and CallMember choosing between it and the full road.
#include <gtest/gtest.h>

#include <string>

#include "quintera/automation/component.h"
#include "quintera/automation/short_road.h"
#include "quintera/common/platform_errors.h"
#include "quintera/errors/erros.h"
#include "quintera/resultset/resultset.h"
#include "support/expected_errors.h"
#include "support/raises.h"

namespace quintera::automation {
namespace {

TEST(ShortRoadChoiceTest, AnIdsPlaceIsItsSlotInEitherRange) {
  struct Case {
    MemberId id;
    int place;
  };
  const Case cases[] = {
      {0x60030000, 0},  {0x60030005, 5},  {0x6003000F, 15},
      {0x68030000, 16}, {0x68030002, 18}, {0x6803000F, 31},
      {0x60030010, -1}, {0x68030010, -1}, {0x60020000, -1},
      {0x70030000, -1}, {0, -1},          {-1, -1},
      {-3, -1},         {0x12345, -1},    {kUnknownMemberId, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectPlace(c.id), c.place) << std::hex << c.id;
  }
}

// The short road takes reads called with one argument per parameter, each
// with a value, and nothing else.
TEST(ShortRoadChoiceTest, FindDirectTakesOnlyTheUsualReads) {
  const Variant key = Variant::String(u"a");
  const Argument given[] = {Argument::ByValue(key)};
  const Argument omitted[] = {Argument::Omitted()};
  const Argument no_value[] = {{Argument::Mode::kByValue, nullptr, nullptr}};
  struct Case {
    MemberId id;
    uint16_t flags;
    const Argument* args;
    size_t count;
    bool taken;
  };
  const Case cases[] = {
      {resultset_ids::kValue, kInvokeMethod, given, 1, true},
      {resultset_ids::kValue, kInvokeMethod | kInvokePropertyGet, given, 1,
       true},
      {resultset_ids::kValue, kInvokePropertyGet, given, 1, false},
      {resultset_ids::kValue, kInvokeMethod, given, 0, false},
      {resultset_ids::kValue, kInvokeMethod, omitted, 1, false},
      {resultset_ids::kValue, kInvokeMethod, no_value, 1, false},
      {resultset_ids::kCount, kInvokePropertyGet, nullptr, 0, true},
      {resultset_ids::kCount, kInvokePropertyGet, given, 1, false},
      {resultset_ids::kCount, kInvokeMethod, nullptr, 0, false},
      {resultset_ids::kMoveTo, kInvokeMethod, given, 1, false},  // a Long
      {resultset_ids::kArrayValues, kInvokePropertyPut, given, 1, false},
      {resultset_ids::kGetIndexByName, kInvokeMethod, given, 1, false},
      {0, kInvokeMethod | kInvokePropertyGet, nullptr, 0, false},
      {-1, kInvokeMethod | kInvokePropertyGet, nullptr, 0, false},
      {0x12345, kInvokeMethod | kInvokePropertyGet, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDirect<resultset>(c.id, c.flags, c.args, c.count) != nullptr,
              c.taken)
        << std::hex << c.id << " flags " << c.flags << " count " << c.count;
  }
}

// A lock that counts how often it was taken.
struct CountingLock {
  int taken = 0;
  int held = 0;
  void lock() {
    ++taken;
    ++held;
  }
  void unlock() { --held; }
};

// CallMember: which road answered, and what.
struct Road {
  resultset rs;
  CountingLock lock;
  int full = 0;
  int raised = 0;

  std::string Call(MemberId id, uint16_t flags,
                   const component::DispatchParams* params, Variant* result) {
    const std::string answer = CallMember(
        rs, lock, id, flags, params, result, std::string("ok"),
        [&] {
          ++raised;
          return "raised " + testing::Describe(Erros::CaughtError());
        },
        [&] {
          ++full;
          return std::string("full road");
        });
    EXPECT_EQ(lock.held, 0);
    return answer;
  }
};

TEST(ShortRoadChoiceTest, CallMemberChoosesTheRoadItself) {
  Road road;
  Variant result;
  // Without arguments, or with positional ones only: the short road, under
  // the lock.
  EXPECT_EQ(
      road.Call(resultset_ids::kCount, kInvokePropertyGet, nullptr, &result),
      "ok");
  EXPECT_EQ(result, Variant::Long(0));
  component::DispatchParams none;
  EXPECT_EQ(
      road.Call(resultset_ids::kColumns, kInvokePropertyGet, &none, &result),
      "ok");
  EXPECT_EQ(road.lock.taken, 2);
  EXPECT_EQ(road.full, 0);

  // A member that raises on the short road: answered by `raised`, the
  // result slot as it was.
  const Variant key = Variant::String(u"missing");
  const Argument positional[] = {Argument::ByValue(key)};
  component::DispatchParams one{positional, 1, nullptr, 0};
  result = Variant::Long(7);
  EXPECT_EQ(road.Call(resultset_ids::kValue, kInvokeMethod, &one, &result),
            "raised " + testing::kInvalidProcedureCall);
  EXPECT_EQ(result, Variant::Long(7));
  EXPECT_EQ(road.raised, 1);

  // Any other call goes to the full road, which takes the lock itself.
  const NamedArgument named[] = {{0, Argument::ByValue(key)}};
  component::DispatchParams by_name{nullptr, 0, named, 1};
  component::DispatchParams both{positional, 1, named, 1};
  component::DispatchParams missing{nullptr, 1, nullptr, 0};
  EXPECT_EQ(road.Call(resultset_ids::kValue, kInvokeMethod, &by_name, &result),
            "full road");
  EXPECT_EQ(road.Call(resultset_ids::kValue, kInvokeMethod, &both, &result),
            "full road");
  EXPECT_EQ(road.Call(resultset_ids::kValue, kInvokeMethod, &missing, &result),
            "full road");
  EXPECT_EQ(road.Call(resultset_ids::kMoveTo, kInvokeMethod, &one, &result),
            "full road");
  EXPECT_EQ(road.Call(0x12345, kInvokeMethod, nullptr, &result), "full road");
  EXPECT_EQ(road.full, 5);
  EXPECT_EQ(road.lock.taken, 3);
}

}  // namespace
}  // namespace quintera::automation
