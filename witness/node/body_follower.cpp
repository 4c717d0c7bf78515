/*
 * Runs each consumer on its own thread over a body that is still being received, so that work on
 * the bytes keeps pace with their arrival. handOver publishes the buffer and its length, the
 * threads take pieces and advance their marks under the shared lock, and the work itself runs
 * unlocked. The owner must call takeBack before it moves or frees the buffer, and stopFollowing
 * before the bodyFollower goes away.
 */
#include "witness/node/body_follower.h"

#include <algorithm>

namespace witness {
namespace {

// Where consumer k goes on.
std::size_t beginOf(const consumerMarks& m) { return std::max(m.done, m.from); }

// The bytes consumer k may read now.
std::size_t available(const bodyFollower& f, std::size_t k) WITNESS_REQUIRES(f.mu) {
  const consumerMarks& m = f.marks[k];
  // The comparison guards the unsigned subtraction below: with done at 100 and to at 80 it would
  // wrap to a huge count.
  if (f.bytes == nullptr || m.broken || m.to <= beginOf(m)) return 0;
  return m.to - beginOf(m);
}

// Whether consumer k has a piece to take now.
bool ready(const bodyFollower& f, std::size_t k) WITNESS_REQUIRES(f.mu) {
  const bodyConsumer& consumer = f.consumers[k];
  const std::size_t n = available(f, k);
  if (consumer.wholePieces) return n >= consumer.step;
  // With a step of 64 and 100 bytes there, this consumer takes all 100, and a rest of 36 only
  // while draining. A wholePieces consumer takes 64 and leaves the 36 even then.
  return n > 0 && (f.draining || n >= consumer.step);
}

// Whether consumer k, waiting, is worth waking: enough pieces are there (it is
// not woken for each piece that arrives), or the rest is wanted.
bool wakes(const bodyFollower& f, std::size_t k) WITNESS_REQUIRES(f.mu) {
  // With a step of 64 and wakePieces of 4, a sleeping consumer is woken at 256 bytes; once awake
  // it goes on until it is no longer ready.
  return ready(f, k) && (f.draining || available(f, k) >= f.consumers[k].wakePieces * f.consumers[k].step);
}

// Whether no consumer reads bytes or has a piece left to take.
bool settled(const bodyFollower& f) WITNESS_REQUIRES(f.mu) {
  for (std::size_t k = 0; k < f.consumerCount; ++k)
    if (f.marks[k].busy || ready(f, k)) return false;
  return true;
}

// The consumers to wake, each idle with enough to take; notified once the lock
// is let go.
std::array<bool, kFollowerConsumers> toWake(const bodyFollower& f) WITNESS_REQUIRES(f.mu) {
  std::array<bool, kFollowerConsumers> w{};
  for (std::size_t k = 0; k < f.consumerCount; ++k) w[k] = f.marks[k].idle && wakes(f, k);
  return w;
}

void notify(bodyFollower& f, const std::array<bool, kFollowerConsumers>& w) {
  for (std::size_t k = 0; k < f.consumerCount; ++k)
    if (w[k]) f.wake[k].notify_one();
}

void runConsumer(bodyFollower& f, std::size_t k) WITNESS_EXCLUDES(f.mu) {
  const bodyConsumer& consumer = f.consumers[k];
  const bool prepared = !consumer.prepare || consumer.prepare();
  heldLock lock(f.mu);
  consumerMarks& m = f.marks[k];
  if (!prepared) {
    m.broken = true;
    // takeBack may already be waiting for this consumer, which now has nothing available.
    f.settled.notify_all();
    return;
  }
  for (;;) {
    if (!ready(f, k)) {
      m.idle = true;
      while (!f.stop && !wakes(f, k)) lock.wait(f.wake[k]);
      m.idle = false;
    }
    if (f.stop) return;
    const char* bytes = f.bytes;
    const std::size_t from = beginOf(m);
    const std::size_t to = consumer.wholePieces ? from + consumer.step : m.to;
    // busy keeps takeBack waiting while the lock is open, so the pointer copied above stays valid
    // during work.
    m.busy = true;
    lock.unlock();
    const bool ok = consumer.work(bytes, from, to);
    lock.lock();
    m.busy = false;
    if (ok) {
      m.done = to;
    } else {
      m.broken = true;
    }
    if (f.draining || m.broken) f.settled.notify_all();
    if (m.broken) return;
  }
}

}  // namespace

void startFollowing(bodyFollower& f, std::initializer_list<bodyConsumer> consumers) {
  {
    heldLock lock(f.mu);
    for (const bodyConsumer& consumer : consumers) {
      f.marks[f.consumerCount].done = consumer.done;
      f.consumers[f.consumerCount++] = consumer;
    }
  }
  // Threads start only after all the entries are filled in, because they read consumers without
  // the lock.
  for (std::size_t k = 0; k < f.consumerCount; ++k) f.threads[k] = std::thread([&f, k] { runConsumer(f, k); });
}

// received is the whole body so far, not just the new part, since the marks are offsets from its
// start.
void handOver(bodyFollower& f, std::string_view received) {
  std::array<bool, kFollowerConsumers> w;
  {
    heldLock lock(f.mu);
    f.bytes = received.data();
    for (std::size_t k = 0; k < f.consumerCount; ++k)
      if (f.consumers[k].follows == kHandedBytes) f.marks[k].to = received.size();
    w = toWake(f);
  }
  notify(f, w);
}

// Reading goes on from the larger of done and from: with done at 100, a from of 40 repeats nothing
// and a from of 150 skips 50 bytes.
void boundConsumer(bodyFollower& f, std::size_t consumer, std::size_t from, std::size_t to) {
  bool w = false;
  {
    heldLock lock(f.mu);
    f.marks[consumer].from = from;
    f.marks[consumer].to = to;
    w = f.marks[consumer].idle && wakes(f, consumer);
  }
  if (w) f.wake[consumer].notify_one();
}

void takeBack(bodyFollower& f) {
  heldLock lock(f.mu);
  // Set before toWake, so that consumers asleep on less than their usual amount are woken for the
  // rest.
  f.draining = true;
  notify(f, toWake(f));
  while (!settled(f)) lock.wait(f.settled);
  f.bytes = nullptr;
  f.draining = false;
}

void stopFollowing(bodyFollower& f) {
  {
    heldLock lock(f.mu);
    // A consumer sees this before its next piece and leaves the remaining bytes unread; a piece
    // already being worked on is finished before the join returns.
    f.stop = true;
  }
  for (std::size_t k = 0; k < f.consumerCount; ++k) f.wake[k].notify_all();
  for (std::size_t k = 0; k < f.consumerCount; ++k)
    if (f.threads[k].joinable()) f.threads[k].join();
}

consumerMarks marksOf(bodyFollower& f, std::size_t consumer) {
  heldLock lock(f.mu);
  return f.marks[consumer];
}

}  // namespace witness
