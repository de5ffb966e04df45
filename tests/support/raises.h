// Test helpers: render outcomes as strings so a failed assertion shows the
// whole error record. Every layer asserts errors one way:
// EXPECT_EQ(Outcome(...), record), the records in support/expected_errors.h.
#ifndef QUINTERA_TESTS_SUPPORT_RAISES_H_
#define QUINTERA_TESTS_SUPPORT_RAISES_H_

#include <gtest/gtest.h>

#include <string>

#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"

namespace quintera::testing {

inline std::string Describe(const RaisedError& e) {
  return std::to_string(e.Number) + " | " + Utf16ToUtf8(e.Source) + " | " +
         Utf16ToUtf8(e.Description);
}

// Runs `f` and returns "number | source | description" of what it raised,
// or "no error".
template <class F>
std::string Outcome(F&& f) {
  try {
    f();
  } catch (const RaisedError& e) {
    return Describe(e);
  }
  return "no error";
}

inline std::string U8(StringView s) { return Utf16ToUtf8(s); }

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_RAISES_H_
