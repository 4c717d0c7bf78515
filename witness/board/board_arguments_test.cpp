/*
 * Runs the parser on whole argument lists and compares the settings or the exact error text. The
 * first test covers the defaults and accepted values, the second a table of refused ones.
 */
#include "witness/board/board_arguments.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// The parser skips its first argument as the program's name, so one is put in front; the tests
// list only what a user would type.
std::expected<boardSettings, std::string> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "witness-board");
  return parseBoardArguments(args);
}

TEST(boardArguments, DefaultsAndEverySetting) {
  auto d = parse({});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->Db.postgres);
  EXPECT_EQ(d->Db.where, "witness-board.sqlite");
  EXPECT_EQ(d->Host, "127.0.0.1");
  EXPECT_EQ(d->Port, 8700);
  // boardSettings itself starts with 0 threads and 0 new keys; the 64 and 5 seen here are filled
  // in by the parser.
  EXPECT_EQ(d->Threads, 64);
  EXPECT_EQ(d->NewKeysPerAddress, 5);
  EXPECT_FALSE(d->ForwardedFor);

  auto s = parse({"--db", "postgresql://board@db/board", "--listen", "[::1]:9000", "--threads", "8",
                  "--new-keys-per-address", "0", "--forwarded-for"});
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->Db.postgres);
  // The brackets belong to the argument's syntax only and are gone from the stored host.
  EXPECT_EQ(s->Host, "::1");
  EXPECT_EQ(s->Port, 9000);
  EXPECT_EQ(s->Threads, 8);
  EXPECT_EQ(s->NewKeysPerAddress, 0);
  EXPECT_TRUE(s->ForwardedFor);
  EXPECT_TRUE(parse({"--help"})->Help);
  EXPECT_TRUE(parse({"--version"})->Version);
  // The version is spelled out, so this line has to change together with kVersion.
  EXPECT_EQ(boardVersionText(), "witness-board go-0.2.1\n");
}

TEST(boardArguments, EachRefusalIsOneLine) {
  struct row {
    std::vector<std::string> args;
    const char* error;
  };
  // The three --listen rows fail at different steps: "8700" has no colon, "::1:8700" leaves the
  // host "::1" without brackets, and 70000 is above 65535. The error strings repeat the limits
  // 1024 and 1000000 as text.
  const row rows[] = {
      {{"--port", "1"}, "unknown argument --port (see --help)"},
      {{"--db"}, "--db needs a value (see --help)"},
      {{"--db", "board.sqlite"},
       "--db board.sqlite: expected sqlite:PATH or postgresql://USER@HOST/DATABASE"},
      {{"--listen", "8700"}, "--listen 8700: expected ADDRESS:PORT, as 127.0.0.1:8700 or [::1]:8700"},
      {{"--listen", "::1:8700"},
       "--listen ::1:8700: expected ADDRESS:PORT, as 127.0.0.1:8700 or [::1]:8700"},
      {{"--listen", "127.0.0.1:70000"},
       "--listen 127.0.0.1:70000: expected ADDRESS:PORT, as 127.0.0.1:8700 or [::1]:8700"},
      {{"--threads", "0"}, "--threads 0: expected a number from 1 to 1024"},
      {{"--new-keys-per-address", "-1"},
       "--new-keys-per-address -1: expected a number from 0 (no limit) to 1000000"},
  };
  for (const row& r : rows) {
    auto s = parse(r.args);
    // Prints the row's first argument on failure, so a row needs at least one argument.
    ASSERT_FALSE(s) << r.args[0];
    EXPECT_EQ(s.error(), r.error);
  }
}

}  // namespace
}  // namespace witness
