/*
 * Turns a failed request or an HTTP error status into the short reason shown to the user.
 * Connection faults name the host at most, cut from the URL by hostOf, while status reasons quote
 * the whole URL.
 */
#include "witness/core/requests/request_fault.h"

#include "witness/core/ledger/cycle_logic.h"

namespace witness {

std::string hostOf(std::string_view url) {
  std::size_t start = url.find("//");
  if (start == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(start + 2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A port follows the last ":" outside an IPv6 address's brackets.
  if (std::size_t colon = rest.rfind(':');
      colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos)
    rest = rest.substr(0, colon);
  return std::string(rest);
}

std::string faultReason(requestFault f, std::string_view url) {
  const std::string host = hostOf(url);
  switch (f) {
    case requestFault::other: return {};
    case requestFault::nameNotFound:
      return "找不到服务器 " + host + ":请检查网络,或设置里的平台地址";
    case requestFault::refused:
      return "服务器 " + host + " 拒绝连接:平台可能暂时停机,或地址、端口不对";
    case requestFault::timedOut: return "平台迟迟没有回应(超时):网络太慢或平台太忙";
    case requestFault::tls:
      return "无法与 " + host + " 建立安全连接(证书不受信任):请检查电脑的日期和时间";
    case requestFault::cutShort: return "连接中途断开,平台的回答没有收全";
    case requestFault::tooLarge: return "平台的回答超过了节点的上限,已放弃";
    case requestFault::outOfMemory: return "这台电脑的内存不够,没能收下平台的回答";
    case requestFault::proxy: return "代理服务器用不了:请检查代理设置";
  }
  return {};
}

std::string statusReason(int status, std::string_view url) {
  // Tested before the general cases, or a 404 would read as a refused request.
  if (status == 404) return std::string(kNotFoundText) + ": " + std::string(url);
  const std::string code = "HTTP " + std::to_string(status);
  if (status >= 500) return "平台的服务器出错(" + code + "): " + std::string(url);
  return "平台拒绝了请求(" + code + "): " + std::string(url);
}

std::string dayStatusReason(int status, std::string_view url) {
  // Only 404 has its own meaning for a listed day; other statuses share the general wording.
  if (status == 404) return "平台找不到这一天的记录(HTTP 404): " + std::string(url);
  return statusReason(status, url);
}

}  // namespace witness
