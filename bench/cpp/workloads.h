// The workloads shared by the C++ layer's benchmark programs: W1 (every
// row of t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER), each
// cell read by name) and W2 (rows inserted through one prepared INSERT in
// one transaction), the checksum every variant folds its reads into, and
// the command line they all take.
#ifndef QUINTERA_BENCH_CPP_WORKLOADS_H_
#define QUINTERA_BENCH_CPP_WORKLOADS_H_

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct Checksum {
  int64_t ids = 0;
  int64_t text = 0;
  double prices = 0;
  int64_t qty = 0;

  void Print(const char* variant, double ms) const {
    std::printf("%s %.3f %" PRId64 ":%" PRId64 ":%.6f:%" PRId64 "\n", variant,
                ms, ids, text, prices, qty);
  }
};

// Row k of W2 (and of the W1 file): its name.
inline std::string Name(int64_t k) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "name-%07" PRId64, k);
  return buffer;
}

inline std::vector<std::string> Names(int64_t rows) {
  std::vector<std::string> names;
  names.reserve(size_t(rows));
  for (int64_t k = 1; k <= rows; ++k) names.push_back(Name(k));
  return names;
}

constexpr char kCreateW2[] =
    "CREATE TABLE w2(id INTEGER PRIMARY KEY, name TEXT, price REAL, "
    "qty INTEGER)";

// Times `body` once, in milliseconds.
template <class Body>
double TimeMs(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

[[noreturn]] inline void Usage(const char* program, const char* variants) {
  std::fprintf(stderr, "usage: %s VARIANT FILE [ROWS]\nVARIANT: %s\n", program,
               variants);
  std::exit(2);
}

}  // namespace bench

#endif  // QUINTERA_BENCH_CPP_WORKLOADS_H_
