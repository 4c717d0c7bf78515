#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/fake_platform/fake_platform.h"
#include "witness/platform/http.h"

namespace witness {
namespace {

using std::chrono::milliseconds;

// A port on 127.0.0.1 that nothing listens on: bound, then closed.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string bodyOf(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// A refusal (status 400 or more) comes back with its headers and its body's
// first bytes, never more of it.
TEST(HttpGet, ReturnsBodyForSuccessAndAnErrorsHeadersAndFirstBytes) {
  struct {
    int status;
    std::string body, expectBody;
  } cases[] = {{200, "{\"ok\":1}", "{\"ok\":1}"},
               {204, "{\"ok\":1}", ""},
               {404, "not here", "not here"},
               {500, std::string(3 * kRefusalBodyBytes, 'e'), std::string(kRefusalBodyBytes, 'e')}};
  for (const auto& tc : cases) {
    fakePlatform server;
    server.start([&](const fakeRequest&) {
      return fakeReply{.status = tc.status, .body = tc.body, .headers = {{"X-Why", "closed"}}};
    });
    auto client = newHttpClient(milliseconds(5000));
    auto r = httpGet(*client, server.url("/ledger/anchors?after="));
    ASSERT_TRUE(r.has_value()) << tc.status << ": " << r.error().Text;
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->body, tc.expectBody);
    if (tc.status >= 400) {
      EXPECT_NE(r->headers.find("X-Why: closed\n"), std::string::npos) << r->headers;
    } else {
      EXPECT_EQ(r->headers, "");
    }
  }
}

TEST(HttpGet, ErrorStatusComesBackWithoutWaitingForTheBody) {
  // With a limit of 20 s, waiting for the stalled body would end in a
  // timeout; a refusal's first bytes are waited for a moment only.
  fakePlatform server;
  server.start([](const fakeRequest&) {
    return fakeReply{.status = 503, .body = "busy", .stallAfterHeaders = true};
  });
  auto client = newHttpClient(milliseconds(20000));
  const auto start = std::chrono::steady_clock::now();
  auto r = httpGet(*client, server.url("/ledger/anchors?after="));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "");
}

// A body past its limit, and memory this machine had not, are classes of
// their own: the node counts the one and never the other.
TEST(HttpGet, ABodyPastItsLimitIsTooLarge) {
  fakePlatform server;
  server.start([](const fakeRequest&) { return fakeReply{.body = std::string(100, 'x')}; });
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, server.url("/ledger/days/d"), 50);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text, "GET " + server.url("/ledger/days/d") + ": body too large");
  EXPECT_EQ(r.error().Fault, requestFault::tooLarge);
}

TEST(HttpGet, SendsTargetUnchangedWithNoCookiesOrExtraHeaders) {
  fakePlatform server;
  server.start([](const fakeRequest&) { return fakeReply{.body = "x"}; });
  auto client = newHttpClient(milliseconds(5000));
  ASSERT_TRUE(httpGet(*client, server.url("/ledger/days/2024-05-01")).has_value());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/ledger/days/2024-05-01");
  EXPECT_FALSE(reqs[0].header("Cookie"));
  EXPECT_FALSE(reqs[0].header("Content-Type"));
  EXPECT_TRUE(reqs[0].header("Accept-Encoding"));
}

TEST(HttpGet, DecodesGzipBody) {
  std::string big = bodyOf(100000);
  fakePlatform server;
  server.start([&](const fakeRequest&) { return fakeReply{.body = big, .gzip = true}; });
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, server.url("/d"));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->body, big);
}

TEST(HttpGet, FollowsRedirectsAndReusesTheConnection) {
  fakePlatform server;
  server.start([](const fakeRequest& req) {
    if (req.target == "/old") return fakeReply{.status = 302, .headers = {{"Location", "/new"}}};
    return fakeReply{.body = "moved here"};
  });
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, server.url("/old"));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "moved here");
  ASSERT_TRUE(httpGet(*client, server.url("/new")).has_value());
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpGet, RefusesSchemesOtherThanHttp) {
  fakePlatform server;
  server.start([](const fakeRequest& req) {
    return fakeReply{.status = 302, .headers = {{"Location", req.target.substr(1)}}};
  });
  auto client = newHttpClient(milliseconds(5000));
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    auto r = httpGet(*client, server.url("/" + target));
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_NE(r.error().Text.find("unsupported protocol"), std::string::npos) << r.error().Text;
    auto direct = httpGet(*client, target);
    ASSERT_FALSE(direct.has_value()) << target;
    EXPECT_EQ(direct.error().Text.rfind("GET " + target + ": unsupported protocol", 0), 0u)
        << direct.error().Text;
  }
}

TEST(HttpGet, RedirectLoopFailsAfterTenRedirects) {
  fakePlatform server;
  server.start([](const fakeRequest&) {
    return fakeReply{.status = 301, .headers = {{"Location", "/loop"}}};
  });
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, server.url("/loop"));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text.find("too many redirects"), std::string::npos) << r.error().Text;
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpGet, ConnectionRefusedNamesMethodAndUrl) {
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/ledger/anchors?after=";
  auto client = newHttpClient(milliseconds(5000));
  auto r = httpGet(*client, url);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text.rfind("GET " + url + ": connection refused", 0), 0u) << r.error().Text;
  EXPECT_EQ(r.error().Fault, requestFault::refused);
}

// A URL may carry a password in its user information: no failure text holds
// it, whichever way the request fails, alone or in a batch.
TEST(HttpFailures, HideTheUrlPassword) {
  fakePlatform server;
  server.start([](const fakeRequest&) { return fakeReply{.delay = milliseconds(60000)}; });
  std::string slow =
      "http://user:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/ledger/days/x";
  std::string refused =
      "http://user:s3cret@127.0.0.1:" + std::to_string(closedPort()) + "/nodes/heartbeat";
  auto client = newHttpClient(milliseconds(300));
  auto batch = newHttpBatch(*client);
  httpBatchStart(*batch, slow, 7);
  auto done = httpBatchWait(*batch);
  auto get = httpGet(*client, refused);
  ASSERT_FALSE(done.result.has_value());
  ASSERT_FALSE(get.has_value());
  std::string post = httpPost(*client, refused, "application/json", "{}");
  for (const std::string& err : {done.result.error().Text, get.error().Text, post}) {
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    EXPECT_NE(err.find("http://user:***@127.0.0.1:"), std::string::npos) << err;
  }
  EXPECT_EQ(done.result.error().Text.rfind("GET http://user:***@127.0.0.1:" +
                                          std::to_string(server.port()) + "/ledger/days/x: timeout",
                                      0),
            0u);
}

TEST(HttpGet, StallsFailWithTimeoutAtTheLimit) {
  fakeReply stalls[] = {
      {.body = "late", .delay = milliseconds(60000)},
      {.body = "never", .stallAfterHeaders = true},
  };
  for (const auto& stall : stalls) {
    fakePlatform server;
    server.start([&](const fakeRequest&) { return stall; });
    auto client = newHttpClient(milliseconds(300));
    auto r = httpGet(*client, server.url("/slow"));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Text.find(": timeout"), std::string::npos) << r.error().Text;
    EXPECT_EQ(r.error().Fault, requestFault::timedOut);
  }
}

TEST(HttpGet, BrokenRepliesFail) {
  struct {
    const char* name;
    fakeReply reply;
  } cases[] = {
      {"reset mid-body", {.body = bodyOf(100000), .resetAfter = 1000}},
      {"short body", {.body = bodyOf(100), .declaredLength = 5000}},
      {"not http", {.raw = std::string("SSH-2.0-hello\r\n\r\n")}},
      {"closed without reply", {.raw = std::string()}},
  };
  for (const auto& tc : cases) {
    fakePlatform server;
    server.start([&](const fakeRequest&) { return tc.reply; });
    auto client = newHttpClient(milliseconds(5000));
    auto r = httpGet(*client, server.url("/broken"));
    ASSERT_FALSE(r.has_value()) << tc.name;
    EXPECT_EQ(r.error().Text.rfind("GET " + server.url("/broken") + ": ", 0), 0u) << r.error().Text;
  }
}

// What a body watch was shown, and whether the client kept its side: bytes
// it was shown never moved or changed before it was told, and every GET ended
// with that call.
struct watchLog {
  std::string seen;               // a copy of the last bytes shown
  const char* at = nullptr;       // where they were; null once let go
  std::size_t moves = 0, ends = 0, declared = 0;
  bool kept = true;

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
      moves += at == nullptr && !seen.empty();
      seen.assign(received);
      at = received.data();
    };
  }
};

TEST(HttpGet, TheWatchLetsGoBeforeTheBodyMovesAndWhenTheGetEnds) {
  const std::string big = bodyOf(300000);
  struct {
    const char* name;
    fakeReply reply;
    std::size_t maxBody;
    bool ok, moves;
  } cases[] = {
      {"declared length", {.body = big}, kMaxBodyBytes, true, false},
      // Decoded past the declared (compressed) length: the body grows.
      {"gzip", {.body = big, .gzip = true}, kMaxBodyBytes, true, true},
      {"reset mid-body", {.body = big, .resetAfter = 100000}, kMaxBodyBytes, false, false},
      {"too large", {.body = big, .gzip = true}, 200000, false, true},
      {"error status", {.status = 500, .body = big}, kMaxBodyBytes, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fakePlatform server;
    server.start([&](const fakeRequest&) { return tc.reply; });
    auto client = newHttpClient(milliseconds(5000));
    watchLog alone, batched;
    auto r = httpGet(*client, server.url("/d"), tc.maxBody, alone.watch());
    auto batch = newHttpBatch(*client);
    httpBatchStart(*batch, server.url("/d"), 1, tc.maxBody, batched.watch());
    auto d = httpBatchWait(*batch);
    for (auto* log : {&alone, &batched}) {
      EXPECT_TRUE(log->kept);
      EXPECT_EQ(log->ends - log->moves, 1u);
      EXPECT_EQ(log->at, nullptr);
      EXPECT_EQ(log->moves > 0, tc.moves);
    }
    ASSERT_EQ(r.has_value(), tc.ok);
    ASSERT_EQ(d.result.has_value(), tc.ok);
    if (tc.ok && r->status == 200) {
      EXPECT_EQ(alone.seen, r->body);
      EXPECT_EQ(batched.seen, d.result->body);
      if (!tc.reply.gzip) {
        EXPECT_EQ(alone.declared, big.size());
      }
    }
  }
}

// GETs under way together share the time as they share a link: each one's
// limit counts its share, so four that each take longer than the limit but
// less than four times it all get through, while one alone keeps the plain
// limit.
TEST(HttpBatch, GetsUnderWayTogetherEachHaveTheirShareOfTheLimit) {
  fakePlatform server;
  server.start([](const fakeRequest& req) {
    return fakeReply{.body = req.target, .delay = milliseconds(700)};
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
  const std::string alone = server.url("/ledger/days/alone");
  httpBatchStart(*batch, alone, 9);
  httpBatchDone d = httpBatchWait(*batch);
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error().Text.rfind(
                "GET " + alone + ": timeout (its share of 400 ms used up after ", 0),
            0u)
      << d.result.error().Text;
  EXPECT_EQ(d.result.error().Fault, requestFault::timedOut);
}

// The client's GETs alone and in batches share their connections: a listing
// fetched in a batch leaves its connection to the summary fetched alone, and
// the other way round.
TEST(HttpBatch, ShareTheClientsConnections) {
  fakePlatform server;
  server.start([](const fakeRequest& req) { return fakeReply{.body = req.target}; });
  auto client = newHttpClient(milliseconds(5000));
  auto batch = newHttpBatch(*client);
  for (int round = 0; round < 2; ++round) {
    httpBatchStart(*batch, server.url("/ledger/anchors?after="), 1);
    httpBatchDone d = httpBatchWait(*batch);
    ASSERT_TRUE(d.result.has_value()) << d.result.error().Text;
    auto r = httpGet(*client, server.url("/nodes/summary"));
    ASSERT_TRUE(r.has_value()) << r.error().Text;
    EXPECT_EQ(r->body, "/nodes/summary");
  }
  EXPECT_EQ(server.connectionCount(), 1);
}

// A batch that goes with a GET still receiving tells its watch first.
TEST(HttpBatch, AbandoningAGetEndsItsWatch) {
  fakePlatform server;
  server.start([](const fakeRequest& req) {
    if (req.target == "/quick") return fakeReply{.body = "x", .delay = milliseconds(20)};
    return fakeReply{.endlessBody = true};
  });
  auto client = newHttpClient(milliseconds(5000));
  watchLog endless;
  auto batch = newHttpBatch(*client);
  httpBatchStart(*batch, server.url("/endless"), 1, kMaxBodyBytes, endless.watch());
  httpBatchStart(*batch, server.url("/quick"), 2);
  EXPECT_EQ(httpBatchWait(*batch).tag, 2u);
  EXPECT_EQ(endless.ends, endless.moves);
  batch.reset();
  EXPECT_TRUE(endless.kept);
  EXPECT_EQ(endless.ends, endless.moves + 1);
}

TEST(HttpGet, RefusesAnUntrustedCertificate) {
  fakePlatform server;
  server.startTls([](const fakeRequest&) { return fakeReply{.body = "forged ledger"}; });
  auto client = newHttpClient(milliseconds(5000));
  std::string url = server.url("/ledger/anchors?after=");
  ASSERT_EQ(url.rfind("https://", 0), 0u);
  auto r = httpGet(*client, url);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text.rfind("GET " + url + ": certificate not trusted", 0), 0u) << r.error().Text;
  EXPECT_EQ(r.error().Fault, requestFault::tls);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpPost, SendsBodyWithContentTypeAndNoExpect) {
  std::string big = bodyOf(200000);  // large enough that a client would ask for 100-continue
  fakePlatform server;
  server.start([](const fakeRequest&) { return fakeReply{.status = 500}; });
  auto client = newHttpClient(milliseconds(5000));
  EXPECT_EQ(httpPost(*client, server.url("/nodes/heartbeat"), "application/json", big), "");
  EXPECT_EQ(httpPostStatus(*client, server.url("/nodes/heartbeat"), "application/json", "{}"), 500);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/nodes/heartbeat");
  EXPECT_EQ(reqs[0].body, big);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].header("Expect"));
}

TEST(HttpPost, SucceedsOnHeadersWithoutReadingTheBody) {
  // With a limit of 3 s, waiting for the stalled body would end in a timeout.
  fakePlatform server;
  server.start([](const fakeRequest& req) {
    if (req.target == "/a") return fakeReply{.status = 307, .headers = {{"Location", "/b"}}};
    return fakeReply{.status = 200, .body = "held back", .stallAfterHeaders = true};
  });
  auto client = newHttpClient(milliseconds(3000));
  EXPECT_EQ(httpPost(*client, server.url("/a"), "application/json", "{}"), "");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, "{}");
  // The client stays usable after the aborted transfer, and the status of
  // the final response is there for those who ask for it.
  EXPECT_EQ(httpPost(*client, server.url("/b"), "application/json", ""), "");
  EXPECT_EQ(httpPostStatus(*client, server.url("/a"), "text/plain", "x"), 200);
}

TEST(HttpPost, FailsWhenNoResponseArrives) {
  fakePlatform server;
  server.start([](const fakeRequest&) { return fakeReply{.delay = milliseconds(60000)}; });
  auto client = newHttpClient(milliseconds(300));
  std::string url = server.url("/nodes/heartbeat");
  std::string err = httpPost(*client, url, "application/json", "{}");
  EXPECT_EQ(err.rfind("POST " + url + ": timeout", 0), 0u) << err;

  std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/nodes/heartbeat";
  err = httpPost(*client, refused, "application/json", "{}");
  EXPECT_EQ(err.rfind("POST " + refused + ": connection refused", 0), 0u) << err;
}

}  // namespace
}  // namespace witness
