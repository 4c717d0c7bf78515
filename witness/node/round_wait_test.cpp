#include "witness/node/round_wait.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(RoundWait, AJumpIsTheTwoClocksDisagreeing) {
  struct Case {
    std::int64_t wall, mono;  // how far each moved: seconds, milliseconds
    bool jumped;
  } cases[] = {
      {60, 60000, false}, {61, 60000, false},   // the wall clock's whole seconds
      {66, 60000, false},                       // within the allowance
      {67, 60000, true},  {3600, 60000, true},  // slept an hour
      {0, 60000, true},                         // set back a minute
      {55, 60000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clockJumped(1000, 1000 + c.wall, 5, 5 + c.mono), c.jumped) << c.wall;
}

}  // namespace
}  // namespace witness
