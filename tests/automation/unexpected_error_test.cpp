// An exception that is neither a raised error nor an allocation failure (a
// fault in the component or in a client's object) reaches every client as
// one record, the platform's internal error 51: through the C++ API and
// through the late-bound dispatcher alike. The fault comes from a client's
// own resultset implementation, which Execute hands the table to.
#include <gtest/gtest.h>

#include <functional>

#include "quintera/automation/dispatcher.h"
#include "quintera/automation/type_description.h"
#include "quintera/common/result_target.h"
#include "support/engine_fixture.h"
#include "support/faults.h"

namespace quintera {
namespace {

using testing::Outcome;

class FaultyTarget final : public ResultTarget {
 public:
  explicit FaultyTarget(std::function<void()> fault)
      : fault_(std::move(fault)) {}
  void ArrayValues(const Variant&) override { fault_(); }

 private:
  std::function<void()> fault_;
};

using testing::kFaults;

class UnexpectedErrorTest : public testing::EngineFixture {};

TEST_F(UnexpectedErrorTest, CppClientsReceiveTheInternalError) {
  for (const auto& c : kFaults) {
    Ref<FaultyTarget> target = MakeRef<FaultyTarget>(c.raise);
    EXPECT_EQ(Outcome([&] { db_.Execute(u"SELECT 1", target.get()); }),
              c.expected)
        << c.what;
    EXPECT_EQ(Run(u"SELECT 1"), "no error") << c.what;
  }
}

TEST_F(UnexpectedErrorTest, LateBoundClientsReceiveTheInternalError) {
  for (const auto& c : kFaults) {
    const Variant sql = Variant::String(u"SELECT 1");
    const Variant target =
        Variant::Object(Ref<Object>(MakeRef<FaultyTarget>(c.raise)));
    const automation::Argument positional[] = {
        automation::Argument::ByValue(sql),
        automation::Argument::ByValue(target)};
    Variant result;
    automation::DispatchOutcome outcome = automation::Invoke(
        db_, automation::database_ids::kExecute, automation::kInvokeMethod,
        {positional, {}}, &result);
    EXPECT_EQ(outcome.status, automation::DispatchStatus::kRaised) << c.what;
    ASSERT_TRUE(outcome.error.has_value()) << c.what;
    EXPECT_EQ(testing::Describe(*outcome.error), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quintera
