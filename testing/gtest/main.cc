// The main of every test program: a role when the environment names one
// (testing/child_role.h), else the tests.
#include <gtest/gtest.h>

#include "testing/child_role.h"

int main(int argc, char** argv) {
  if (auto code = testing_support::run_role_if_named(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
