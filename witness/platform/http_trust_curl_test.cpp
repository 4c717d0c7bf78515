#include "witness/platform/http_trust_curl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tools/fake_platform/fake_platform.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

using std::chrono::milliseconds;

fakeHandler answering(std::string body) {
  return [body](const fakeRequest& req) {
    if (req.method == "POST") return fakeReply{.status = 204};
    return fakeReply{.body = body, .delay = milliseconds(30)};
  };
}

// The listing's GET, a batch's GETs on connections of their own, the POST on
// its fresh connection and another client's GET all verify the platform
// against one store, read from the bundle once.
TEST(HttpTrust, EveryConnectionVerifiesAgainstOneStoreReadOnce) {
  scopedTempDir dir;
  const std::string pem = dir / "platform.pem";
  fakePlatform server;
  server.startTls(answering("ledger"), pem);
  const std::size_t before = trustStoreReads();

  auto client = newHttpClientTrusting(milliseconds(5000), {pem, ""});
  auto r = httpGet(*client, server.url("/ledger/anchors?after="));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->body, "ledger");
  auto batch = newHttpBatch(*client);
  for (std::size_t tag = 0; tag < 4; ++tag)
    httpBatchStart(*batch, server.url("/ledger/days/" + std::to_string(tag)), tag);
  for (int i = 0; i < 4; ++i) {
    httpBatchDone d = httpBatchWait(*batch);
    ASSERT_TRUE(d.result.has_value()) << d.result.error().Text;
    EXPECT_EQ(d.result->body, "ledger");
  }
  EXPECT_EQ(httpPost(*client, server.url("/nodes/heartbeat"), "application/json", "{}"), "");
  auto other = newHttpClientTrusting(milliseconds(5000), {pem, ""});
  ASSERT_TRUE(httpGet(*other, server.url("/nodes/summary")).has_value());

  // One connection the GET left for the batch, three more, the POST's and
  // the other client's.
  EXPECT_EQ(server.connectionCount(), 6);
  EXPECT_EQ(trustStoreReads() - before, 1u);
}

// A node left running follows the system's updates of its bundle: once the
// file changes, the next new connection verifies against what it now holds.
TEST(HttpTrust, AChangedBundleIsReadAgain) {
  scopedTempDir dir;
  const std::string pem = dir / "bundle.pem";
  fakePlatform first, second;
  first.startTls(answering("first"), pem);
  second.startTls(answering("second"), dir / "second.pem");
  auto client = newHttpClientTrusting(milliseconds(5000), {pem, ""});
  ASSERT_TRUE(httpGet(*client, first.url("/a")).has_value());
  auto refused = httpGet(*client, second.url("/a"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Fault, requestFault::tls);

  std::filesystem::rename(dir / "second.pem", pem);
  const std::size_t before = trustStoreReads();
  auto now = newHttpClientTrusting(milliseconds(5000), {pem, ""});
  auto r = httpGet(*now, second.url("/a"));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->body, "second");
  auto old = httpGet(*now, first.url("/a"));
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().Text.rfind("GET " + first.url("/a") + ": certificate not trusted", 0), 0u)
      << old.error().Text;
  EXPECT_EQ(trustStoreReads() - before, 1u);
}

// A bundle that cannot be read fails each request with the reason libcurl
// gives for it, GET and POST alike, until the file is there.
TEST(HttpTrust, AnUnreadableBundleIsNamedInTheFailure) {
  scopedTempDir dir;
  const std::string pem = dir / "missing.pem";
  fakePlatform server;
  server.startTls(answering("ledger"), dir / "platform.pem");
  auto client = newHttpClientTrusting(milliseconds(5000), {pem, ""});
  const std::string url = server.url("/ledger/anchors?after=");
  const std::string why =
      ": cannot load trusted certificates (error setting certificate file: " + pem + ")";
  auto r = httpGet(*client, url);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text, "GET " + url + why);
  EXPECT_EQ(r.error().Fault, requestFault::tls);
  auto batch = newHttpBatch(*client);
  httpBatchStart(*batch, url, 7);
  httpBatchDone d = httpBatchWait(*batch);
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error().Text, "GET " + url + why);
  const std::string heartbeat = server.url("/nodes/heartbeat");
  EXPECT_EQ(httpPost(*client, heartbeat, "application/json", "{}"), "POST " + heartbeat + why);
  EXPECT_TRUE(server.requests().empty());

  std::filesystem::rename(dir / "platform.pem", pem);
  r = httpGet(*client, url);
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->body, "ledger");
}

}  // namespace
}  // namespace witness
