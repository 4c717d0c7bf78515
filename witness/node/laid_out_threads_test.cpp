#include "witness/node/laid_out_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace witness {
namespace {

// Every run is worked once, taken once and in order, after its work; at most
// a few are worked ahead of the taking, however slow it is.
TEST(ThreadedRunner, WorksEachRunOnceAndTakesThemInOrderAFewAhead) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    constexpr std::size_t n = 60;
    std::vector<std::atomic<int>> worked(n);
    std::mutex mu;
    std::vector<std::size_t> taken;
    std::atomic<std::size_t> started{0}, mostAhead{0};
    auto work = [&](std::size_t i) {
      const std::size_t s = ++started;
      std::size_t t;
      {
        std::lock_guard lock(mu);
        t = taken.size();
      }
      std::size_t ahead = s - t, seen = mostAhead.load();
      while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 3)));
      ++worked[i];
    };
    auto take = [&](std::size_t i) {
      EXPECT_EQ(worked[i].load(), 1) << i;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      std::lock_guard lock(mu);
      taken.push_back(i);
    };
    threadedRunner(threads)(n, work, take);
    ASSERT_EQ(taken.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(taken[i], i);
      EXPECT_EQ(worked[i].load(), 1);
    }
    EXPECT_LE(mostAhead.load(), 2 * (threads + 1) + 1);
  }
}

}  // namespace
}  // namespace witness
