// witness-board started for a test: the real binary in a folder of its own,
// on a free loopback port, spoken to over plain sockets so that every byte
// of a reply can be checked; ended with SIGTERM as systemd ends it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace witness::e2e {

struct httpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A connection to a board: requests are sent on it one after another
// (keep-alive), each reply read whole by its Content-Length.
struct boardConnection {
  int fd = -1;
  std::string pending;

  explicit boardConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~boardConnection() {
    if (fd >= 0) ::close(fd);
  }
  boardConnection(const boardConnection&) = delete;
  boardConnection& operator=(const boardConnection&) = delete;

  // Sends raw bytes and reads one reply; status 0 when the board closed the
  // connection first.
  httpReply exchange(const std::string& raw) {
    for (std::size_t sent = 0; sent < raw.size();) {
      ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return {};
      sent += static_cast<std::size_t>(n);
    }
    httpReply r;
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!readMore()) return {};
    const std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    r.status = std::stoi(head.substr(9, 3));
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = line.substr(colon + 2);
      at = next;
    }
    const std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    while (pending.size() < length)
      if (!readMore()) return {};
    r.body = pending.substr(0, length);
    pending.erase(0, length);
    return r;
  }

  httpReply request(const std::string& method, const std::string& target, const std::string& body = "",
                    const std::string& extraHeaders = "") {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return exchange(raw + "\r\n" + body);
  }

  bool readMore() {
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
    return true;
  }
};

// One request on a connection of its own.
inline httpReply boardRequest(int port, const std::string& method, const std::string& target,
                              const std::string& body = "", const std::string& extraHeaders = "") {
  boardConnection c(port);
  return c.request(method, target, body, extraHeaders);
}

struct boardProcess {
  nodeProcess proc;
  int port = 0;
  std::string out;  // what it printed

  boardProcess() = default;
  boardProcess(const boardProcess&) = delete;
  boardProcess& operator=(const boardProcess&) = delete;
  boardProcess(boardProcess&& o) noexcept : proc(o.proc), port(o.port), out(std::move(o.out)) {
    o.proc.pid = -1;
    o.proc.outFd = -1;
  }

  // Ends it as systemd does and returns its exit status.
  int stop() {
    if (proc.pid < 0) return -1;
    ::kill(proc.pid, SIGTERM);
    int ws = 0;
    ::waitpid(proc.pid, &ws, 0);
    proc.pid = -1;
    if (proc.outFd >= 0) ::close(proc.outFd);
    proc.outFd = -1;
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  ~boardProcess() { stop(); }
};

// Starts witness-board with args (and --listen 127.0.0.1:0) in dir and waits
// for the line that says where it listens.
inline boardProcess startBoard(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  boardProcess b;
  b.proc = spawnNode(WITNESS_BOARD_BINARY, dir, args, {"PATH=/usr/bin:/bin"});
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::smatch m;
  while (!std::regex_search(b.out, m, listening) && std::chrono::steady_clock::now() < end) {
    pollfd pfd{b.proc.outFd, POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buf[1024];
    ssize_t n = ::read(b.proc.outFd, buf, sizeof buf);
    if (n <= 0) break;
    b.out.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(std::regex_search(b.out, m, listening)) << b.out;
  if (!m.empty()) b.port = std::stoi(m[1]);
  return b;
}

}  // namespace witness::e2e
