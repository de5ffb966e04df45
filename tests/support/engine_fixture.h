// A database open on a fresh file in a temp folder, with helpers that render
// tables and outcomes as strings.
#ifndef QUINTERA_TESTS_SUPPORT_ENGINE_FIXTURE_H_
#define QUINTERA_TESTS_SUPPORT_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "quintera/common/conversions.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "support/raises.h"
#include "support/temp_dir.h"
#ifdef QUINTERA_TESTS_ON_CLUSTER
#include "cluster/suite_cluster.h"
#endif

namespace quintera::testing {

// One line per row, cells separated by '|': text as it is, Null as NULL.
inline std::string Dump(resultset& rs) {
  std::string out;
  rs.MoveFirst();
  rs.MoveBefore();  // the header row
  for (Long r = 0; r <= rs.Count(); ++r, rs.MoveNext()) {
    for (Long c = 0; c < rs.Columns(); ++c) {
      if (c) out += '|';
      Variant v = rs.Value(Variant::Long(c));
      out += v.IsNull() ? "NULL" : U8(ToText(v));
    }
    out += '\n';
  }
  return out;
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef QUINTERA_TESTS_ON_CLUSTER
    // The same cases over a cluster descriptor (tests/cluster/).
    ASSERT_EQ(db_.OpenDataBase(ClusterDescriptorFile(dir_)), kTrue);
#else
    ASSERT_EQ(db_.CreateDataBase(dir_.Folder(), u"test"), kTrue);
#endif
  }

  // The rows of `sql` as Dump renders them, or the error it raised.
  std::string Query(StringView sql) {
    resultset rs;
    std::string outcome = Outcome([&] { db_.Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  std::string Run(StringView sql) {
    return Outcome([&] { db_.Execute(sql); });
  }

  // A second connection on the same file, as a later client would open it.
  std::string QueryFresh(StringView sql) {
    database other;
    other.OpenDataBase(db_.DataBasePath());
    resultset rs;
    std::string outcome = Outcome([&] { other.Execute(sql, &rs); });
    return outcome == "no error" ? Dump(rs) : outcome;
  }

  TempDir dir_;
  database db_;
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_ENGINE_FIXTURE_H_
