// How the runs of a day read part by part (laid_out_day.h) are worked and
// taken: the shape of a runner, and the one that works them in turn.
// Pure: no I/O.
#pragma once

#include <cstddef>
#include <functional>

namespace witness {

// Runs work(i) for every i below n, in any order and several at once if it
// will, and calls take(i) for each i in ascending order on the calling
// thread, each once work(i) has returned. work may be called on any thread,
// for different i at the same time; take never runs at the same time as the
// work of the same i. Each work(i) done and not yet taken holds up to a few
// times kLayoutChunkBytes: a runner keeps a bounded number of them waiting.
using laidOutRunner = std::function<void(std::size_t n, const std::function<void(std::size_t)>& work,
                                         const std::function<void(std::size_t)>& take)>;

// The runner that does work(i) and take(i) in turn on the calling thread.
void runInTurn(std::size_t n, const std::function<void(std::size_t)>& work,
               const std::function<void(std::size_t)>& take);

}  // namespace witness
