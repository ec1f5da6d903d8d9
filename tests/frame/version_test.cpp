#include <gtest/gtest.h>

#include <string>

#include "skewmend_runtime_version.h"

namespace {

TEST(Version, TheLibraryReportsTheVersionOfItsHeaders) {
  EXPECT_EQ(skewmend_version(), SKEWMEND_VERSION_NUMBER);
  ASSERT_NE(skewmend_version_string(), nullptr);
  EXPECT_STREQ(skewmend_version_string(), SKEWMEND_VERSION_STRING);
}

// The number and the string name the same release: MAJOR.MINOR.PATCH as
// MAJOR * 10000 + MINOR * 100 + PATCH.
TEST(Version, TheNumberAndTheStringAgree) {
  const int number = skewmend_version();
  const std::string spelled = std::to_string(number / 10000) + "." +
                              std::to_string(number / 100 % 100) + "." +
                              std::to_string(number % 100);
  EXPECT_EQ(spelled, skewmend_version_string());
}

}  // namespace
