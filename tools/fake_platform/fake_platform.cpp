#include "tools/fake_platform/fake_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace witness {
namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Parses "METHOD target HTTP/1.x" and the header lines of head (without the
// blank line). Returns false when the request line is malformed.
bool parseHead(std::string_view head, fakeRequest& req) {
  std::size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 2);
    eol = head.find("\r\n");
    std::string_view h = head.substr(0, eol);
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::optional<std::string> fakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return std::nullopt;
}

std::string gzipBytes(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    die("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) die("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

fakePlatform::~fakePlatform() { stop(); }

int fakePlatform::start(fakeHandler handler) {
  handler_ = std::move(handler);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) die("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (::listen(listenFd_, 64) != 0) die("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) die("getsockname");
  port_ = ntohs(addr.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) die("pipe2");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  acceptor_ = std::thread([this] { acceptLoop(); });
  return port_;
}

void fakePlatform::stop() {
  if (listenFd_ < 0) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  char b = 1;
  (void)!::write(wakeWrite_, &b, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
}

std::string fakePlatform::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<fakeRequest> fakePlatform::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int fakePlatform::connectionCount() const {
  std::lock_guard lock(mu_);
  return connections_;
}

void fakePlatform::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

bool fakePlatform::waitFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  if (d == std::chrono::milliseconds::max()) {
    cv_.wait(lock, [this] { return stopping_; });
  } else {
    cv_.wait_for(lock, d, [this] { return stopping_; });
  }
  return !stopping_;
}

bool fakePlatform::readMore(int fd, std::string& buf) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

namespace {

// Sends all bytes unless the peer goes away or the server stops.
bool sendAll(int fd, int wakeFd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void fakePlatform::serve(int fd) {
  std::string buf;
  bool keepOpen = true;
  while (keepOpen) {
    // The request head.
    std::size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > (1u << 20) || !readMore(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    fakeRequest req;
    if (!parseHead(std::string_view(buf).substr(0, headEnd), req)) break;
    buf.erase(0, headEnd + 4);

    // The request body (Content-Length only; the node's client sends no other kind).
    std::size_t length = 0;
    if (auto cl = req.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
    if (auto expect = req.header("Expect"); expect && equalsIgnoringCase(*expect, "100-continue")) {
      if (!sendAll(fd, wakeRead_, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    while (buf.size() < length) {
      if (!readMore(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    req.body = buf.substr(0, length);
    buf.erase(0, length);
    if (auto c = req.header("Connection"); c && equalsIgnoringCase(*c, "close")) keepOpen = false;

    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    fakeReply reply;
    {
      std::lock_guard lock(handlerMu_);
      reply = handler_(req);
    }

    if (reply.delay.count() > 0 && !waitFor(reply.delay)) break;
    if (reply.raw) {
      sendAll(fd, wakeRead_, *reply.raw);
      break;
    }
    std::string body = reply.gzip ? gzipBytes(reply.body) : std::move(reply.body);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [k, v] : reply.headers) {
      head += k + ": " + v + "\r\n";
      if (equalsIgnoringCase(k, "Content-Length")) hasLength = true;
    }
    if (!hasLength) {
      head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(body.size())) + "\r\n";
    }
    if (reply.gzip) head += "Content-Encoding: gzip\r\n";
    if (reply.close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!sendAll(fd, wakeRead_, head)) break;

    if (reply.stallAfterHeaders) {
      waitFor(std::chrono::milliseconds::max());
      break;
    }
    if (reply.resetAfter) {
      sendAll(fd, wakeRead_, std::string_view(body).substr(0, std::min(*reply.resetAfter, body.size())));
      linger lg{1, 0};  // closing with a zero linger time sends a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      break;
    }
    if (!sendAll(fd, wakeRead_, body)) break;
    if (reply.declaredLength && *reply.declaredLength > body.size()) break;
    if (reply.close) break;
  }
  ::close(fd);
}

}  // namespace witness
