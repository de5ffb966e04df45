// The late-bound short road (FindDirect) against the full road (Invoke):
// every member the short road takes, with every kind of argument a script
// passes it, gives the same answer both ways (the value, or the error with
// its five fields) and leaves its object in the same state. Each road runs
// on an object of its own, made alike, so a member that moves or clears
// something is compared by what it did as well.
#include "quintera/automation/short_road.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quintera/automation/dispatcher.h"
#include "quintera/automation/type_description.h"
#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/common/variant_array.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"
#include "quintera/resultset/resultset.h"
#include "support/raises.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

using automation::Argument;
using automation::CallArguments;
using automation::DirectPlace;
using automation::FindDirect;
using automation::MemberId;

std::string Describe(const RaisedError& e) {
  return "raised " + testing::Describe(e) + " | " + testing::U8(e.HelpFile) +
         " | " + std::to_string(e.HelpContext);
}

// A result as its kind and text, so Long 2 and Double 2 differ.
std::string Show(const Variant& v) {
  std::string text;
  try {
    text = testing::U8(ToText(v));
  } catch (const RaisedError&) {
    text = "(no text)";
  }
  return std::to_string(int(v.Type())) + ":" + text;
}

std::vector<Argument> ByValue(const std::vector<Variant>& args) {
  std::vector<Argument> out;
  for (const Variant& v : args) out.push_back(Argument::ByValue(v));
  return out;
}

template <class Core>
std::string ShortRoad(Core& target, MemberId id, uint16_t flags,
                      const std::vector<Variant>& args) {
  const std::vector<Argument> a = ByValue(args);
  const auto* entry = FindDirect<Core>(id, flags, a.data(), a.size());
  if (entry == nullptr) return "not on the short road";
  Variant result;
  try {
    entry->call(target, a.data(), &result);
  } catch (...) {
    return Describe(Erros::CaughtError());
  }
  return Show(result);
}

template <class Core>
std::string FullRoad(Core& target, MemberId id, uint16_t flags,
                     const std::vector<Variant>& args) {
  const std::vector<Argument> a = ByValue(args);
  Variant result;
  const automation::DispatchOutcome outcome =
      automation::Invoke(target, id, flags, CallArguments{a, {}}, &result);
  if (!outcome.ok()) return Describe(automation::ToRaisedError(outcome));
  return Show(result);
}

// The arguments a script may give a member of one parameter: positions in
// and out of range, names with and without a prefix, other kinds.
std::vector<std::vector<Variant>> OneArgumentKinds() {
  return {{Variant::Long(1)},
          {Variant::Long(2)},
          {Variant::Long(0)},
          {Variant::Long(99)},
          {Variant::Integer(2)},
          {Variant::Double(1.0)},
          {Variant::String(u"b")},
          {Variant::String(u":b")},
          {Variant::String(u"nope")},
          {Variant::Null()},
          {Variant()},
          {Variant::Boolean(true)}};
}

// Compares the two roads for every member on `Core`'s short road: `make`
// builds the object (afresh for each road), `state` reads what a call may
// have changed, `own` gives an answer that names the object itself (its
// connection's handle) in a form both objects share.
template <class Core>
void CompareRoads(
    const automation::InterfaceDesc& iface,
    const std::function<Ref<Core>()>& make,
    const std::function<std::string(Core&)>& state,
    const std::function<std::string(Core&, std::string)>& own =
        [](Core&, std::string answer) { return answer; }) {
  const auto& table = automation::DirectTableOf(static_cast<Core*>(nullptr));
  int compared = 0;
  for (const automation::MemberDesc& member : iface.members) {
    const int place = DirectPlace(member.id);
    if (place < 0 || table[size_t(place)].kind == 0) continue;
    const auto& entry = table[size_t(place)];
    if (entry.kind != uint16_t(member.kind)) continue;  // its other kind
    const std::vector<std::vector<Variant>> kinds =
        entry.count == 0 ? std::vector<std::vector<Variant>>{{}}
                         : OneArgumentKinds();
    for (const uint16_t flags :
         {entry.kind, uint16_t(automation::kInvokeMethod |
                               automation::kInvokePropertyGet)}) {
      for (size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(std::string(member.name) + " flags " +
                     std::to_string(flags) + " argument kind " +
                     std::to_string(k));
        Ref<Core> a = make();
        Ref<Core> b = make();
        const std::string short_answer =
            own(*a, ShortRoad(*a, member.id, flags, kinds[k]));
        ASSERT_NE(short_answer, "not on the short road");
        EXPECT_EQ(short_answer,
                  own(*b, FullRoad(*b, member.id, flags, kinds[k])));
        EXPECT_EQ(state(*a), state(*b));
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

class ShortRoadTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(ShortRoadTest, ResultsetMembersAnswerAsTheFullRoad) {
  // 6 data rows of 3 columns, the cursor on row 2: every count differs.
  auto make = [] {
    VariantTable table = VariantTable::Table(7, 3);
    table.At2(0, 0) = Variant::String(u"a");
    table.At2(0, 1) = Variant::String(u"b");
    table.At2(0, 2) = Variant::String(u"c");
    for (Long r = 1; r < 7; ++r) {
      table.At2(r, 0) = Variant::Long(10 * r);
      table.At2(r, 1) = Variant::String(u"text " + Widen(std::to_string(r)));
      table.At2(r, 2) = Variant::Double(r + 0.5);
    }
    Ref<resultset> rs = MakeRef<resultset>();
    rs->ArrayValues(Variant::Array(std::move(table)));
    rs->MoveTo(2);
    return rs;
  };
  auto state = [](resultset& rs) {
    return std::to_string(rs.RowNumber()) + " " + std::to_string(rs.Eof());
  };
  CompareRoads<resultset>(automation::kResultsetInterface, make, state);
}

TEST_F(ShortRoadTest, DatabaseMembersAnswerAsTheFullRoad) {
  auto make = [this] {
    Ref<database> db = MakeRef<database>();
    db->CreateDataBase(dir_.Folder(), u"roads");
    return db;
  };
  auto state = [](database& db) {
    return std::string(db.Handle() != 0 ? "open " : "closed ") +
           testing::U8(db.DataBasePath());
  };
  auto own = [](database& db, std::string answer) {
    return answer == Show(Variant::Long(db.Handle())) ? "its handle" : answer;
  };
  CompareRoads<database>(automation::kDatabaseInterface, make, state, own);
}

TEST_F(ShortRoadTest, CommandMembersAnswerAsTheFullRoad) {
  // Two parameters, 3 rows changed, rowid 13, bound values of two kinds:
  // every read differs from every other.
  Ref<database> db = MakeRef<database>();
  db->CreateDataBase(dir_.Folder(), u"roads");
  db->Execute(u"CREATE TABLE t(a, b)");
  db->Execute(
      u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      u"WHERE i < 10) INSERT INTO t(a) SELECT i FROM n");
  auto make = [&] {
    Ref<command> cmd = MakeRef<command>();
    cmd->Prepare(db.get(), u"INSERT INTO t(a, b) VALUES (:a, :b)");
    VariantArray rows({Bound{0, 2}, Bound{0, 1}});
    for (Variant& cell : rows.Cells()) cell = Variant::Long(7);
    cmd->ExecuteRows(Variant::Array(std::move(rows)));
    // The next fixture's rows get the same rowids.
    db->Execute(u"DELETE FROM t WHERE rowid > 10");
    cmd->Parameter(Variant::Long(1), Variant::String(u"one"));
    cmd->Parameter(Variant::Long(2), Variant::Double(2.5));
    return cmd;
  };
  auto state = [](command& cmd) {
    return Show(cmd.Parameter(Variant::Long(1))) + " " +
           Show(cmd.Parameter(Variant::Long(2))) + " " +
           std::to_string(cmd.Changes());
  };
  CompareRoads<command>(automation::kCommandInterface, make, state);
}

}  // namespace
}  // namespace quintera
