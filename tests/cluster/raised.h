// The Description of what a call of the C++ API raised, for tests that
// also use engine_api.h (whose Outcome is the engine call's).
#ifndef QUINTERA_TESTS_CLUSTER_RAISED_H_
#define QUINTERA_TESTS_CLUSTER_RAISED_H_

#include <string>

#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"

namespace quintera::testing {

// What `f` raised, or "no error".
template <class F>
std::string Raised(F&& f) {
  try {
    f();
  } catch (const RaisedError& e) {
    return Utf16ToUtf8(e.Description);
  }
  return "no error";
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CLUSTER_RAISED_H_
