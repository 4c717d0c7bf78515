/*
 * Hands posts from request threads to writer threads and brings the outcomes back. writeNote
 * queues a shared pendingPost and sleeps on that post's own condition; a writerLoop takes a batch,
 * stores it with one storePosts call and wakes each waiter through finish. The noteWriter's Mu
 * guards the queue and Stopping, a post's Mu guards its outcome, and no thread holds both at once.
 */
#include "witness/board/note_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "witness/board/board_limits.h"

namespace witness {

namespace {

// One queued post; the request thread and the writer share it, so a request
// that stops waiting leaves it to the writer safely.
struct pendingPost {
  postRequest Post;
  std::mutex Mu;
  std::condition_variable Done;
  bool Finished = false;
  std::expected<postOutcome, std::string> Outcome = std::unexpected(std::string());
};

}  // namespace

struct noteWriter {
  boardStore* Store = nullptr;
  std::mutex Mu;
  std::condition_variable Queued;
  std::deque<std::shared_ptr<pendingPost>> Queue;
  bool Stopping = false;
  std::vector<std::thread> Threads;  // one for each of the store's writers
};

namespace {

void finish(pendingPost& p, std::expected<postOutcome, std::string> outcome) {
  std::lock_guard lock(p.Mu);
  p.Outcome = std::move(outcome);
  p.Finished = true;
  p.Done.notify_all();
}

void writerLoop(noteWriter& w, std::size_t writer) {
  for (;;) {
    std::vector<std::shared_ptr<pendingPost>> batch;
    {
      std::unique_lock lock(w.Mu);
      w.Queued.wait(lock, [&] { return !w.Queue.empty() || w.Stopping; });
      // An empty queue here means Stopping is set; while posts remain, a stopping writer keeps
      // taking batches.
      if (w.Queue.empty()) return;  // stopping, and nothing is left
      while (!w.Queue.empty() && batch.size() < kMaxNotesPerCommit) {
        batch.push_back(std::move(w.Queue.front()));
        w.Queue.pop_front();
      }
    }
    std::vector<postRequest> posts;
    posts.reserve(batch.size());
    for (const auto& p : batch) posts.push_back(p->Post);
    auto outcomes = storePosts(*w.Store, writer, posts);
    // Outcome i belongs to post i, so the order must hold; a failed call gives every post of the
    // batch the same error.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (outcomes) {
        finish(*batch[i], std::move((*outcomes)[i]));
      } else {
        finish(*batch[i], std::unexpected(outcomes.error()));
      }
    }
  }
}

}  // namespace

void noteWriterStopper::operator()(noteWriter* w) const {
  if (w == nullptr) return;
  {
    // Set under Mu, so that a writer between testing its condition and falling asleep cannot miss
    // the wake-up.
    std::lock_guard lock(w->Mu);
    w->Stopping = true;
  }
  w->Queued.notify_all();
  for (std::thread& t : w->Threads) t.join();
  delete w;
}

noteWriterPtr startNoteWriter(boardStore& store) {
  noteWriterPtr w(new noteWriter);
  // Set before the first thread starts, since writerLoop reads it without the lock.
  w->Store = &store;
  for (std::size_t i = 0; i < writerCount(store); ++i)
    w->Threads.emplace_back(writerLoop, std::ref(*w), i);
  return w;
}

std::expected<postOutcome, std::string> writeNote(noteWriter& w, postRequest post) {
  auto p = std::make_shared<pendingPost>();
  p->Post = std::move(post);
  {
    std::lock_guard lock(w.Mu);
    w.Queue.push_back(p);
  }
  w.Queued.notify_one();
  std::unique_lock lock(p->Mu);
  // A timeout withdraws nothing: the queue or the writer still shares p, so finish has a live post
  // to write to.
  if (!p->Done.wait_for(lock, std::chrono::seconds(kCommitWaitSeconds), [&] { return p->Finished; }))
    return std::unexpected("the database took more than " + std::to_string(kCommitWaitSeconds) +
                           " s to keep the note");
  return std::move(p->Outcome);
}

}  // namespace witness
