#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "witness/platform/http.h"

namespace witness {
namespace {

using std::chrono::milliseconds;

// What the scripted server saw of one request.
struct seenRequest {
  std::string head;  // request line and headers
  std::string body;
};

// A scripted HTTP/1.1 server on 127.0.0.1 with a free port. The reply function
// gets the request target and returns the raw bytes to send (or "" to send
// nothing until the client closes the connection); each connection is served
// on a thread of its own, so the function may be called on several at once.
struct loopbackServer {
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  std::function<std::string(const std::string&)> reply;
  std::thread worker;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::vector<seenRequest> seen;
  std::vector<SOCKET> open;
  std::vector<std::thread> connections;

  explicit loopbackServer(std::function<std::string(const std::string&)> r) : reply(std::move(r)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the system picks a free port; getsockname then reads it back
    // for url().
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Listening starts before the constructor returns, so a client may connect at once, even if
    // the worker has not reached accept yet.
    listen(listener, 16);
    worker = std::thread([this] { serve(); });
  }

  ~loopbackServer() {
    stopping = true;
    closesocket(listener);
    {
      std::lock_guard<std::mutex> lock(mu);
      for (SOCKET s : open) closesocket(s);
    }
    worker.join();
    for (std::thread& t : connections) t.join();
    WSACleanup();
  }

  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port) + target;
  }

  // Returns a copy taken under the lock, so the caller can read it while the worker records more.
  std::vector<seenRequest> requests() {
    std::lock_guard<std::mutex> lock(mu);
    return seen;
  }

  void serve() {
    while (!stopping) {
      SOCKET s = accept(listener, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lock(mu);
      open.push_back(s);
      connections.emplace_back([this, s] { converse(s); });
    }
  }

  // Several requests on one connection (keep-alive), until it closes.
  void converse(SOCKET s) {
    std::string buf;
    for (;;) {
      std::size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, n);
      }
      if (end == std::string::npos) break;
      seenRequest r{buf.substr(0, end + 2), {}};
      buf.erase(0, end + 4);
      std::size_t length = 0;
      if (auto at = r.head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(r.head.substr(at + 16));
      }
      while (buf.size() < length) {
        char chunk[4096];
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, n);
      }
      r.body = buf.substr(0, length);
      buf.erase(0, std::min(length, buf.size()));
      std::string line = r.head.substr(0, r.head.find("\r\n"));
      std::string target = line.substr(line.find(' ') + 1);
      target = target.substr(0, target.rfind(' '));
      {
        std::lock_guard<std::mutex> lock(mu);
        seen.push_back(r);
      }
      std::string out = reply(target);
      if (out.empty()) {
        // Stay silent until the client gives up and closes the connection.
        char sink[256];
        while (recv(s, sink, sizeof sink, 0) > 0) {
        }
        break;
      }
      send(s, out.data(), static_cast<int>(out.size()), 0);
    }
    std::lock_guard<std::mutex> lock(mu);
    std::erase(open, s);
    closesocket(s);
  }
};

// Each header in extra must bring its own line break; the one added after it is the blank line
// that ends the headers.
std::string response(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// From 400 on, the status comes with the headers and the body's first bytes.
TEST(WinHttpGet, ReturnsBodyBelow400AndTheHeadersAndFirstBytesFrom400) {
  struct {
    int status;
    std::string body, want;
  } cases[] = {{200, "{\"ok\":1}", "{\"ok\":1}"},
               {204, "", ""},
               {404, "not here", "not here"},
               {500, std::string(3 * kRefusalBodyBytes, 'e'), std::string(kRefusalBodyBytes, 'e')}};
  for (const auto& tc : cases) {
    loopbackServer server(
        [&](const std::string&) { return response(tc.status, tc.body, "X-Why: closed\r\n"); });
    auto client = newHttpClient(milliseconds(5000));
    auto r = httpGet(*client, server.url("/ledger/anchors?after="));
    ASSERT_TRUE(r.has_value()) << tc.status << ": " << r.error().Text;
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->body, tc.want);
    if (tc.status >= 400) {
      EXPECT_NE(r->headers.find("X-Why: closed\n"), std::string::npos) << r->headers;
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].head.starts_with("GET /ledger/anchors?after= HTTP/1.1\r\n"));
  }
}

TEST(WinHttpGet, FollowsRedirectsToHttpOnlyAndAtMostTen) {
  loopbackServer server([](const std::string& target) {
    if (target == "/moved") return response(302, "", "Location: /final\r\n");
    if (target == "/final") return response(200, "here");
    if (target == "/ftp") return response(302, "", "Location: ftp://127.0.0.1/x\r\n");
    return response(302, "", "Location: /loop\r\n");  // /loop redirects to itself
  });
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, server.url("/moved"));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "here");

  for (std::string target : {"/ftp", "/loop"}) {
    auto bad = httpGet(*client, server.url(target));
    ASSERT_FALSE(bad.has_value()) << target;
    EXPECT_EQ(bad.error().Text, "GET " + server.url(target) + ": redirect failed");
  }
}

TEST(WinHttpGet, FailuresNameTheUrlAndAPlainReason) {
  auto client = newHttpClient(milliseconds(5000));
  // A port nothing listens on: the server is gone once its scope ends.
  std::string refused;
  {
    loopbackServer server([](const std::string&) { return response(200, ""); });
    refused = server.url("/x");
  }
  struct {
    std::string url;
    std::string reason;
    requestFault fault;
  } cases[] = {
      {refused, "cannot connect", requestFault::refused},
      {"ftp://127.0.0.1/x", "unsupported protocol", requestFault::other},
      {"http://", "malformed URL", requestFault::other},
      {"not a url", "unsupported protocol", requestFault::other},
  };
  for (const auto& tc : cases) {
    auto r = httpGet(*client, tc.url);
    ASSERT_FALSE(r.has_value()) << tc.url;
    EXPECT_EQ(r.error().Text, "GET " + tc.url + ": " + tc.reason);
    EXPECT_EQ(r.error().Fault, tc.fault) << tc.url;
  }
}

// A URL may carry a password in its user information: no failure text holds it.
TEST(WinHttpFailures, HideTheUrlPassword) {
  loopbackServer server([](const std::string&) { return std::string(); });
  auto client = newHttpClient(milliseconds(500));
  std::string url = server.url("/ledger/days/x");
  std::string withPassword = "http://user:s3cret@" + url.substr(std::string("http://").size());
  std::string shown = "http://user:***@" + url.substr(std::string("http://").size());
  auto r = httpGet(*client, withPassword);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text, "GET " + shown + ": timeout");
  EXPECT_EQ(r.error().Fault, requestFault::timedOut);
  EXPECT_EQ(httpPost(*client, withPassword, "application/json", "{}"),
            "POST " + shown + ": timeout");
}

TEST(WinHttpGet, StallsEndWithTimeoutAtTheOverallLimit) {
  // Headers that never come, and a body that trickles in past the limit.
  loopbackServer server([](const std::string& target) -> std::string {
    if (target == "/silent") return "";
    return "HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\nonly a part";
  });
  auto client = newHttpClient(milliseconds(700));
  for (std::string target : {"/silent", "/short"}) {
    auto start = std::chrono::steady_clock::now();
    auto r = httpGet(*client, server.url(target));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_EQ(r.error().Text, "GET " + server.url(target) + ": timeout");
    EXPECT_GE(took, milliseconds(600)) << target;
  }
}

// GETs under way together in a batch share the time as they share a link:
// each one's limit counts its share, so four that each take longer than the
// limit but less than four times it all get through; one alone keeps the
// plain limit.
TEST(WinHttpBatch, GetsUnderWayTogetherEachHaveTheirShareOfTheLimit) {
  loopbackServer server([](const std::string& target) -> std::string {
    std::this_thread::sleep_for(milliseconds(700));
    return response(200, target);
  });
  auto client = newHttpClient(milliseconds(400));
  auto batch = newHttpBatch(*client);
  for (std::size_t tag = 0; tag < 4; ++tag)
    httpBatchStart(*batch, server.url("/ledger/days/" + std::to_string(tag)), tag);
  for (int i = 0; i < 4; ++i) {
    httpBatchDone d = httpBatchWait(*batch);
    ASSERT_TRUE(d.result.has_value()) << d.result.error().Text;
    EXPECT_EQ(d.result->body, "/ledger/days/" + std::to_string(d.tag));
  }
  httpBatchStart(*batch, server.url("/ledger/days/alone"), 9);
  httpBatchDone d = httpBatchWait(*batch);
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error().Text, "GET " + server.url("/ledger/days/alone") + ": timeout");
}

// What a body watch was shown, and whether the client kept its side: bytes
// it was shown never moved or changed before it was told, and every GET ended
// with that call.
struct watchLog {
  std::string seen;          // a copy of the last bytes shown
  const char* at = nullptr;  // where they were; null once let go
  std::size_t moves = 0, ends = 0, declared = 0;
  bool kept = true;

  // The returned function holds a pointer to this log, so the log must stay in place until the GET
  // has ended.
  bodyWatch watch() {
    return [this](std::string_view received, std::size_t length) {
      if (received.empty()) {
        ++ends;
        at = nullptr;
        return;
      }
      declared = length;
      if (at != nullptr && received.data() != at) kept = false;  // moved untold
      if (!received.starts_with(seen)) kept = false;             // changed
      // Counts a showing that follows a let-go, when earlier bytes had been shown. It has to run
      // before seen and at are updated.
      moves += at == nullptr && !seen.empty();
      seen.assign(received);
      at = received.data();
    };
  }
};

TEST(WinHttpGet, TheWatchLetsGoBeforeTheBodyMovesAndWhenTheGetEnds) {
  std::string big;
  // 300000 bytes need at least five reads of 65536, so the body has to grow. The repeating
  // alphabet makes lost or shifted chunks visible.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  loopbackServer server([&](const std::string& target) -> std::string {
    if (target == "/short") return "HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\nonly a part";
    if (target == "/error") return response(500, big);
    return response(200, big);
  });
  auto client = newHttpClient(milliseconds(700));
  struct {
    std::string target;
    bool ok;
  } cases[] = {{"/big", true}, {"/short", false}, {"/error", true}};
  for (const auto& tc : cases) {
    watchLog log;
    auto r = httpGet(*client, server.url(tc.target), kMaxBodyBytes, log.watch());
    EXPECT_TRUE(log.kept) << tc.target;
    // An empty call comes before each move and once at the end. With one move: shown, let go,
    // shown elsewhere, ended gives ends 2 and moves 1, a difference of 1.
    EXPECT_EQ(log.ends - log.moves, 1u) << tc.target;
    EXPECT_EQ(log.at, nullptr) << tc.target;
    ASSERT_EQ(r.has_value(), tc.ok) << tc.target;
    if (tc.target == "/big") {
      EXPECT_EQ(log.seen, r->body);
      EXPECT_EQ(log.declared, big.size());
      EXPECT_GT(log.moves, 0u);  // the body grows as it comes, with no room reserved
    }
  }
}

TEST(WinHttpPost, SendsTheBodyAndSucceedsOnAnyStatus) {
  loopbackServer server([](const std::string&) { return response(500, "ignored"); });
  auto client = newHttpClient(milliseconds(5000));
  std::string body = "{\"name\":\"张三\"}";
  EXPECT_EQ(httpPost(*client, server.url("/nodes/heartbeat"), "application/json", body), "");
  EXPECT_EQ(httpPostStatus(*client, server.url("/nodes/heartbeat"), "application/json", body), 500);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[0].head.starts_with("POST /nodes/heartbeat HTTP/1.1\r\n"));
  EXPECT_NE(reqs[0].head.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(reqs[0].body, body);
}

// Any status counts as delivered, but silence does not: exchange waits for the headers until the
// deadline.
TEST(WinHttpPost, FailsWhenNoResponseArrives) {
  loopbackServer server([](const std::string&) { return std::string(); });
  auto client = newHttpClient(milliseconds(500));
  std::string url = server.url("/nodes/heartbeat");
  EXPECT_EQ(httpPost(*client, url, "application/json", "{}"), "POST " + url + ": timeout");
}

}  // namespace
}  // namespace witness
