// Byte strings compared whole in GoogleTest assertions; a failure shows only
// where they first differ, not two screens of bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"

namespace testing_support {

inline testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << first_difference(expected, actual);
}

}  // namespace testing_support

#define EXPECT_SAME_BYTES(expected, actual) EXPECT_TRUE(::testing_support::same_bytes((expected), (actual)))
#define ASSERT_SAME_BYTES(expected, actual) ASSERT_TRUE(::testing_support::same_bytes((expected), (actual)))
