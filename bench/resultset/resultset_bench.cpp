// Loading and walking a large result table through a resultset, against a
// plain std::vector of the same cells read by index.
//
// Time: the Google Benchmark cases below (run with --benchmark_repetitions
// for medians). Peak memory: `resultset_bench --peak-memory` runs each
// workload once in a fresh process of its own (this binary re-executed with
// --workload=NAME) and reports the process's peak resident set (ru_maxrss)
// for several runs, with an idle process as the floor. `--paired=N` times
// the load-and-walk workloads in alternation, N rounds, for ratios that hold
// up on a busy machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

constexpr Long kRows = 1'000'000;
constexpr Long kColumns = 4;
const char16_t* const kNames[kColumns] = {u"id", u"name", u"price", u"qty"};

// The cells of data row r (1-based), column c: a Long id, a short text, a
// Double and a small Long, as a typical query returns them.
Variant Cell(Long r, Long c) {
  switch (c) {
    case 0:
      return Variant::Long(r);
    case 1: {
      char16_t text[16] = u"item";
      std::u16string digits;
      for (Long v = r; v > 0; v /= 10)
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
      std::copy(digits.begin(), digits.end(), text + 4);
      return Variant::String(StringView(text, 4 + digits.size()));
    }
    case 2:
      return Variant::Double(r * 0.25);
    default:
      return Variant::Long(r % 100);
  }
}

// The plain baseline: data cells row-major in one vector, no header.
std::vector<Variant> LoadVector() {
  std::vector<Variant> cells;
  cells.reserve(static_cast<size_t>(kRows) * static_cast<size_t>(kColumns));
  for (Long r = 1; r <= kRows; ++r) {
    for (Long c = 0; c < kColumns; ++c) cells.push_back(Cell(r, c));
  }
  return cells;
}

// The same cells in a result table: header row 0, data rows 1..kRows.
std::unique_ptr<VariantTable> LoadTable() {
  auto table =
      std::make_unique<VariantTable>(VariantTable::Table(kRows + 1, kColumns));
  std::span<Variant> cells = table->Cells();
  for (Long c = 0; c < kColumns; ++c)
    cells[static_cast<size_t>(c)] = Variant::String(kNames[c]);
  size_t i = kColumns;
  for (Long r = 1; r <= kRows; ++r) {
    for (Long c = 0; c < kColumns; ++c) cells[i++] = Cell(r, c);
  }
  return table;
}

void WalkVector(const std::vector<Variant>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    Variant v = cells[i];  // a copy, as Value returns one
    benchmark::DoNotOptimize(v);
  }
}

void WalkByName(resultset& rs) {
  const Variant names[kColumns] = {
      Variant::String(kNames[0]), Variant::String(kNames[1]),
      Variant::String(kNames[2]), Variant::String(kNames[3])};
  while (rs.hasNext()) {
    for (const Variant& name : names) {
      Variant v = rs.Value(name);
      benchmark::DoNotOptimize(v);
    }
  }
}

void WalkByNumber(resultset& rs) {
  const Variant numbers[kColumns] = {Variant::Long(0), Variant::Long(1),
                                     Variant::Long(2), Variant::Long(3)};
  while (rs.hasNext()) {
    for (const Variant& number : numbers) {
      Variant v = rs.Value(number);
      benchmark::DoNotOptimize(v);
    }
  }
}

// The workloads measured for time and for peak memory.
void VectorLoadAndWalk() {
  std::vector<Variant> cells = LoadVector();
  WalkVector(cells);
}

// Execute's road: the table is handed over without a copy.
void ResultsetLoadAndWalk() {
  resultset rs;
  rs.TakeTable(LoadTable());
  WalkByName(rs);
}

// A client's road: ArrayValues keeps its own deep copy of the client's
// array, so the client's array and the copy coexist.
void ResultsetCopyLoadAndWalk() {
  Variant client = Variant::Array(LoadTable());
  resultset rs;
  rs.ArrayValues(client);
  WalkByName(rs);
}

void BM_VectorLoadAndWalk(benchmark::State& state) {
  for (auto _ : state) VectorLoadAndWalk();
}
void BM_ResultsetLoadAndWalk(benchmark::State& state) {
  for (auto _ : state) ResultsetLoadAndWalk();
}
void BM_ResultsetCopyLoadAndWalk(benchmark::State& state) {
  for (auto _ : state) ResultsetCopyLoadAndWalk();
}

// The loads alone: the cells into a vector, into a table, and a table
// handed to a resultset (everything freed inside the timing).
void BM_VectorLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoadVector());
}
void BM_TableLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoadTable());
}
void BM_ResultsetLoad(benchmark::State& state) {
  for (auto _ : state) {
    resultset rs;
    rs.TakeTable(LoadTable());
    benchmark::DoNotOptimize(rs.Count());
  }
}

// The walks alone, the load outside the timing.
void BM_VectorWalk(benchmark::State& state) {
  std::vector<Variant> cells = LoadVector();
  for (auto _ : state) WalkVector(cells);
}
void BM_ResultsetWalkByName(benchmark::State& state) {
  resultset rs;
  rs.TakeTable(LoadTable());
  for (auto _ : state) {
    rs.MoveFirst();
    rs.MoveBefore();
    WalkByName(rs);
  }
}
void BM_ResultsetWalkByNumber(benchmark::State& state) {
  resultset rs;
  rs.TakeTable(LoadTable());
  for (auto _ : state) {
    rs.MoveFirst();
    rs.MoveBefore();
    WalkByNumber(rs);
  }
}

BENCHMARK(BM_VectorLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsetLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsetCopyLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsetLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsetWalkByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsetWalkByNumber)->Unit(benchmark::kMillisecond);

struct Workload {
  const char* name;
  void (*run)();
};
const Workload kWorkloads[] = {
    {"idle", [] {}},
    {"vector", VectorLoadAndWalk},
    {"resultset", ResultsetLoadAndWalk},
    {"resultset-copy", ResultsetCopyLoadAndWalk},
};

// Runs `name` in a fresh process and returns its peak resident set in KiB.
long PeakKiB(const char* self, const char* name) {
  std::string flag = std::string("--workload=") + name;
  pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, flag.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

int PeakMemory(const char* self, int runs) {
  std::vector<long> medians;
  for (const Workload& w : kWorkloads) {
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i) peaks.push_back(PeakKiB(self, w.name));
    std::sort(peaks.begin(), peaks.end());
    if (peaks.front() < 0) {
      std::fprintf(stderr, "workload %s failed\n", w.name);
      return 1;
    }
    medians.push_back(peaks[peaks.size() / 2]);
    std::printf("%-15s peak RSS median %8ld KiB (min %ld, max %ld, %d runs)\n",
                w.name, medians.back(), peaks.front(), peaks.back(), runs);
  }
  const long idle = medians[0], vec = medians[1];
  for (size_t i = 2; i < medians.size(); ++i) {
    std::printf("%s / vector: %.3f (above the idle floor: %.3f)\n",
                kWorkloads[i].name, double(medians[i]) / double(vec),
                double(medians[i] - idle) / double(vec - idle));
  }
  return 0;
}

// Times the load-and-walk workloads in turn, `runs` rounds, and reports
// each one's median and the median of the per-round ratios to the vector:
// a round's workloads run back to back, so a ratio sees the same machine
// load on both sides even when other work slows the machine down.
int Paired(int runs) {
  const size_t kCount = std::size(kWorkloads) - 1;  // without "idle"
  std::vector<std::vector<double>> times(kCount), ratios(kCount);
  for (int round = 0; round < runs; ++round) {
    std::vector<double> t(kCount);
    for (size_t w = 0; w < kCount; ++w) {
      auto start = std::chrono::steady_clock::now();
      kWorkloads[w + 1].run();
      t[w] = std::chrono::duration<double, std::milli>(
                 std::chrono::steady_clock::now() - start)
                 .count();
      times[w].push_back(t[w]);
    }
    for (size_t w = 0; w < kCount; ++w) ratios[w].push_back(t[w] / t[0]);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (size_t w = 0; w < kCount; ++w) {
    std::printf(
        "%-15s median %7.1f ms (min %7.1f), ratio to vector: "
        "median of rounds %.3f\n",
        kWorkloads[w + 1].name, median(times[w]),
        *std::min_element(times[w].begin(), times[w].end()), median(ratios[w]));
  }
  return 0;
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  using quintera::kWorkloads;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--workload=", 11) == 0) {
      for (const auto& w : kWorkloads) {
        if (std::strcmp(arg + 11, w.name) == 0) {
          w.run();
          return 0;
        }
      }
      return 2;
    }
    if (std::strncmp(arg, "--paired", 8) == 0) {
      int runs = arg[8] == '=' ? std::atoi(arg + 9) : 9;
      return quintera::Paired(runs > 0 ? runs : 9);
    }
    if (std::strncmp(arg, "--peak-memory", 13) == 0) {
      int runs = arg[13] == '=' ? std::atoi(arg + 14) : 5;
      return quintera::PeakMemory("/proc/self/exe", runs > 0 ? runs : 5);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
