// One instance of the component module called from several threads at
// once: calls on one object run one at a time, so nothing is lost, doubled
// or corrupted (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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

// One thread runs a command's ExecuteRows that fails at its last row and
// rolls back, over and over, while the others INSERT through the database
// the command was prepared on: the command and the database share one
// connection lock, so no INSERT lands inside the rows' transaction, and
// every INSERT reported done is in the file.
TEST_F(ComponentThreadsTest, WritesDoneWhileACommandsRowsRollBackAllStay) {
  ASSERT_EQ(Exec(u"CREATE TABLE k(id INTEGER PRIMARY KEY)"), "ok True");
  Dispatch cmd = Create(automation::kCommandClass.clsid);
  ASSERT_EQ(cmd.Method(u"Prepare", {ByVal(db_.AsVariant()),
                                    ByVal(S(u"INSERT INTO k VALUES (?)"))}),
            "ok Empty");
  constexpr Long kRows = 200;
  VariantArray array({Bound{0, kRows - 1}, Bound{0, 0}});
  for (Long r = 0; r < kRows; ++r) {
    array.Cells()[size_t(r)] = Variant::Long(r == kRows - 1 ? 1 : r + 1);
  }
  const Variant rows = Variant::Array(std::move(array));
  constexpr int kRounds = 100;
  std::atomic<bool> stop{false};
  std::atomic<size_t> writing{0};
  std::vector<long> done(kThreads, 0);
  std::vector<std::string> faults(kThreads);
  OnThreads([&](size_t t) {
    if (t == 0) {
      Dispatch mine = Share(cmd);
      while (writing.load() < kThreads - 1) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        Variant line;
        const std::string outcome =
            mine.Method(u"ExecuteRows", {ByVal(rows), ByRef(line)});
        if (outcome.rfind("raised -9995 | command | UNIQUE constraint", 0) !=
                0 ||
            Show(line) != "Long 199") {
          faults[t] += outcome + " at " + Show(line) + "; ";
        }
        std::this_thread::yield();
      }
      stop.store(true);
      return;
    }
    Dispatch db = Share(db_);
    const Variant sql =
        S(u"INSERT INTO t VALUES (" + Utf8ToUtf16(std::to_string(t)) + u")");
    bool first = true;
    while (!stop.load()) {
      const std::string outcome = db.Method(u"Execute", {ByVal(sql)});
      if (outcome == "ok True") {
        ++done[t];
      } else {
        faults[t] += outcome + "; ";
      }
      if (first) writing.fetch_add(1);
      first = false;
      std::this_thread::yield();
    }
  });
  long written = 0;
  for (size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    written += done[t];
  }
  // Counted through a fresh connection: committed rows only.
  Dispatch fresh = Create(automation::kDatabaseClass.clsid);
  Dispatch rs = Create(automation::kResultsetClass.clsid);
  ASSERT_EQ(fresh.Method(u"OpenDataBase", {ByVal(S(dir_.Folder() + u"t.db"))}),
            "ok True");
  Variant table = rs.AsVariant();
  ASSERT_EQ(fresh.Method(u"Execute",
                         {ByVal(S(u"SELECT (SELECT count(*) FROM t) AS n, "
                                  u"(SELECT count(*) FROM k) AS k")),
                          ByRef(table)}),
            "ok True");
  EXPECT_EQ(rs.Method(u"MoveFirst"), "ok Empty");
  const std::string in_file = rs.Method(u"Value", {ByVal(S(u"n"))});
  std::printf(
      "late-bound: ExecuteRows rolled back %d times; %ld INSERTs "
      "reported done, %s in the file\n",
      kRounds, written, in_file.substr(in_file.rfind(' ') + 1).c_str());
  EXPECT_EQ(in_file, "ok Long " + std::to_string(written));
  EXPECT_EQ(rs.Method(u"Value", {ByVal(S(u"k"))}), "ok Long 0");
  EXPECT_EQ(fresh.Method(u"CloseDataBase"), "ok True");
}

}  // namespace
}  // namespace quintera::testing
