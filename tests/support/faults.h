// Every kind of exception a body can let out, with the record each client
// must receive for it: the surfaces (C++, late-bound, early-bound) are
// tested against the one table.
#ifndef QUINTERA_TESTS_SUPPORT_FAULTS_H_
#define QUINTERA_TESTS_SUPPORT_FAULTS_H_

#include <new>
#include <stdexcept>
#include <string>

#include "quintera/common/raised_error.h"
#include "support/expected_errors.h"

namespace quintera::testing {

struct Fault {
  const char* what;
  void (*raise)();
  std::string expected;
};

// An exception type of no hierarchy.
struct Unexpected {};

inline const Fault kFaults[] = {
    {"std::runtime_error", [] { throw std::runtime_error("boom"); },
     kInternalError},
    {"std::out_of_range", [] { throw std::out_of_range("index"); },
     kInternalError},
    {"a type of no hierarchy", [] { throw Unexpected{}; }, kInternalError},
    {"int", [] { throw 42; }, kInternalError},
    // The two kinds of the convention pass as they always did.
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, kOutOfMemory},
    {"a raised error",
     [] { throw RaisedError(1234, u"client", u"refused by the client"); },
     "1234 | client | refused by the client"},
};

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_FAULTS_H_
