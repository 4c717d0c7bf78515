// The WinHTTP backend's shared parts: the client's record, the deadline of a
// request, and the opening and exchange of a request, shared by the GET
// (http_winhttp.cpp), a batch's GETs (http_batch_winhttp.cpp) and the POST
// (http_post_winhttp.cpp). Private to the WinHTTP backend.
#pragma once

#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "witness/platform/http.h"

namespace witness {

struct httpClient {
  HINTERNET session = nullptr;
  std::chrono::milliseconds limit{kRequestLimit};
};

using steadyClock = std::chrono::steady_clock;

inline std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             steadyClock::now().time_since_epoch())
      .count();
}

struct requestGuard;
// Lets a batch close the request of a GET it abandons (http_batch_winhttp.cpp).
void watchRequest(httpBatch* b, requestGuard* g, bool watching);

// The deadline of one request. A timer closes the request handle when the
// deadline passes, which makes whichever WinHTTP call is blocked on it fail at
// once; before each call the per-phase timeouts are also set to the time left,
// so a phase never outlives the deadline even where closing does not cancel.
// A batch moves the deadline of its GETs as they start and end (their shares
// of the limit), and the timer with it; since a call begun before a move
// keeps the timeouts it was given, a GET of a batch gives each call
// kSharedCallRoom times the time left, room for that many GETs to share the
// link with it, and its timer keeps the deadline.
inline constexpr int kSharedCallRoom = 8;

struct requestGuard {
  HINTERNET request = nullptr;
  std::atomic<std::int64_t> deadline{0};  // steady milliseconds
  // A moment the request never goes past, however its share moves its deadline.
  std::atomic<std::int64_t> cap{std::numeric_limits<std::int64_t>::max()};
  HANDLE timer = nullptr;
  std::atomic<bool> closed{false};
  std::atomic<bool> expired{false};
  DWORD tlsFlags = 0;           // written by the status callback on this thread's calls
  httpBatch* batch = nullptr;  // the batch that may abandon the request, if any

  void close() {
    if (!closed.exchange(true)) WinHttpCloseHandle(request);
  }

  ~requestGuard() {
    if (batch != nullptr) watchRequest(batch, this, false);
    // Waits for a timer callback that is already running before closing.
    if (timer != nullptr) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    if (request != nullptr) close();
  }

  std::int64_t end() const { return std::min(deadline.load(), cap.load()); }

  // At least 1, so that a call's own timeout never comes before the deadline.
  int remainingMs() const {
    const std::int64_t left = end() - steadyMillis();
    return left > 1 ? static_cast<int>(std::min<std::int64_t>(left, 0x7FFFFFFF)) : 1;
  }

  bool pastDeadline() const { return expired.load() || steadyMillis() >= end(); }

  // Sets every phase's timeout to the time left before the next blocking call.
  void limitNextCall() {
    const std::int64_t now = steadyMillis();
    const std::int64_t share = std::max<std::int64_t>(1, deadline.load() - now);
    const std::int64_t capped = std::max<std::int64_t>(1, cap.load() - now);
    const int room = batch != nullptr ? kSharedCallRoom : 1;
    const int ms = static_cast<int>(std::min({share * room, capped, std::int64_t{0x7FFFFFFF}}));
    (void)WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD d = static_cast<DWORD>(ms);
    (void)WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &d, sizeof d);
  }
};

struct handleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using handle = std::unique_ptr<void, handleCloser>;

// Opens the connect and request handles for one request, with the client's
// request options, and arms its deadline of c.limit from now. Returns a plain
// reason on failure.
std::string openRequest(httpClient& c, const wchar_t* verb, std::string_view url,
                        handle& connect, requestGuard& g);

// Sends the request and waits for the final response's headers, following
// redirects. Returns the status, or a plain reason.
std::expected<int, std::string> exchange(requestGuard& g, const wchar_t* headers, std::string_view body);

// The one GET of the client, alone or on a batch's worker thread; the batch,
// when given, may close the request to abandon it.
std::expected<httpResponse, httpError> runGet(httpClient& c, std::string_view url,
                                                std::size_t maxBody, httpBatch* batch,
                                                const bodyWatch& watch);

}  // namespace witness
