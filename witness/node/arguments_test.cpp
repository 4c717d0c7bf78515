/*
 * Runs parseArguments over a table of argument vectors, then checks which argument
 * unexpectedArgument picks out of three refused ones. The cases share no state, so their order is
 * free.
 */
#include "witness/node/arguments.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(Arguments, OneKnownArgumentOrTheUsage) {
  struct Case {
    std::vector<std::string> args;
    runMode want;
  } cases[] = {
      {{"witness"}, runMode::endless},
      {{}, runMode::endless},
      {{"w", "--once"}, runMode::once},
      {{"w", "--help"}, runMode::help},
      {{"w", "--version"}, runMode::version},
      {{"w", "--test-alarm"}, runMode::testAlarm},
      {{"w", "--install-autostart"}, runMode::installAutostart},
      {{"w", "--remove-autostart"}, runMode::removeAutostart},
      {{"w", "--ONCE"}, runMode::usageError},
      {{"w", "-h"}, runMode::help},
      {{"w", "/?"}, runMode::help},
      {{"w", "-H"}, runMode::usageError},
      {{"w", ""}, runMode::usageError},
      {{"w", "x", "--once"}, runMode::usageError},
      {{"w", "--once", "--once"}, runMode::usageError},
  };
  for (const Case& c : cases) {
    // The first two rows have no args[1], so the failure message checks the size before reading
    // it.
    EXPECT_EQ(parseArguments(c.args), c.want) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
  EXPECT_EQ(unexpectedArgument({"w", "--ONCE"}), "--ONCE");
  // An unknown word is found by the search itself.
  EXPECT_EQ(unexpectedArgument({"w", "--once", "x"}), "x");
  // Both are known, so the answer is the first one too many.
  EXPECT_EQ(unexpectedArgument({"w", "--once", "--help"}), "--help");
}

}  // namespace
}  // namespace witness
