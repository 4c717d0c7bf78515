/*
 * Sets one variable of the test process through the wide API and reads it back with getEnv, going
 * through undefined, empty, non-ASCII and long values in turn.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "witness/platform/environment.h"

namespace witness {
namespace {

TEST(WindowsEnvironment, TellsUndefinedFromEmptyAndReturnsUtf8) {
  const std::string longValue(300, 'x');  // longer than the first buffer
  SetEnvironmentVariableW(L"WITNESS_TEST_VAR", nullptr);
  EXPECT_EQ(getEnv("WITNESS_TEST_VAR"), std::nullopt);
  SetEnvironmentVariableW(L"WITNESS_TEST_VAR", L"");
  EXPECT_EQ(getEnv("WITNESS_TEST_VAR"), std::optional<std::string>(""));
  SetEnvironmentVariableW(L"WITNESS_TEST_VAR", L"张三 <&>");
  EXPECT_EQ(getEnv("WITNESS_TEST_VAR"), std::optional<std::string>("张三 <&>"));
  SetEnvironmentVariableW(L"WITNESS_TEST_VAR", std::wstring(300, L'x').c_str());
  EXPECT_EQ(getEnv("WITNESS_TEST_VAR"), std::optional<std::string>(longValue));
  // Removes the variable so that later tests in this process do not see it.
  SetEnvironmentVariableW(L"WITNESS_TEST_VAR", nullptr);
}

}  // namespace
}  // namespace witness
