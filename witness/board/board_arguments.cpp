/*
 * Turns the command line into a boardSettings, or into one line of error text at the first
 * argument that does not fit. parseBoardArguments walks the arguments once from left to right:
 * flags are set at once, and the other options take the argument after them. The two helpers check
 * numbers and listen addresses and write their results only once the text has passed. An option
 * given twice keeps its last value.
 */
#include "witness/board/board_arguments.h"

#include <charconv>
#include <string_view>

#include "witness/board/board_limits.h"
#include "witness/core/ledger/heartbeat.h"

namespace witness {

namespace {

// A whole number from lo to hi, all of text.
bool numberIn(std::string_view text, int lo, int hi, int& out) {
  // Parsing goes into a local so that out keeps its old value on any failure.
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars reports empty text and overflow through ec, and it stops at the first character
  // that is no digit, so the end check is what refuses "8x".
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// "HOST:PORT" or "[V6HOST]:PORT".
bool listenAddress(std::string_view text, std::string& host, int& port) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:9000"
  // splits into "[::1]" and "9000".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view h = text.substr(0, colon);
  if (h.starts_with('[')) {
    // At least three characters are needed, so that "[]" is not taken for an empty host.
    if (!h.ends_with(']') || h.size() < 3) return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    return false;  // an IPv6 host needs its brackets
  }
  // Port 0 passes the check. The host is stored only after the port has been accepted.
  if (!numberIn(text.substr(colon + 1), 0, 65535, port)) return false;
  host = std::string(h);
  return true;
}

}  // namespace

std::expected<boardSettings, std::string> parseBoardArguments(const std::vector<std::string>& args) {
  boardSettings s;
  // Set before the loop, because 0 is a value the user may give and could not be told from "not
  // given" afterwards.
  s.NewKeysPerAddress = kDefaultNewKeysPerAddress;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      // Parsing goes on after --help and --version, so a bad argument further along still gives an
      // error.
      s.Help = true;
      continue;
    }
    if (a == "--version") {
      s.Version = true;
      continue;
    }
    if (a == "--forwarded-for") {
      s.ForwardedFor = true;
      continue;
    }
    const bool takesValue = a == "--db" || a == "--listen" || a == "--threads" ||
                            a == "--new-keys-per-address";
    // Checked before the value is looked for, so an unknown last argument is reported as unknown
    // and not as lacking a value.
    if (!takesValue) return std::unexpected("unknown argument " + a + " (see --help)");
    if (i + 1 == args.size()) return std::unexpected(a + " needs a value (see --help)");
    // The next argument is taken whatever it looks like: in "--threads --help" the value is
    // "--help", which then fails as a number.
    const std::string& v = args[++i];
    if (a == "--db") {
      auto db = parseDbTarget(v);
      if (!db) return std::unexpected(db.error());
      s.Db = std::move(*db);
    } else if (a == "--listen") {
      if (!listenAddress(v, s.Host, s.Port))
        return std::unexpected("--listen " + v + ": expected ADDRESS:PORT, as 127.0.0.1:8700 or [::1]:8700");
    } else if (a == "--threads") {
      if (!numberIn(v, 1, kMaxThreads, s.Threads))
        return std::unexpected("--threads " + v + ": expected a number from 1 to " +
                               std::to_string(kMaxThreads));
    } else if (!numberIn(v, 0, 1000000, s.NewKeysPerAddress)) {
      return std::unexpected("--new-keys-per-address " + v +
                             ": expected a number from 0 (no limit) to 1000000");
    }
  }
  // 0 can only mean that --threads was not given, since the option itself accepts nothing below 1.
  if (s.Threads == 0) s.Threads = kDefaultThreads;
  return s;
}

// The defaults here are plain text in both languages and do not follow the constants; a change to
// kDefaultThreads, kDefaultNewKeysPerAddress or the defaults in boardSettings has to be made here
// as well.
std::string boardUsageText() {
  return "用法: witness-board [选项]\n"
         "  --db sqlite:文件            用 SQLite 文件保存(默认 sqlite:witness-board.sqlite)\n"
         "  --db postgresql://…         用 PostgreSQL 保存;多个看板进程可以共用一个数据库\n"
         "  --listen 地址:端口          监听的地址(默认 127.0.0.1:8700;HTTPS 请交给前面的反向代理)\n"
         "  --threads N                 处理请求的线程数(默认 64)\n"
         "  --new-keys-per-address N    每个客户端地址每天最多带来的新密钥数(默认 5,0 不限)\n"
         "  --forwarded-for             客户端地址取反向代理的 X-Forwarded-For 头的最后一项\n"
         "  --help                      显示本说明\n"
         "  --version                   显示版本\n"
         "\n"
         "Usage: witness-board [option]...\n"
         "  --db sqlite:FILE            keep notes in an SQLite file (default sqlite:witness-board.sqlite)\n"
         "  --db postgresql://…         keep them in PostgreSQL; several boards may share it\n"
         "  --listen ADDRESS:PORT       where to listen (default 127.0.0.1:8700; leave HTTPS to a\n"
         "                              reverse proxy in front)\n"
         "  --threads N                 threads that answer requests (default 64)\n"
         "  --new-keys-per-address N    new keys one client address may bring a day (default 5,\n"
         "                              0: no limit)\n"
         "  --forwarded-for             take the client address from the last entry of the reverse\n"
         "                              proxy's X-Forwarded-For header\n"
         "  --help                      show this text\n"
         "  --version                   show the version\n";
}

std::string boardVersionText() { return "witness-board " + std::string(kVersion) + "\n"; }

}  // namespace witness
