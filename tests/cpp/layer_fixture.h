// A database file of its own for each test of the C++ layer.
#ifndef QUINTERA_TESTS_CPP_LAYER_FIXTURE_H_
#define QUINTERA_TESTS_CPP_LAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "quintera/quintera.h"
#include "support/temp_dir.h"

namespace quintera::testing {

class LayerTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const {
    return (dir_.path() / name).string();
  }

  TempDir dir_;
  Database db_ = Database::Open(PathOf("layer.db"));
};

// Runs `body`, which must throw Error `number`; returns what it threw.
inline Error ThrownBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  return Error(0, "", "");
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_CPP_LAYER_FIXTURE_H_
