// Several GETs in flight at once on WinHTTP (http.h): each runs as the
// client's GET on a worker thread of the batch.
#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/texts/redact.h"
#include "witness/core/requests/shared_limit.h"
#include "witness/platform/http.h"
#include "witness/platform/http_client_winhttp.h"
#include "witness/platform/http_errors_winhttp.h"

namespace witness {

// A batch runs each GET with runGet on a worker thread; the workers (as many
// as GETs were ever in flight at once) take GETs from one queue and hand the
// outcomes back through another. WinHTTP's session is safe to share between
// threads.
struct httpBatch {
  httpClient* client = nullptr;
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;  // a GET was queued or ended, or the batch stops
  struct get {
    std::string url;
    std::size_t tag = 0;
    std::size_t maxBody = kMaxBodyBytes;
    bodyWatch watch;
  };
  std::deque<get> queued;
  std::deque<httpBatchDone> done;
  std::vector<HANDLE> workers;
  std::vector<requestGuard*> open;  // requests under way, closed on abandoning
  std::size_t idle = 0;             // workers waiting for a GET
  bool stopping = false;
  // The limit of each GET counts its share of the time (shared_limit.h), so
  // GETs that share a slow link all get through, as they would one by one.
  sharedLimit shares;
};

namespace {

std::size_t shareId(const requestGuard* g) { return reinterpret_cast<std::uintptr_t>(g); }

// Moves the deadline of every GET under way to where its share now puts it,
// and its timer with it. REQUIRES: b->lock is held.
void moveDeadlines(httpBatch* b, std::int64_t now) {
  for (requestGuard* g : b->open) {
    const std::int64_t d = shareDeadline(b->shares, shareId(g), now);
    g->deadline = d;
    const std::int64_t at = std::min(d, g->cap.load());
    const auto due = static_cast<DWORD>(std::max<std::int64_t>(0, at - now));
    if (g->timer != nullptr) (void)ChangeTimerQueueTimer(nullptr, g->timer, due, 0);
  }
}

}  // namespace

void watchRequest(httpBatch* b, requestGuard* g, bool watching) {
  EnterCriticalSection(&b->lock);
  const std::int64_t now = steadyMillis();
  if (!watching) {
    if (std::erase(b->open, g) != 0) {
      endShare(b->shares, shareId(g), now);
      moveDeadlines(b, now);
    }
  } else if (b->stopping) {
    g->close();
  } else {
    b->open.push_back(g);
    startShare(b->shares, shareId(g), now);
    moveDeadlines(b, now);
  }
  LeaveCriticalSection(&b->lock);
}

namespace {

DWORD WINAPI batchWorker(LPVOID param) {
  auto* b = static_cast<httpBatch*>(param);
  EnterCriticalSection(&b->lock);
  for (;;) {
    while (b->queued.empty() && !b->stopping) {
      ++b->idle;
      SleepConditionVariableCS(&b->changed, &b->lock, INFINITE);
      --b->idle;
    }
    if (b->stopping) break;
    httpBatch::get g = std::move(b->queued.front());
    b->queued.pop_front();
    LeaveCriticalSection(&b->lock);
    auto result = runGet(*b->client, g.url, g.maxBody, b, g.watch);
    EnterCriticalSection(&b->lock);
    b->done.push_back({g.tag, std::move(result)});
    WakeAllConditionVariable(&b->changed);
  }
  LeaveCriticalSection(&b->lock);
  return 0;
}

}  // namespace

void httpBatchDeleter::operator()(httpBatch* b) const {
  if (b == nullptr) return;
  EnterCriticalSection(&b->lock);
  b->stopping = true;
  for (requestGuard* g : b->open) g->close();
  WakeAllConditionVariable(&b->changed);
  LeaveCriticalSection(&b->lock);
  for (HANDLE w : b->workers) {
    WaitForSingleObject(w, INFINITE);
    CloseHandle(w);
  }
  // GETs that never started end too.
  for (httpBatch::get& g : b->queued) {
    if (g.watch) g.watch({}, 0);
  }
  DeleteCriticalSection(&b->lock);
  delete b;
}

httpBatchPtr newHttpBatch(httpClient& c) {
  httpBatchPtr b(new httpBatch);
  b->client = &c;
  b->shares = newSharedLimit(c.limit.count());
  InitializeCriticalSection(&b->lock);
  InitializeConditionVariable(&b->changed);
  return b;
}

void httpBatchStart(httpBatch& b, std::string_view url, std::size_t tag, std::size_t maxBody,
                    bodyWatch watch) {
  EnterCriticalSection(&b.lock);
  b.queued.push_back({std::string(url), tag, maxBody, std::move(watch)});
  bool spawn = b.queued.size() > b.idle;
  WakeAllConditionVariable(&b.changed);
  LeaveCriticalSection(&b.lock);
  if (!spawn) return;
  HANDLE w = CreateThread(nullptr, 0, batchWorker, &b, 0, nullptr);
  if (w != nullptr) {
    b.workers.push_back(w);
  } else if (b.workers.empty()) {
    // No worker can run it: the GET ends here.
    const DWORD code = GetLastError();
    EnterCriticalSection(&b.lock);
    bodyWatch dropped = std::move(b.queued.back().watch);
    b.queued.pop_back();
    b.done.push_back({tag, std::unexpected(httpError{
                               requestFault::other,
                               maskUrlPasswords("GET " + std::string(url) + ": ") + winHttpError(code)})});
    LeaveCriticalSection(&b.lock);
    if (dropped) dropped({}, 0);
  }
}

httpBatchDone httpBatchWait(httpBatch& b) {
  EnterCriticalSection(&b.lock);
  while (b.done.empty()) SleepConditionVariableCS(&b.changed, &b.lock, INFINITE);
  httpBatchDone d = std::move(b.done.front());
  b.done.pop_front();
  LeaveCriticalSection(&b.lock);
  return d;
}

}  // namespace witness
