#include "witness/node/laid_out_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace witness {
namespace {

// Runs done or under way and not yet taken, per thread: enough that no
// thread waits for the taking, few enough that their texts stay small.
constexpr std::size_t kAheadPerThread = 2;

}  // namespace

unsigned laidOutThreads() {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min(2u, processors);
}

laidOutRunner threadedRunner(unsigned threads) {
  return [threads](std::size_t n, const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& take) {
    if (threads == 0 || n <= 1) return runInTurn(n, work, take);
    std::mutex mu;
    std::condition_variable changed;
    std::vector<char> done(n, 0);
    std::size_t next = 0;   // the next run to start
    std::size_t taken = 0;  // runs taken so far
    const std::size_t ahead = kAheadPerThread * (threads + 1);
    auto startable = [&] { return next < n && next < taken + ahead; };
    // Works run `next` (the lock held on entry and on return).
    auto workNext = [&](std::unique_lock<std::mutex>& lock) {
      const std::size_t i = next++;
      lock.unlock();
      work(i);
      lock.lock();
      done[i] = 1;
      changed.notify_all();
    };
    auto worker = [&] {
      std::unique_lock lock(mu);
      for (;;) {
        changed.wait(lock, [&] { return next >= n || startable(); });
        if (next >= n) return;
        workNext(lock);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    // The calling thread takes the runs in order, and works one while the
    // next to take is not done.
    std::unique_lock lock(mu);
    for (std::size_t i = 0; i < n; ++i) {
      while (!done[i]) {
        if (startable()) {
          workNext(lock);
        } else {
          changed.wait(lock, [&] { return done[i] != 0 || startable(); });
        }
      }
      lock.unlock();
      take(i);
      lock.lock();
      taken = i + 1;
      changed.notify_all();
    }
    lock.unlock();
    for (std::thread& t : pool) t.join();
  };
}

}  // namespace witness
