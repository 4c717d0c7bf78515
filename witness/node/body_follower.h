// Threads that follow a GET's body while it arrives. The receiving thread
// hands over the body so far after each piece (handOver); each consumer, on
// a thread of its own, takes the bytes it may read a piece at a time and
// says how far it got. A consumer reads either the bytes handed over or the
// span of them another consumer marks for it (boundConsumer), as the hash of
// a day's payload follows its scan. Before the body's bytes move or go, the
// receiving thread waits until no consumer reads any or has a piece left to
// take, and takes them back (takeBack). The hand-over is written here once
// for every consumer of a transfer's bytes: the day's scan and hash
// (day_scan.h), the archive's spool (archive_spool.h). Not pure: it runs
// threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <thread>

#include "witness/node/thread_annotations.h"

namespace witness {

// Consumers one follower runs, at most.
inline constexpr std::size_t kFollowerConsumers = 2;
// What a consumer reads when no other bounds it: the bytes handed over.
inline constexpr std::size_t kHandedBytes = static_cast<std::size_t>(-1);

// One consumer of the bytes and how it is woken.
struct bodyConsumer {
  // A waiting consumer is woken when wakePieces pieces of `step` bytes are
  // there to take; when the rest is wanted, as soon as one is (or, unless
  // wholePieces, any byte).
  std::size_t step = 0;
  std::size_t wakePieces = 1;
  // It reads exactly one piece at a time and never a shorter tail, which is
  // left to its owner; otherwise it takes all it may read at once.
  bool wholePieces = false;
  // The consumer whose marks bound the bytes it reads, or kHandedBytes.
  std::size_t follows = kHandedBytes;
  // Where it starts: the bytes below are taken as done.
  std::size_t done = 0;
  // Run once on its thread before any bytes, without the lock: false when the
  // consumer cannot work at all (it is then broken).
  std::function<bool()> prepare = {};
  // Reads body[from, to) of the body at `body`, without the lock. False when
  // it can take no more: the consumer is broken and its thread ends.
  std::function<bool(const char* body, std::size_t from, std::size_t to)> work = {};
};

// How far a consumer got, and the span of bytes it may read.
struct consumerMarks {
  std::size_t done = 0;            // bytes below this are taken
  std::size_t from = 0, to = 0;    // it may read [max(done, from), to)
  bool busy = false;               // it is reading bytes without the lock
  bool idle = false;               // it waits to be woken
  bool broken = false;             // it takes no more
};

struct bodyFollower {
  annotatedMutex mu;
  const char* bytes WITNESS_GUARDED_BY(mu) = nullptr;  // the body so far; null once taken back
  bool draining WITNESS_GUARDED_BY(mu) = false;        // the receiving thread wants the rest
  bool stop WITNESS_GUARDED_BY(mu) = false;
  std::array<consumerMarks, kFollowerConsumers> marks WITNESS_GUARDED_BY(mu);
  std::array<std::condition_variable, kFollowerConsumers> wake;  // each consumer's
  std::condition_variable settled;  // one finished a piece while the rest is wanted
  // Set by startFollowing, fixed from then on.
  std::array<bodyConsumer, kFollowerConsumers> consumers;
  std::size_t consumerCount = 0;
  std::array<std::thread, kFollowerConsumers> threads;
};

// Starts a thread for each of consumers (at most kFollowerConsumers), in that order.
void startFollowing(bodyFollower& f, std::initializer_list<bodyConsumer> consumers)
    WITNESS_EXCLUDES(f.mu);

// The receiving thread's hand-over of the body so far (its bytes at their
// place now); the consumers that have enough to take are woken.
void handOver(bodyFollower& f, std::string_view received) WITNESS_EXCLUDES(f.mu);

// Called by a consumer's work: the consumer at index `consumer` may now read
// [from, to), and is woken if that is enough.
void boundConsumer(bodyFollower& f, std::size_t consumer, std::size_t from, std::size_t to)
    WITNESS_EXCLUDES(f.mu);

// Waits until every consumer has taken every piece it may take and none reads
// any bytes, then takes the bytes back: no consumer reads them until the next
// hand-over.
void takeBack(bodyFollower& f) WITNESS_EXCLUDES(f.mu);

// Stops and joins the threads; a consumer's marks are its last.
void stopFollowing(bodyFollower& f) WITNESS_EXCLUDES(f.mu);

// A consumer's marks, read under the lock.
consumerMarks marksOf(bodyFollower& f, std::size_t consumer) WITNESS_EXCLUDES(f.mu);

}  // namespace witness
