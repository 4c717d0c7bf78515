/*
 * Pins the host cut out of a URL and the exact wording or length of the reasons shown for faults
 * and statuses.
 */
#include "witness/core/requests/request_fault.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(RequestFault, TheHostOfAUrl) {
  EXPECT_EQ(hostOf("https://api.varnel.example/ledger/anchors?after="), "api.varnel.example");
  // The password's colon comes before the port's, so this fails if the user part is not removed or
  // the first colon is taken.
  EXPECT_EQ(hostOf("http://user:pw@127.0.0.1:8080/x"), "127.0.0.1");
  // The brackets hold colons of their own; only the one after "]" starts a port.
  EXPECT_EQ(hostOf("http://[::1]:8080/x"), "[::1]");
  EXPECT_EQ(hostOf("http://[::1]/x"), "[::1]");
  EXPECT_EQ(hostOf("https://h.example?x=1"), "h.example");
  EXPECT_EQ(hostOf("no scheme"), "no scheme");
}

// Each reason is short enough for one line of an 80-column window, host and all.
TEST(RequestFault, EachClassHasAShortReasonAndEachStatusNamesTheURL) {
  const std::string url = "https://api.varnel.example/ledger/days/2024-05-02";
  EXPECT_EQ(faultReason(requestFault::other, url), "");
  EXPECT_EQ(faultReason(requestFault::nameNotFound, url),
            "找不到服务器 api.varnel.example:请检查网络,或设置里的平台地址");
  EXPECT_EQ(faultReason(requestFault::refused, url),
            "服务器 api.varnel.example 拒绝连接:平台可能暂时停机,或地址、端口不对");
  // size() counts bytes: a Chinese character takes three in UTF-8 and two columns on screen, so
  // 120 bytes of them fill about 80 columns.
  for (requestFault f : {requestFault::timedOut, requestFault::tls, requestFault::cutShort,
                         requestFault::tooLarge, requestFault::proxy})
    EXPECT_LT(faultReason(f, url).size(), 120u);
  EXPECT_EQ(statusReason(404, url),
            "平台还未开通公开账本(服务端待更新),或地址不对: " + url);
  EXPECT_EQ(statusReason(503, url), "平台的服务器出错(HTTP 503): " + url);
  EXPECT_EQ(statusReason(403, url), "平台拒绝了请求(HTTP 403): " + url);
  EXPECT_EQ(dayStatusReason(404, url), "平台找不到这一天的记录(HTTP 404): " + url);
  EXPECT_EQ(dayStatusReason(500, url), statusReason(500, url));
}

}  // namespace
}  // namespace witness
