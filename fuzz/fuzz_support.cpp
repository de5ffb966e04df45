#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "linked_engine.h"
#include "quintera/engine/sqlite.h"
#include "quintera/platform/library_loader.h"
#include "sqlite3.h"

namespace quintera::fuzz {

namespace {

std::filesystem::path g_sandbox;

void RemoveSandbox() {
  std::error_code ec;
  if (!g_sandbox.empty()) std::filesystem::remove_all(g_sandbox, ec);
}

// Steps left for the current input, in units of kStepsPerCall.
constexpr int kStepsPerCall = 1000;
constexpr long kCallsPerInput = 300;  // 300,000 steps
long g_calls_left = kCallsPerInput;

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

}  // namespace

void EnterSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/quintera-fuzz.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data()) || ::chdir(buffer.data()) != 0) {
    std::perror("quintera fuzz sandbox");
    std::abort();
  }
  g_sandbox = buffer.data();
  std::atexit(&RemoveSandbox);
}

void ClearSandbox() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_sandbox, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void UseLinkedEngine() {
  static LinkedLoader loader;
  SetEngineLoader(&loader);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
  sqlite3_initialize();
  sqlite3_hard_heap_limit64(256 << 20);
  sqlite3_auto_extension(
      reinterpret_cast<void (*)()>(&LimitConnection));  // NOLINT
}

void ResetEngineBudget() { g_calls_left = kCallsPerInput; }

}  // namespace quintera::fuzz
