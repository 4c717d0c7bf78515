// The runs of a large day read on threads of their own (laid_out_day.h):
// the check of a day in another form than canonical text then takes about
// its reading divided among the threads, the calling thread among them,
// which also hashes the canonical text in order. Not pure: it runs threads.
#pragma once

#include <cstddef>
#include <functional>

#include "witness/core/fast/laid_out_day.h"

namespace witness {

// The threads that read a large day's runs: as many as the day scan already
// runs beside the receiving, and no more than the processors.
unsigned laidOutThreads();

// A runner (laid_out_day.h) whose work runs on `threads` threads started for
// each call and on the calling thread, at most a few runs ahead of the one
// taken next; the take runs on the calling thread. With no thread it works
// in turn.
laidOutRunner threadedRunner(unsigned threads);

}  // namespace witness
