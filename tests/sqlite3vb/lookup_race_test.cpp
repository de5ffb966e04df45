// The engine library's calls when another thread closes a connection or
// finalizes a statement after the call has found its slot but before it
// holds the connection's lock. The library's sources are built into this
// program with the hook that runs at that point, so each race is made to
// happen every time rather than by chance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "sqlite3vb.h"

namespace sqlite3vb {
// The hook of the library's test build (see handles.h).
extern void (*between_lookup_and_lock)(int32_t handle);
}  // namespace sqlite3vb

namespace {

constexpr int32_t kMisuse = 21;

// Runs `action` once, on another thread, the next time a call reaches the
// point between its lookup and its lock; the call goes on when it is done.
class OnceBetweenLookupAndLock {
 public:
  explicit OnceBetweenLookupAndLock(std::function<void()> action) {
    Action() = std::move(action);
    sqlite3vb::between_lookup_and_lock = [](int32_t) {
      sqlite3vb::between_lookup_and_lock = nullptr;  // once
      std::thread(std::move(Action())).join();
    };
  }
  ~OnceBetweenLookupAndLock() { sqlite3vb::between_lookup_and_lock = nullptr; }
  OnceBetweenLookupAndLock(const OnceBetweenLookupAndLock&) = delete;
  OnceBetweenLookupAndLock& operator=(const OnceBetweenLookupAndLock&) = delete;

 private:
  static std::function<void()>& Action() {
    static std::function<void()> action;
    return action;
  }
};

// `call` on another thread: a lock left held by an earlier call shows as a
// call that never returns, which ends the program rather than hang the run.
template <typename Call>
auto WithinSeconds(Call call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fputs("a call did not return: a connection's lock is still held\n",
               stderr);
    std::_Exit(1);
  }
  return done.get();
}

int32_t Open() {
  int32_t handle = 0;
  EXPECT_EQ(sqlite3_open(":memory:", &handle), 0);
  return handle;
}

int32_t Prepare(int32_t connection, const char* sql) {
  int32_t statement = 0;
  EXPECT_EQ(
      sqlite3vb_prepare(connection, sql, static_cast<int32_t>(std::strlen(sql)),
                        &statement, nullptr),
      0);
  return statement;
}

// sqlite_get_table's failure text and row count; the table is freed.
std::pair<std::string, int32_t> GetTable(int32_t handle, const char* sql) {
  char* err = nullptr;
  sqlite3vb_table* table = sqlite_get_table(handle, sql, &err);
  std::string message = err != nullptr ? err : "";
  std::free(err);
  std::free(table);
  return {message, number_of_rows_from_last_call()};
}

TEST(LookupRace, ConnectionClosedBeforeTheLock) {
  const int32_t handle = Open();
  {
    OnceBetweenLookupAndLock close(
        [&] { EXPECT_EQ(sqlite3_close(handle), 0); });
    // Found open, closed before locked: refused as a closed handle, without
    // reaching the closed sqlite3 connection.
    auto [message, rows] = GetTable(handle, "SELECT 1");
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(rows, 0);
  }
  // The slot is free again and unlocked: it is reused by the next open,
  // whose calls go through; the old handle stays refused.
  const int32_t next = WithinSeconds(Open);
  EXPECT_NE(next, handle);
  EXPECT_EQ(WithinSeconds([&] { return GetTable(next, "SELECT 1"); }).second,
            1);
  EXPECT_EQ(WithinSeconds([&] { return sqlite3_close(handle); }), kMisuse);
  EXPECT_EQ(WithinSeconds([&] { return sqlite3_close(next); }), 0);
}

TEST(LookupRace, ConnectionCalledAgainAfterARefusal) {
  // The same through a connection call that is not sqlite_get_table.
  const int32_t handle = Open();
  {
    OnceBetweenLookupAndLock close(
        [&] { EXPECT_EQ(sqlite3_close(handle), 0); });
    EXPECT_EQ(sqlite3vb_changes64(handle), 0);
  }
  EXPECT_EQ(WithinSeconds([&] { return sqlite3_close(handle); }), kMisuse);
}

TEST(LookupRace, StatementFinalizedOrReusedBeforeTheLock) {
  struct Case {
    const char* name;
    bool reuse;  // prepare another statement into the freed slot
  };
  for (const Case& c : {Case{"finalized", false}, Case{"reused", true}}) {
    SCOPED_TRACE(c.name);
    const int32_t connection = Open();
    const int32_t statement = Prepare(connection, "SELECT ?");
    int32_t other = 0;
    {
      OnceBetweenLookupAndLock finalize([&] {
        EXPECT_EQ(sqlite3vb_finalize(statement), 0);
        if (c.reuse) other = Prepare(connection, "SELECT ?, ?, ?");
      });
      // Found live, gone before locked: an unknown handle, not the
      // statement now in its slot.
      EXPECT_EQ(sqlite3vb_parameter_count(statement), -1);
    }
    // The connection's lock was given back: its calls go through.
    EXPECT_EQ(WithinSeconds([&] { return sqlite3vb_changes64(connection); }),
              0);
    if (c.reuse) {
      EXPECT_EQ(WithinSeconds([&] { return sqlite3vb_parameter_count(other); }),
                3);
    }
    EXPECT_EQ(WithinSeconds([&] { return sqlite3vb_finalize(statement); }),
              kMisuse);
    EXPECT_EQ(WithinSeconds([&] { return sqlite3_close(connection); }), 0);
  }
}

}  // namespace
