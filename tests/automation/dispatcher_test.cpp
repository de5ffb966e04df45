// The portable dispatcher in this process: the argument position of a
// refused coercion, names told apart, OptionalError's copies and moves.
#include "quintera/automation/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "quintera/automation/type_description.h"
#include "quintera/common/variant_array.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/engine_fixture.h"
#include "support/raises.h"

namespace quintera::automation {
namespace {

// Calls members by ID with arguments that cannot be coerced and checks the reported position, then
// resolves member and parameter names to IDs, then copies and moves OptionalError values. The
// dispatch test uses the fixture's database and a local resultset as targets; the other tests are
// plain and share no state. Most of them run a table of cases through one loop of checks.
class DispatcherTest : public testing::EngineFixture {};

// A type mismatch names the argument that caused it, for a String, a Long
// and an object parameter alike.
TEST_F(DispatcherTest, ATypeMismatchNamesItsArgument) {
  // One array serves as the bad argument in every case, since it converts to neither a String, a
  // Long nor an object.
  const Variant array = Variant::Array(VariantArray({Bound{0, 1}}));
  const Variant text = Variant::String(u"x");
  resultset rs;
  struct Case {
    Object* target;
    MemberId id;
    std::vector<Argument> args;
    int position;
  };
  // Positions count from zero. In the last two cases a valid text comes first, so the expected 1
  // shows that the position follows the failing argument and is not a constant 0.
  const Case cases[] = {
      {&db_, database_ids::kExecute, {Argument::ByValue(array)}, 0},
      {&rs, resultset_ids::kMoveTo, {Argument::ByValue(array)}, 0},
      {&db_,
       database_ids::kCreateDataBase,
       {Argument::ByValue(text), Argument::ByValue(array)},
       1},
      {&db_,
       database_ids::kExecute,
       {Argument::ByValue(text), Argument::ByValue(array)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Variant result;
    DispatchOutcome outcome =
        Invoke(*c.target, c.id, kInvokeMethod, {c.args, {}}, &result);
    EXPECT_EQ(outcome.status, DispatchStatus::kTypeMismatch);
    EXPECT_EQ(outcome.arg_error, c.position);
    // Stops the test here when no error was filled in, because the next line dereferences it.
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->Number, 13);
  }
}

// Names differ in any unit but letter case: the first unit counts too.
TEST(MemberNamesTest, EveryUnitOfANameCounts) {
  const InterfaceDesc& db = kDatabaseInterface;
  struct Case {
    std::vector<StringView> names;
    std::vector<MemberId> ids;
  };
  const Case cases[] = {
      {{u"Execute", u"lstr_Command"}, {database_ids::kExecute, 0}},
      {{u"EXECUTE", u"LSTR_COMMAND"}, {database_ids::kExecute, 0}},
      {{u"Execute", u"Xstr_Command"},
       {database_ids::kExecute, kUnknownMemberId}},
      {{u"Execute", u"lstr_CommandX"},
       {database_ids::kExecute, kUnknownMemberId}},
      {{u"Xxecute"}, {kUnknownMemberId}},
  };
  for (const Case& c : cases) {
    // Prefilled with 99, which no case expects, so a slot the lookup leaves unwritten fails the
    // comparison.
    std::vector<MemberId> ids(c.names.size(), 99);
    // One unknown name makes the whole status kUnknownName, yet the other slots are still
    // resolved: Execute with Xstr_Command gives kExecute and kUnknownMemberId.
    const bool all_known =
        std::find(c.ids.begin(), c.ids.end(), kUnknownMemberId) == c.ids.end();
    EXPECT_EQ(GetIDsOfNames(db, c.names, ids),
              all_known ? DispatchStatus::kOk : DispatchStatus::kUnknownName);
    EXPECT_EQ(ids, c.ids) << testing::U8(c.names.back());
  }
  EXPECT_EQ(FindMemberId(kResultsetInterface, u"Count"), resultset_ids::kCount);
  EXPECT_EQ(FindMemberId(kResultsetInterface, u"Xount"), std::nullopt);
  // The same miss has two forms: FindMemberId returns an empty optional, MemberIdOf the
  // kUnknownMemberId value.
  EXPECT_EQ(MemberIdOf(kResultsetInterface, u"Xount"), kUnknownMemberId);
}

// Puts all five fields in one string, so a single comparison catches any field lost; an empty
// error reads "empty".
std::string Fields(const OptionalError& e) {
  return e ? testing::Describe(*e) + " | " + Utf16ToUtf8(e->HelpFile) + " | " +
                 std::to_string(e->HelpContext)
           : "empty";
}

TEST(OptionalErrorTest, CopiesAndMovesCarryAllFiveFieldsOrNothing) {
  OptionalError full;
  full.emplace(7, u"source", u"description", u"help", 12);
  const std::string all = "7 | source | description | help | 12";
  ASSERT_EQ(Fields(full), all);
  const OptionalError none;

  OptionalError copied(full);
  EXPECT_EQ(Fields(copied), all);
  OptionalError copied_none(none);
  EXPECT_EQ(Fields(copied_none), "empty");

  // Assignment over an empty and over an engaged one, and of an empty one.
  OptionalError target;
  target = full;
  EXPECT_EQ(Fields(target), all);
  OptionalError other;
  // Holds different values beforehand, so anything left over from the old error would show after
  // the assignment.
  other.emplace(1, u"a", u"b");
  other = full;
  EXPECT_EQ(Fields(other), all);
  other = none;
  EXPECT_EQ(Fields(other), "empty");
  // The reference names target itself, making the next line a self-assignment that must keep the
  // fields.
  const OptionalError& same = target;
  target = same;
  EXPECT_EQ(Fields(target), all);

  OptionalError moved(std::move(copied));
  EXPECT_EQ(Fields(moved), all);
  OptionalError moved_into;
  moved_into.emplace(2, u"old", u"old");
  moved_into = std::move(moved);
  EXPECT_EQ(Fields(moved_into), all);
  // Moving from an empty error must clear the engaged destination, not leave its old value.
  OptionalError empty_source;
  moved_into = std::move(empty_source);
  EXPECT_EQ(Fields(moved_into), "empty");
  EXPECT_EQ(Fields(full), all) << "the source of a copy is kept";
}

}  // namespace
}  // namespace quintera::automation
