#include "witness/node/body_follower.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "witness/node/test_body_feed.h"

namespace witness {
namespace {

std::string bodyOf(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// The watch of a GET that hands its body over to f, and takes it back
// before it moves or goes.
bodyWatch following(bodyFollower& f) {
  return [&f](std::string_view received, std::size_t) {
    if (received.empty()) {
      takeBack(f);
    } else {
      handOver(f, received);
    }
  };
}

// A consumer reads the bytes handed over as they arrive, and marks for a second
// consumer a span of them that it has "confirmed" (all but its first 10 bytes and
// the last 5 it has seen); the second reads only whole pieces of that span.
// Whatever the pieces and wherever the buffer moves (the old place scribbled
// on at once), each consumer sees its bytes once, in order, and none once they
// are taken back; the second leaves a tail shorter than a piece.
TEST(BodyFollower, ConsumersTakeTheirBytesOnceInOrderAndNoneTakenBack) {
  constexpr std::size_t kFrom = 10, kBehind = 5, kPiece = 700;
  for (std::size_t size : {1u, 14u, 15u, 716u, 5000u, 300000u}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " seed " << seed);
      const std::string body = bodyOf(size);
      bodyFollower f;
      std::string first, second;
      bodyConsumer reading{.step = 1000};
      reading.work = [&](const char* bytes, std::size_t from, std::size_t to) {
        EXPECT_EQ(from, first.size());
        first.append(bytes + from, to - from);
        if (to > kFrom + kBehind) boundConsumer(f, 1, kFrom, to - kBehind);
        return true;
      };
      bodyConsumer confirmed{.step = kPiece, .wakePieces = 3, .wholePieces = true, .follows = 0};
      confirmed.work = [&](const char* bytes, std::size_t from, std::size_t to) {
        EXPECT_EQ(to - from, kPiece);
        EXPECT_EQ(from, kFrom + second.size());
        second.append(bytes + from, to - from);
        return true;
      };
      startFollowing(f, {reading, confirmed});
      const std::string handed = feedBody(following(f), body, size, size, seed, 3000);
      stopFollowing(f);
      EXPECT_EQ(handed, body);
      EXPECT_EQ(first, body);
      const std::size_t span = size > kFrom + kBehind ? size - kFrom - kBehind : 0;
      EXPECT_EQ(second, body.substr(std::min(kFrom, size), span / kPiece * kPiece));
      EXPECT_EQ(marksOf(f, 0).done, size);
      EXPECT_EQ(marksOf(f, 1).done, span / kPiece * kPiece + (span >= kPiece ? kFrom : 0));
    }
  }
}

// A consumer that cannot start, or fails on its way, takes no more and holds up
// neither the hand-over nor the taking back; what it took before stays.
TEST(BodyFollower, ABrokenConsumerHoldsNothingUp) {
  struct {
    const char* name;
    bool prepares;
    int failsAtCall;  // 0: never
    std::size_t done;
  } cases[] = {
      {"cannot start", false, 0, 0},
      {"fails at its third piece", true, 3, 2 * 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = bodyOf(50000);
    bodyFollower f;
    int calls = 0;
    bodyConsumer consumer{.step = 4096, .wholePieces = true};
    consumer.prepare = [&] { return c.prepares; };
    consumer.work = [&](const char*, std::size_t, std::size_t) { return ++calls != c.failsAtCall; };
    startFollowing(f, {consumer});
    EXPECT_EQ(feedBody(following(f), body, body.size(), body.size(), 7, 3000), body);
    stopFollowing(f);
    EXPECT_TRUE(marksOf(f, 0).broken);
    EXPECT_EQ(marksOf(f, 0).done, c.done);
  }
}

}  // namespace
}  // namespace witness
