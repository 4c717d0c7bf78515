/*
 * Checks the planning functions against numbers worked out by hand, with no board or network.
 * Settings come from parsing a real argument list, so the counts and due times also cover the
 * defaults, such as 10 reads per post. Error messages and the LOAD line are compared as whole
 * strings, so rewording them means changing these tests.
 */
#include "tools/board_load/load_plan.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// Adds the program's name, which parseLoadArguments skips.
std::expected<loadSettings, std::string> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "witness-board-load");
  return parseLoadArguments(args);
}

TEST(boardLoad, ArgumentsAndTheLoopbackOnlyRule) {
  auto s = parse({"--board", "http://127.0.0.1:8700/", "--nodes", "1000000", "--seconds", "60"});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->Host, "127.0.0.1");
  EXPECT_EQ(s->Port, 8700);
  EXPECT_EQ(plannedPosts(*s), 200000);  // 10^6 nodes: 3,333.3 a second
  EXPECT_EQ(plannedReads(*s), 2000000);
  EXPECT_DOUBLE_EQ(postDue(*s, 3), 0.0009);
  // 10 * 300 / (1000000 * 10) = 0.0003.
  EXPECT_DOUBLE_EQ(readDue(*s, 10), 0.0003);
  EXPECT_TRUE(parse({"--board", "http://[::1]:1", "--nodes", "1", "--seconds", "1"}));
  EXPECT_EQ(parse({"--board", "http://192.168.1.5:8700", "--nodes", "1", "--seconds", "1"}).error(),
            "--board http://192.168.1.5:8700: the load goes to this machine only (127.0.0.0/8, [::1] "
            "or localhost)");
  EXPECT_FALSE(parse({"--board", "http://127.0.0.1.example.com:80", "--nodes", "1", "--seconds", "1"}));
  EXPECT_EQ(parse({"--board", "http://127.0.0.1:1", "--nodes", "1", "--seconds", "3601"}).error(),
            "--seconds 3601: expected 1 to 3600");
  EXPECT_EQ(parse({"--nodes", "5"}).error(), "--board, --nodes and --seconds are needed (see --help)");
}

TEST(boardLoad, TheLoadLine) {
  loadResult r;
  r.Nodes = 1000000;
  r.Seconds = 60;
  r.Posts = 200000;
  r.Reads = 2000000;
  r.Errors = 3;
  // With the values 1 to 100 the nearest rank equals p, so p50 is 50 and p99 is 99.
  for (int i = 1; i <= 100; ++i) r.PostMillis.push_back(i);
  EXPECT_EQ(loadLine(r),
            "LOAD nodes=1000000 posts_per_s=3333.3 p50_ms=50.00 p99_ms=99.00 reads_per_s=33333.3 "
            "errors=3\n");
  std::vector<float> none;
  EXPECT_EQ(percentile(none, 99), 0);
}

}  // namespace
}  // namespace witness
