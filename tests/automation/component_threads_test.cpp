// One instance of the component module called from several threads at
// once: calls on one object run one at a time, so nothing is lost, doubled
// or corrupted (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "component_client.h"
#include "quintera/common/variant_array.h"
#include "support/temp_dir.h"

namespace quintera::testing {
namespace {

constexpr size_t kThreads = 4;

// A second hold on the same instance, for a thread of its own (a Dispatch
// keeps the last result, so threads never share one).
Dispatch Share(const Dispatch& d) {
  d.get()->AddRef();
  return Dispatch(d.get());
}

// Runs body(t) on kThreads threads started together.
template <class Body>
void OnThreads(Body body) {
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& th : threads) th.join();
}

class ComponentThreadsTest : public ComponentQueryTest {
 protected:
  void SetUp() override {
    ComponentQueryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateIn(u"t"), "ok True");
    ASSERT_EQ(Exec(u"CREATE TABLE t(v)"), "ok True");
  }
};

// Every thread queues commands and runs queries on the same database; the
// queue ends up with each command once under its own index, and the batch
// inserts every row.
TEST_F(ComponentThreadsTest, CommandsAndQueriesOnOneDatabase) {
  constexpr size_t kEach = 300;
  std::vector<std::vector<std::string>> indexes(kThreads);
  std::vector<std::string> faults(kThreads);
  OnThreads([&](size_t t) {
    Dispatch db = Share(db_);
    for (size_t i = 0; i < kEach; ++i) {
      std::string value = std::to_string(t * kEach + i);
      std::string index = db.Method(
          u"addCommand",
          {ByVal(S(u"INSERT INTO t VALUES (" + Utf8ToUtf16(value) + u")"))});
      indexes[t].push_back(index);
      if (i % 10 == 0) {
        std::string query =
            db.Method(u"Execute", {ByVal(S(u"SELECT count(*) FROM t"))});
        if (query != "ok True") faults[t] += query + "; ";
      }
    }
  });
  std::set<std::string> seen;
  for (size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    seen.insert(indexes[t].begin(), indexes[t].end());
  }
  EXPECT_EQ(seen.size(), size_t(kThreads * kEach));  // no index twice
  for (size_t k = 0; k < kThreads * kEach; ++k) {
    EXPECT_EQ(seen.count("ok Long " + std::to_string(k)), 1u) << k;
  }

  EXPECT_EQ(db_.Method(u"ExecuteAll"), "ok True");
  Variant table = rs_.AsVariant();
  ASSERT_EQ(db_.Method(u"Execute",
                       {ByVal(S(u"SELECT count(*) AS n, count(DISTINCT v) AS "
                                u"d, min(v) AS lo, max(v) AS hi FROM t")),
                        ByRef(table)}),
            "ok True");
  EXPECT_EQ(rs_.Method(u"MoveFirst"), "ok Empty");
  std::string summary;
  for (const char16_t* c : {u"n", u"d", u"lo", u"hi"}) {
    summary += rs_.Method(u"Value", {ByVal(S(c))}) + ";";
  }
  EXPECT_EQ(summary, "ok Long 1200;ok Long 1200;ok Long 0;ok Long 1199;");
}

// One thread loads tables of different shapes into a resultset through the
// database while the others walk, read and reload it: every call either
// succeeds or raises one of the resultset's own errors, and every value
// read belongs to one of the tables.
TEST_F(ComponentThreadsTest, LoadsWhileOtherThreadsReadOneResultset) {
  ASSERT_EQ(db_.Method(u"Execute",
                       {ByVal(S(u"WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL "
                                u"SELECT x + 1 FROM s WHERE x < 40) "
                                u"INSERT INTO t SELECT x FROM s"))}),
            "ok True");
  constexpr int kRounds = 2000;
  const std::u16string queries[] = {
      u"SELECT v FROM t",
      u"SELECT 'x' AS v, 'y' AS w",
      u"SELECT v, v * 2 AS w FROM t WHERE v < 5",
      u"SELECT v FROM t WHERE v < 0",
  };
  // A table of the client's own, loaded now and then by one of the readers.
  VariantTable mine({Bound{0, 2}, Bound{0, 0}});
  mine.At2(0, 0) = S(u"v");
  mine.At2(1, 0) = Variant::Long(7);
  mine.At2(2, 0) = Variant::Long(8);
  const Variant own = Variant::Array(std::move(mine));
  std::vector<std::string> faults(kThreads);
  OnThreads([&](size_t t) {
    Dispatch db = Share(db_);
    Dispatch rs = Share(rs_);
    Variant table = rs.AsVariant();
    auto check = [&](const std::string& outcome) {
      if (outcome.rfind("ok ", 0) == 0) return;
      // Errors a resultset raises when another thread moved or reloaded
      // it in between: off the rows, a column absent from this table.
      if (outcome.rfind("raised 9 |", 0) == 0) return;
      if (outcome.rfind("raised 5 |", 0) == 0) return;
      faults[t] += outcome + "; ";
    };
    for (int i = 0; i < kRounds; ++i) {
      if (t == 0) {
        check(db.Method(u"Execute", {ByVal(S(queries[i % 4])), ByRef(table)}));
        continue;
      }
      check(rs.Method(u"MoveFirst"));
      check(rs.Method(u"hasNext"));
      check(rs.Get(u"Count"));
      check(rs.Method(u"getIndexByName", {ByVal(S(u"w"))}));
      std::string value = rs.Method(u"Value", {ByVal(S(u"v"))});
      check(value);
      if (value.rfind("ok ", 0) == 0 && value != "ok \"x\"" &&
          value != "ok \"v\"" && value.rfind("ok Long ", 0) != 0) {
        faults[t] += "read " + value + "; ";
      }
      if (t == 1 && i % 50 == 0) check(rs.Put(u"ArrayValues", own));
    }
  });
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << t;
}

}  // namespace
}  // namespace quintera::testing
