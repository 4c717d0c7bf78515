#include "witness/core/notes/checkpoint.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

const std::string kChain(64, 'c');

TEST(Checkpoint, TextHasFiveLinesAndReadsBack) {
  checkpoint c{"api.varnel.example", "2024-05-01", kChain, 1714600000};
  const std::string text = checkpointText(c);
  EXPECT_EQ(text, "witness-checkpoint/v1\napi.varnel.example\nday 2024-05-01\nchain " + kChain +
                      "\ntime 1714600000\n");
  EXPECT_EQ(parseCheckpoint(text), c);
  c.Time = 0;
  EXPECT_EQ(parseCheckpoint(checkpointText(c)), c);
}

TEST(Checkpoint, ANoteTextOfAnyOtherFormIsRefused) {
  const std::string head = "witness-checkpoint/v1\napi.varnel.example\n";
  const std::string tail = "chain " + kChain + "\ntime 1\n";
  const std::string cases[] = {
      "witness-checkpoint/v2\napi.varnel.example\nday d\n" + tail,
      "witness-checkpoint/v1\n\nday d\n" + tail,
      "witness-checkpoint/v1\napi varnel\nday d\n" + tail,
      "witness-checkpoint/v1\n" + std::string(kCheckpointOriginLimit + 1, 'a') + "\nday d\n" + tail,
      head + "day \n" + tail,
      head + "day a b\n" + tail,
      head + "day 50%\n" + tail,
      head + "day %zz\n" + tail,
      head + "day %41\n" + tail,  // "A" is written as itself
      head + "day %c3%a9\n" + tail,  // lower-case hex digits
      head + "day " + std::string(kCheckpointDayLimit + 1, 'd') + "\n" + tail,
      head + "Day d\n" + tail,
      head + "day d\nchain " + std::string(63, 'c') + "\ntime 1\n",
      head + "day d\nchain " + std::string(64, 'C') + "\ntime 1\n",
      head + "day d\nchain " + kChain + "\ntime 01\n",
      head + "day d\nchain " + kChain + "\ntime -1\n",
      head + "day d\nchain " + kChain + "\ntime \n",
      head + "day d\nchain " + kChain + "\ntime 1234567890123456789\n",
      head + "day d\nchain " + kChain + "\ntime 1\nextra\n",
      head + "day d\nchain " + kChain + "\ntime 1",
      head + "day d\nchain " + kChain + "\n",
  };
  for (const std::string& t : cases) EXPECT_FALSE(parseCheckpoint(t)) << t;
}

TEST(Checkpoint, OriginIsTheBaseUrlWithoutWhatNamesNoPlatform) {
  struct {
    std::string url, origin;
  } cases[] = {
      {"https://api.varnel.example", "api.varnel.example"},
      {"https://api.varnel.example/", "api.varnel.example"},
      {"https://user:secret@API.Varnel.Example:8443/v1//?key=x#top", "api.varnel.example:8443/v1"},
      {"http://127.0.0.1:8080", "127.0.0.1:8080"},
      {"https://host/Path/Case", "host/Path/Case"},
      {"https://host/a b/\x01", "host/a%20b/%01"},
      {"https://host/\xe4\xb8\xad\xff", "host/\xe4\xb8\xad%FF"},
      {"https://host/50%25", "host/50%25"},
      {"api.varnel.example", "api.varnel.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(noteOrigin(c.url), c.origin) << c.url;
}

TEST(Checkpoint, DaysAreWrittenSoThatNoTwoLookAlike) {
  struct {
    std::string day, written;
  } cases[] = {
      {"2024-05-01", "2024-05-01"},
      {"2024 05 01", "2024%2005%2001"},
      {"2024%2005%2001", "2024%252005%252001"},
      {"a\nb\x7f", "a%0Ab%7F"},
      {"日\xff", "日%FF"},
      {"\xc2\x85", "%C2%85"},  // a C1 control character
      {"\xc2\xa0", "\xc2\xa0"},
      {"\xed\xa0\x80", "%ED%A0%80"},  // a surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noteDay(c.day), c.written) << c.day;
    EXPECT_TRUE(isNoteDay(c.written)) << c.written;
    EXPECT_EQ(dayOfNoteDay(c.written), c.day) << c.written;
  }
}

}  // namespace
}  // namespace witness
