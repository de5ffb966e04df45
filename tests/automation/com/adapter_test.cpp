// The adapter's error conversions, linked in directly: every BSTR they take
// from the platform is freed, also when building the record runs out of
// memory. BSTRs are counted with a malloc spy on the task allocator
// (OANOCACHE=1 in the environment makes them go through it uncached).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "automation/com/malloc_spy.h"
#include "quintera/automation/com/com_error.h"
#include "quintera/automation/com/com_ptr.h"

namespace {

// While set, operator new throws std::bad_alloc.
bool g_fail_new = false;

}  // namespace

void* operator new(std::size_t size) {
  if (g_fail_new) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quintera::com {
namespace {

class ComErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A spy whose blocks leaked stays registered (CoRevokeMallocSpy waits
    // for them): the one spy of the process serves again.
    HRESULT hr = CoRegisterMallocSpy(&spy_);
    ASSERT_TRUE(hr == S_OK || hr == CO_E_OBJISREG) << hr;
    // BSTRs must reach the spy: the platform's cache is off.
    char value[8] = {};
    ASSERT_GT(GetEnvironmentVariableA("OANOCACHE", value, sizeof value), 0u)
        << "run with OANOCACHE=1";
  }
  void TearDown() override {
    CoRevokeMallocSpy();
    CoUninitialize();
  }

  // Leaves an error info on the thread, as a failed call to a foreign
  // object does. Texts longer than any short-string buffer.
  void SetPendingError() {
    const RaisedError pending(-7, u"a foreign source text",
                              u"a foreign description text",
                              u"a foreign help file name", 42);
    ReportError(pending, IID_NULL);
  }

  static MallocSpy spy_;
};

MallocSpy ComErrorTest::spy_;

TEST_F(ComErrorTest, ErrorFromCallTakesThePendingRecordAndFreesItsTexts) {
  SetPendingError();
  spy_.Start();
  RaisedError e = ErrorFromCall(HRESULT(-7), nullptr);
  EXPECT_EQ(spy_.Live(), 0);
  EXPECT_EQ(e.Number, -7);
  EXPECT_EQ(e.Source, u"a foreign source text");
  EXPECT_EQ(e.Description, u"a foreign description text");
  EXPECT_EQ(e.HelpFile, u"a foreign help file name");
  EXPECT_EQ(e.HelpContext, 42);
  // Taken: a second call finds no pending record.
  EXPECT_EQ(ErrorFromCall(E_FAIL, nullptr).Description, u"Automation error");
}

TEST_F(ComErrorTest, ErrorFromCallFreesTheTextsWhenTheRecordCannotBeBuilt) {
  SetPendingError();
  spy_.Start();
  g_fail_new = true;
  bool threw = false;
  try {
    ErrorFromCall(HRESULT(-7), nullptr);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  g_fail_new = false;
  EXPECT_TRUE(threw);
  EXPECT_EQ(spy_.Live(), 0) << "BSTRs of the pending record leaked";
}

TEST_F(ComErrorTest, ReportErrorFreesItsCopies) {
  spy_.Start();
  SetPendingError();
  // What stays is the error info object the thread now holds, and its
  // texts; taking it and releasing it frees them.
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  info.Reset();
  EXPECT_EQ(spy_.Live(), 0);
}

}  // namespace
}  // namespace quintera::com
