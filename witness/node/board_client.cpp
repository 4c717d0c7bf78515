/*
 * Sends requests to a board one at a time and lets the first failure, stop or missed deadline end
 * the talk. Requests pass through mayAsk, which reads the Failure and Stopped marks left on the
 * client by earlier calls, so a caller may go on calling and simply gets nothing back. The typed
 * getters share getRead, which fetches with getPage and then parses; a parse error ends the talk
 * just as a network error does.
 */
#include "witness/node/board_client.h"

#include "witness/core/texts/http_date.h"
#include "witness/core/texts/redact.h"
#include "witness/platform/clock.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

// The reason shown for a request to a board that got no usable answer.
std::string faultText(requestFault f) {
  switch (f) {
    case requestFault::nameNotFound: return "找不到服务器";
    case requestFault::refused: return "服务器拒绝连接";
    case requestFault::timedOut: return "没有回应(超时)";
    case requestFault::tls: return "无法建立安全连接(证书不受信任)";
    case requestFault::cutShort: return "连接中途断开";
    case requestFault::tooLarge: return "回答太大";
    case requestFault::outOfMemory: return "这台电脑的内存不够";
    case requestFault::proxy: return "代理服务器用不了";
    case requestFault::other: break;
  }
  return "连接失败";
}

// The deadline is looked at only before a request, so one begun just in time may finish after it.
// Running out of time sets Stopped and leaves Failure empty, so callers must test both.
bool mayAsk(boardClient& c) {
  if (!c.Failure.empty() || c.Stopped) return false;
  if (stopRequested() || monotonicMillis() > c.Deadline) {
    c.Stopped = true;
    return false;
  }
  return true;
}

}  // namespace

std::optional<int> postNote(boardClient& c, std::string_view note) {
  if (!mayAsk(c)) return std::nullopt;
  const std::string url = c.Base + "/v1/checkpoint";
  auto status = httpPostStatus(*c.Http, url, "text/plain; charset=utf-8", note);
  if (!status) {
    c.Failure = faultText(status.error().Fault);
    c.Detail = status.error().Text;
    return std::nullopt;
  }
  // Lower statuses go back to the caller and leave the talk open: after a 409 the day can still be
  // read, after a 503 nothing more is sent.
  if (*status >= 500) {
    c.Failure = "看板的服务器出错(HTTP " + std::to_string(*status) + ")";
    c.Detail = maskUrlPasswords("POST " + url);
    return std::nullopt;
  }
  return *status;
}

std::shared_ptr<const std::string> getPage(boardClient& c, const std::string& path,
                                           std::size_t limit, bool keep) {
  if (!mayAsk(c)) return nullptr;
  const std::string url = c.Base + path;
  auto got = httpGet(*c.Http, url, limit);
  if (!got) {
    c.Failure = faultText(got.error().Fault);
    c.Detail = got.error().Text;
    return nullptr;
  }
  if (got->status != 200) {
    c.Failure = "看板回答 HTTP " + std::to_string(got->status);
    c.Detail = maskUrlPasswords("GET " + url);
    return nullptr;
  }
  if (c.BoardNow == 0)
    if (auto t = httpDateSeconds(got->date)) c.BoardNow = *t;
  auto body = std::make_shared<const std::string>(std::move(got->body));
  // This comes before any parsing, so an unreadable page is in Kept too, and right after a
  // successful getDay its page is the last entry.
  if (keep) c.Kept.push_back({maskUrlPasswords(url), body});
  return body;
}

void replyUnreadable(boardClient& c, const std::string& path, const std::string& what) {
  if (!c.Failure.empty()) return;
  c.Failure = "看板的回答无法读取";
  c.Detail = maskUrlPasswords("GET " + c.Base + path) + ": " + what;
}

namespace {

template <typename T>
std::optional<T> getRead(boardClient& c, const std::string& path, std::size_t limit, bool keep,
                         std::expected<T, std::string> (*read)(std::string)) {
  auto body = getPage(c, path, limit, keep);
  if (!body) return std::nullopt;
  // read takes its string by value, so the parser works on a copy and the kept bytes stay as
  // received.
  auto page = read(*body);
  if (!page) {
    replyUnreadable(c, path, page.error());
    return std::nullopt;
  }
  return std::move(*page);
}

}  // namespace

std::optional<boardDayReply> getDay(boardClient& c, const std::string& path) {
  return getRead(c, path, kBoardPageBytes, true, readBoardDay);
}

std::optional<boardDaysReply> getDays(boardClient& c, const std::string& path) {
  return getRead(c, path, kBoardReplyBytes, false, readBoardDays);
}

std::optional<boardKeyReply> getKey(boardClient& c, const std::string& path) {
  return getRead(c, path, kBoardPageBytes, false, readBoardKey);
}

}  // namespace witness
