// Several GETs in flight at once on libcurl (http.h): the client's multi
// handle drives them, each on an easy handle of its own.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "witness/core/requests/shared_limit.h"
#include "witness/platform/http.h"
#include "witness/platform/http_client_curl.h"
#include "witness/platform/http_errors_curl.h"
#include "witness/platform/http_trust_curl.h"

namespace witness {

// A batch drives its GETs through the client's multi handle, one easy handle
// per GET in flight; the handles are kept for the batch's later GETs. The
// request limit of each GET counts its share of the time (shared_limit.h):
// GETs that share a slow link all get through, as they would one by one.
struct httpBatch {
  struct slot {
    CURL* easy = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    trustUse trust;
    getSink sink;
    std::string url;
    std::size_t tag = 0;
    std::size_t id = 0;  // its place in slots, which names its share
    std::int64_t startedAt = 0;
    bool busy = false;
  };
  httpClient* client = nullptr;
  std::vector<std::unique_ptr<slot>> slots;
  std::deque<httpBatchDone> done;  // ended, not yet handed back
  sharedLimit shares;
};

namespace {

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes a GET that has ended, or is given up, out of the multi handle.
void leaveBatch(httpBatch& b, httpBatch::slot& s) {
  curl_multi_remove_handle(b.client->multi, s.easy);
  s.busy = false;
  endShare(b.shares, s.id, steadyMillis());
}

// Ends the GETs that have used up their share of the limit.
void endPastShares(httpBatch& b) {
  const std::int64_t now = steadyMillis();
  for (std::size_t id : sharesPast(b.shares, now)) {
    httpBatch::slot& s = *b.slots[id];
    curl_off_t received = 0;
    curl_easy_getinfo(s.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    leaveBatch(b, s);
    endWatch(s.sink);
    b.done.push_back(
        {s.tag, getFailure(requestFault::timedOut, s.url,
                           "timeout (its share of " + std::to_string(b.client->limit.count()) +
                               " ms used up after " + std::to_string(now - s.startedAt) +
                               " ms, with " + std::to_string(received) + " bytes received)")});
  }
}

}  // namespace

void httpBatchDeleter::operator()(httpBatch* b) const {
  if (b == nullptr) return;
  for (auto& s : b->slots) {
    if (s->busy) curl_multi_remove_handle(b->client->multi, s->easy);
    endWatch(s->sink);  // before the abandoned body goes
    curl_easy_cleanup(s->easy);
  }
  delete b;
}

httpBatchPtr newHttpBatch(httpClient& c) {
  if (c.multi == nullptr) c.multi = curl_multi_init();
  if (c.multi == nullptr) return nullptr;
  httpBatchPtr b(new httpBatch);
  b->client = &c;
  b->shares = newSharedLimit(c.limit.count());
  return b;
}

void httpBatchStart(httpBatch& b, std::string_view url, std::size_t tag, std::size_t maxBody,
                    bodyWatch watch) {
  httpBatch::slot* s = nullptr;
  for (auto& candidate : b.slots) {
    if (!candidate->busy) s = candidate.get();
  }
  if (s == nullptr) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      if (watch) watch({}, 0);
      b.done.push_back({tag, getFailure(requestFault::outOfMemory, url, "out of memory")});
      return;
    }
    s = b.slots.emplace_back(std::make_unique<httpBatch::slot>()).get();
    s->easy = easy;
    s->id = b.slots.size() - 1;
    s->trust.Where = &b.client->trusted;
  }
  s->url.assign(url);
  s->tag = tag;
  s->sink = getSink{};
  s->sink.watch = std::move(watch);
  CURLcode rc = prepareGet(s->easy, s->errbuf, s->trust, *b.client, s->url, maxBody, s->sink);
  if (rc == CURLE_OK) rc = curl_easy_setopt(s->easy, CURLOPT_PRIVATE, s);
  // The limit is the batch's to keep: libcurl's own would not know the shares.
  if (rc == CURLE_OK) rc = curl_easy_setopt(s->easy, CURLOPT_TIMEOUT_MS, 0L);
  if (rc != CURLE_OK) {
    endWatch(s->sink);
    b.done.push_back({tag, getFailure(curlFault(rc), s->url, curlError(rc, nullptr))});
    return;
  }
  if (CURLMcode mc = curl_multi_add_handle(b.client->multi, s->easy); mc != CURLM_OK) {
    endWatch(s->sink);
    b.done.push_back({tag, getFailure(requestFault::other, s->url, curl_multi_strerror(mc))});
    return;
  }
  s->busy = true;
  s->startedAt = steadyMillis();
  startShare(b.shares, s->id, s->startedAt);
  // Sends the request now, not only at the next wait.
  int running = 0;
  (void)curl_multi_perform(b.client->multi, &running);
}

httpBatchDone httpBatchWait(httpBatch& b) {
  CURLM* m = b.client->multi;
  while (b.done.empty()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      httpBatch::slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      CURLcode rc = msg->data.result;
      leaveBatch(b, *s);
      b.done.push_back({s->tag, finishGet(rc, s->easy, s->errbuf, s->trust, s->sink, s->url)});
    }
    endPastShares(b);
    if (!b.done.empty()) break;
    bool busy = false;
    for (auto& s : b.slots) busy = busy || s->busy;
    if (!busy) return {0, std::unexpected(httpError{requestFault::other, "no GET in flight"})};
    // Waits for the sockets, at most until the next share runs out.
    const std::int64_t now = steadyMillis();
    const int wait = static_cast<int>(
        std::clamp<std::int64_t>(nextShareDeadline(b.shares, now) - now, 0, 1000));
    if (mc == CURLM_OK) mc = curl_multi_poll(m, nullptr, 0, wait, nullptr);
    if (mc != CURLM_OK) {
      // The multi handle itself failed: every GET in flight ends with its text.
      for (auto& s : b.slots) {
        if (!s->busy) continue;
        leaveBatch(b, *s);
        endWatch(s->sink);
        b.done.push_back({s->tag, getFailure(requestFault::other, s->url, curl_multi_strerror(mc))});
      }
      break;
    }
  }
  httpBatchDone d = std::move(b.done.front());
  b.done.pop_front();
  return d;
}

}  // namespace witness
