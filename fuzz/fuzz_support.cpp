/*
 * Sets up a process in which an engine linked into the program can be run on random input, and
 * turns fuzzer bytes into values. StartEngineHarness enters a temporary folder first, then routes
 * the core's engine binding to the linked functions and registers LimitConnection for later
 * connections. StartInput has to run before each input, because the connections share g_calls_left
 * and the files of the folder. PickDouble and ScalarOfKind touch none of that state and only
 * consume bytes from the provider.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "linked_engine.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"
#include "sqlite3.h"

namespace quintera::fuzz {

namespace {

// Stays empty until EnterSandbox has created and entered the folder.
std::filesystem::path g_sandbox;

// Runs as an exit handler, where an escaping exception would end in std::terminate, so file errors
// go to ec and are dropped.
void RemoveSandbox() {
  std::error_code ec;
  if (!g_sandbox.empty()) std::filesystem::remove_all(g_sandbox, ec);
}

// Steps left for the current input, in units of kStepsPerCall.
constexpr int kStepsPerCall = 1000;
constexpr long kCallsPerInput = 300;  // 300,000 steps
long g_calls_left = kCallsPerInput;

// The first 300 callbacks bring the counter from 300 to 0 and return 0; the next one makes it -1
// and returns 1, which interrupts the statement. The counter stays negative, so later long
// statements of the same input stop at their first callback.
int OnProgress(void*) { return --g_calls_left < 0 ? 1 : 0; }

int LimitConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 64 * 1024);
  sqlite3_progress_handler(db, kStepsPerCall, &OnProgress, nullptr);
  return SQLITE_OK;
}

// The loader the core uses to bind the engine: every name resolves to the
// function linked into this program.
class LinkedLoader final : public platform::LibraryLoader {
 public:
  void* Load(const std::string&) override { return this; }
  void* Find(void*, const char* name) override {
    return LinkedEngineFunction(name);
  }
};

void EnterSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/quintera-fuzz.XXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data()) || ::chdir(buffer.data()) != 0) {
    std::perror("quintera fuzz sandbox");
    std::abort();
  }
  g_sandbox = buffer.data();
  std::atexit(&RemoveSandbox);
}

void UseLinkedEngine() {
  static LinkedLoader loader;
  SetEngineLoader(&loader);
  // sqlite3_config is refused once SQLite is initialized, and the heap limit works only with
  // memory statistics on.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
  sqlite3_initialize();
  sqlite3_hard_heap_limit64(256 << 20);
  sqlite3_auto_extension(
      reinterpret_cast<void (*)()>(&LimitConnection));  // NOLINT
}

}  // namespace

void StartEngineHarness() {
  EnterSandbox();
  UseLinkedEngine();
}

void StartInput() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_sandbox, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  g_calls_left = kCallsPerInput;
}

double PickDouble(FuzzedDataProvider& in) {
  static const double kSpecial[] = {
      0.0,           -0.0,         0.5,          1.5,           2.5,
      -2.5,          2147483647.0, 2147483647.5, -2147483648.5, -657434.0,
      2958465.99999, 2958466.0,    1e300,        -1e300,        NAN,
      INFINITY,      -INFINITY};
  // About half the draws come from the table; it is the only source of NaN and infinities, since
  // ConsumeFloatingPoint gives finite values.
  if (in.ConsumeBool()) {
    return kSpecial[in.ConsumeIntegralInRange<size_t>(0,
                                                      std::size(kSpecial) - 1)];
  }
  return in.ConsumeFloatingPoint<double>();
}

Variant ScalarOfKind(int kind, FuzzedDataProvider& in, TextPicker text) {
  switch (kind) {
    case 0:
      return Variant();
    case 1:
      return Variant::Null();
    case 2:
      return Variant::Integer(in.ConsumeIntegral<int16_t>());
    case 3:
      return Variant::Long(in.ConsumeIntegralInRange<Long>(-3, 5));
    case 4:
      return Variant::Long(in.ConsumeIntegral<int32_t>());
    case 5:
      return Variant::Single(static_cast<float>(PickDouble(in)));
    case 6:
      return Variant::Double(PickDouble(in));
    case 7:
      return Variant::Currency(in.ConsumeIntegral<int64_t>());
    case 8:
      return Variant::Date(PickDouble(in));
    case 9:
    case 10:
      return Variant::String(text(in));
    case 11:
      return Variant::Boolean(in.ConsumeBool());
    case 12:
      return Variant::Error(in.ConsumeIntegral<int32_t>());
    case 13:
      return Variant::Byte(in.ConsumeIntegral<uint8_t>());
    case 14:
      return Variant::LongLong(in.ConsumeIntegral<int64_t>());
    case 15:
      return Variant::ULongLong(in.ConsumeIntegral<uint64_t>());
    case 16: {
      Decimal d;
      d.low = in.ConsumeIntegral<uint64_t>();
      d.high = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
      d.scale = in.ConsumeIntegralInRange<uint8_t>(0, 28);
      d.negative = in.ConsumeBool();
      return Variant::Decimal(d);
    }
    // Kind 17 lands here, with 0 to 4 bytes, fewer if the input runs out.
    default: {
      std::vector<uint8_t> bytes =
          in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4));
      return Variant::Bytes(bytes);
    }
  }
}

}  // namespace quintera::fuzz
