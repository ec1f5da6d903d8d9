/*
 * Checks that 32-bit settings are read and written whole, and that a call that cannot succeed
 * changes nothing. Each test starts without a settings key and creates it midway, so the same
 * calls are tried before and after.
 */
#include "frame/settings.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace skewmend {
namespace {

class SettingsTest : public testing::Test {
 protected:
  // Clearing beforehand as well keeps a key left by an interrupted run from spoiling the "no key"
  // checks.
  void SetUp() override { test::RemoveSettingsKey(); }
  void TearDown() override { test::RemoveSettingsKey(); }
};

TEST_F(SettingsTest, ReadsDwordsAndNothingElse) {
  std::uint32_t value = 99;
  EXPECT_FALSE(ReadSettingDword("image", &value)) << "no key";
  test::CreateSettingsKey();
  EXPECT_FALSE(ReadSettingDword("image", &value)) << "no value";
  test::SetSettingString("image", "7");
  EXPECT_FALSE(ReadSettingDword("image", &value)) << "a string";
  // The three failed reads must leave the caller's 99 in place.
  EXPECT_EQ(value, 99u);
  for (std::uint32_t v : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    test::SetSettingDword("image", v);
    ASSERT_TRUE(ReadSettingDword("image", &value));
    EXPECT_EQ(value, v);
  }
}

TEST_F(SettingsTest, WritesOnlyIntoAnExistingKey) {
  EXPECT_FALSE(WriteSettingDword("image", 8));
  std::uint32_t value;
  EXPECT_FALSE(test::GetSettingDword("image", &value)) << "key was created";
  test::CreateSettingsKey();
  ASSERT_TRUE(WriteSettingDword("image", 8));
  ASSERT_TRUE(test::GetSettingDword("image", &value));
  EXPECT_EQ(value, 8u);
  ASSERT_TRUE(WriteSettingDword("image", 0xFFFFFFFFu));
  ASSERT_TRUE(ReadSettingDword("image", &value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace skewmend
