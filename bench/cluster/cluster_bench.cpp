// Statements through the engine library on a local file and on a 3-node
// loopback cluster (nodes started here, killed at the end), in one run:
// an autocommit INSERT loop, INSERTs inside one transaction, point SELECTs,
// and writers on several connections at once. Prints, per workload and
// back end, the median and 99th percentile of one statement's wall time
// and the statements per second.
//
//   build/release/bin/cluster_bench [scale]     (scale 1: ~20 s)
//
// The client's own work per statement, for one kind of statement on one
// back end: N point SELECTs (a one-row table) or N autocommit INSERTs,
// with the wall time and this process's CPU time per statement (the nodes
// are other processes):
//
//   build/release/bin/cluster_bench 1 select|insert local|cluster N
//
// and the instructions this process executes per statement, from callgrind
// counting only the statements' loop (the nodes, started by this process,
// run natively: valgrind does not follow them):
//
//   valgrind --tool=callgrind -q --toggle-collect=cluster_bench_statements
//     --callgrind-out-file=/tmp/cb.out
//     build/release/bin/cluster_bench 1 select cluster 2000
//
// (one command line), then `grep summary /tmp/cb.out` gives the
// instructions of the N statements.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cluster/engine_api.h"

namespace {

using namespace quintera::testing;
using Clock = std::chrono::steady_clock;

struct Figures {
  double median_us = 0;
  double p99_us = 0;
  double per_second = 0;
};

Figures Summarize(std::vector<double> us, double wall_s) {
  std::sort(us.begin(), us.end());
  Figures f;
  f.median_us = us[us.size() / 2];
  f.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  f.per_second = static_cast<double>(us.size()) / wall_s;
  return f;
}

double Timed(int32_t h, const std::string& sql) {
  const auto start = Clock::now();
  const Outcome o = Call(h, sql);
  if (!o.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), o.error.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start)
      .count();
}

Figures Loop(int32_t h, int n, const std::string& before,
             const std::string& after,
             const std::function<std::string(int)>& sql) {
  if (!before.empty()) Timed(h, before);
  std::vector<double> us;
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) us.push_back(Timed(h, sql(i)));
  if (!after.empty()) Timed(h, after);
  return Summarize(us,
                   std::chrono::duration<double>(Clock::now() - start).count());
}

Figures Writers(const std::string& path, int writers, int each) {
  std::vector<std::vector<double>> us(static_cast<size_t>(writers));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      int32_t h = 0;
      Engine().open(path.c_str(), &h);
      for (int i = 0; i < each; ++i) {
        us[static_cast<size_t>(w)].push_back(
            Timed(h, "INSERT INTO c(w, i) VALUES (" + std::to_string(w) + ", " +
                         std::to_string(i) + ")"));
      }
      Engine().close(h);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& u : us) all.insert(all.end(), u.begin(), u.end());
  return Summarize(all,
                   std::chrono::duration<double>(Clock::now() - start).count());
}

void Print(const char* workload, const char* backend, const Figures& f) {
  std::printf("| %-34s | %-7s | %9.1f | %9.1f | %9.0f |\n", workload, backend,
              f.median_us, f.p99_us, f.per_second);
}

}  // namespace

// The statements of the per-statement mode, in a function of its own so
// that callgrind can count only them (--toggle-collect).
extern "C" __attribute__((noinline)) void cluster_bench_statements(
    int32_t h, int n, bool insert) {
  for (int i = 0; i < n; ++i) {
    Timed(h, insert
                 ? "INSERT INTO s(v) VALUES ('value " + std::to_string(i) + "')"
                 : std::string("SELECT v FROM s WHERE k = 1"));
  }
}

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  TempDir dir;
  NodeCluster cluster(3);
  const std::string remote_path =
      WriteDescriptor(dir, "bench.db", Descriptor(cluster, "bench"));
  const std::string local_path = (dir.path() / "local.db").string();
  if (argc > 4) {
    const bool insert = std::string(argv[2]) == "insert";
    const int n = std::atoi(argv[4]);
    int32_t h = 0;
    Engine().open(
        (std::string(argv[3]) == "cluster" ? remote_path : local_path).c_str(),
        &h);
    Timed(h,
          "CREATE TABLE s(k INTEGER PRIMARY KEY, v TEXT); INSERT INTO s VALUES "
          "(1, 'one')");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    cluster_bench_statements(h, n, insert);
    const double wall =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto micros = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e6 +
             static_cast<double>(t.tv_usec);
    };
    const double user = micros(after.ru_utime) - micros(before.ru_utime);
    const double sys = micros(after.ru_stime) - micros(before.ru_stime);
    std::printf(
        "%s: %d %s, wall %.1f us each; this process's CPU %.1f us "
        "each (%.1f%% of the wall), %.1f us of it in the kernel\n",
        argv[3], n, insert ? "autocommit INSERTs" : "point SELECTs", wall / n,
        (user + sys) / n, 100 * (user + sys) / wall, sys / n);
    Engine().close(h);
    return 0;
  }
  std::printf(
      "| workload | back end | median us | p99 us | statements/s "
      "|\n|---|---|---|---|---|\n");
  for (const bool remote : {false, true}) {
    const std::string& path = remote ? remote_path : local_path;
    const char* name = remote ? "cluster" : "local";
    int32_t h = 0;
    Engine().open(path.c_str(), &h);
    Timed(h, "CREATE TABLE a(k INTEGER PRIMARY KEY, v TEXT)");
    Timed(h, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
    Timed(h, "CREATE TABLE c(w INTEGER, i INTEGER)");
    Print("autocommit INSERT", name, Loop(h, 500 * scale, "", "", [](int i) {
            return "INSERT INTO a VALUES (" + std::to_string(i) + ", 'value')";
          }));
    Print("INSERT in one transaction", name,
          Loop(h, 10000 * scale, "BEGIN", "COMMIT", [](int i) {
            return "INSERT INTO t VALUES (" + std::to_string(i) + ", 'value')";
          }));
    Print("point SELECT", name, Loop(h, 5000 * scale, "", "", [scale](int i) {
            return "SELECT v FROM t WHERE k = " +
                   std::to_string((i * 7919) % (10000 * scale));
          }));
    Engine().close(h);
    Print("8 writers, autocommit INSERT", name, Writers(path, 8, 100 * scale));
  }
  return 0;
}
