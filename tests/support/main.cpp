#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "support/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string folder = skewmend::test::IsolateEnvironment();
  const int result = RUN_ALL_TESTS();
  // The logs and dumps the tests made go with the folder.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
