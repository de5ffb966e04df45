// The COM adapter's error funnel as an early-bound client reads it: the
// status a vtable member returns and the thread's error info, and for
// IDispatch::Invoke the EXCEPINFO record, for every kind of exception a
// member's body can let out. One that is neither a raised error nor an
// allocation failure arrives as the internal error 51, as it does for C++
// and late-bound clients.
#include "quintera/automation/com/com_error.h"

#include <gtest/gtest.h>
#include <oaidl.h>
#include <windows.h>

#include <string>

#include "quintera/common/text.h"
#include "support/faults.h"

namespace quintera::com {
namespace {

std::string U8(BSTR s) {
  return s ? Utf16ToUtf8(StringView(reinterpret_cast<const char16_t*>(s),
                                    ::SysStringLen(s)))
           : std::string();
}

// "number | source | description" as the client sees them: the number of
// the status and the texts of the thread's error info.
std::string Report(HRESULT hr) {
  std::string out = std::to_string(NumberOf(hr));
  IErrorInfo* info = nullptr;
  if (::GetErrorInfo(0, &info) != S_OK || !info) {
    return out + " | no error info";
  }
  BSTR source = nullptr;
  BSTR description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  out += " | " + U8(source) + " | " + U8(description);
  ::SysFreeString(source);
  ::SysFreeString(description);
  info->Release();
  return out;
}

using testing::kFaults;

class ComFunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { ::CoUninitialize(); }
};

TEST_F(ComFunnelTest, VtableMembersReportEveryFaultWithErrorInfo) {
  for (const auto& c : kFaults) {
    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(Report(Guard(IID_NULL, c.raise)), c.expected) << c.what;
  }
}

TEST_F(ComFunnelTest, InvokeReportsEveryFaultInItsExceptionRecord) {
  for (const auto& c : kFaults) {
    EXCEPINFO excep{};
    HRESULT hr;
    try {
      c.raise();
      hr = S_OK;
    } catch (...) {
      hr = ReportCaught(IID_NULL, &excep);
    }
    EXPECT_EQ(hr, DISP_E_EXCEPTION) << c.what;
    EXPECT_EQ(std::to_string(NumberOf(excep.scode)) + " | " +
                  U8(excep.bstrSource) + " | " + U8(excep.bstrDescription),
              c.expected)
        << c.what;
    ::SysFreeString(excep.bstrSource);
    ::SysFreeString(excep.bstrDescription);
    ::SysFreeString(excep.bstrHelpFile);
  }
}

}  // namespace
}  // namespace quintera::com
