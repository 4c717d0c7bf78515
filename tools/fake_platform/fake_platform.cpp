#include "tools/fake_platform/fake_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tools/tls/self_signed.h"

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
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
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
    req.headers.emplace_back(std::string(h.substr(0, colon)),
                             std::string(trim(h.substr(colon + 1))));
  }
  return true;
}

// Gzip form of bytes (a single member, as an HTTP server would send it).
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

}  // namespace

std::optional<std::string> fakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return std::nullopt;
}

namespace {
void acceptLoop(fakePlatform::server& s);
}  // namespace

fakePlatform::fakePlatform() : s_(std::make_unique<server>()) {}

fakePlatform::~fakePlatform() { stop(); }

struct fakePlatform::server {
  fakeHandler handler;
  std::string countAwaiting;  // the owner's, as it was at start
  SSL_CTX* tls = nullptr;     // set by startTls
  int port = 0;
  int listenFd = -1;
  int wakeRead = -1, wakeWrite = -1;  // a pipe that becomes readable at stop
  bool stopping = false;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::mutex handlerMu;
  std::vector<fakeRequest> requests;
  std::vector<int> openFds;  // shut down at stop to wake blocked reads and writes
  int connections = 0;
  int awaiting = 0, mostAwaiting = 0;
  std::thread acceptor;
  std::vector<std::thread> workers;
};

namespace {

// A server context holding a fresh self-signed identity, whose certificate
// goes to certOut when named.
SSL_CTX* selfSignedContext(const std::string& certOut) {
  auto id = makeSelfSigned();
  if (!id) die(id.error().c_str());
  if (!certOut.empty()) {
    if (std::string err = writeCertificatePem(*id, certOut); !err.empty()) die(err.c_str());
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, id->Cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, id->Key.get()) != 1) {
    die("SSL_CTX");
  }
  return ctx;
}

}  // namespace

int fakePlatform::startTls(fakeHandler handler, const std::string& certOut) {
  {
    std::lock_guard lock(s_->mu);  // connections read it under this lock
    s_->tls = selfSignedContext(certOut);
  }
  return start(std::move(handler));
}

int fakePlatform::start(fakeHandler handler) {
  s_->handler = std::move(handler);
  {
    // A stopped server may be started again: it forgets what it saw.
    std::lock_guard lock(s_->mu);
    s_->stopping = false;
    s_->requests.clear();
    s_->openFds.clear();
    s_->connections = 0;
    s_->awaiting = s_->mostAwaiting = 0;
  }
  s_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s_->listenFd < 0) die("socket");
  int one = 1;
  ::setsockopt(s_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (::listen(s_->listenFd, 64) != 0) die("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(s_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) die("getsockname");
  s_->port = ntohs(addr.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) die("pipe2");
  s_->wakeRead = pipeFds[0];
  s_->wakeWrite = pipeFds[1];
  s_->countAwaiting = countAwaiting;
  s_->acceptor = std::thread([s = s_.get()] { acceptLoop(*s); });
  return s_->port;
}

void fakePlatform::stop() {
  if (s_->listenFd < 0) return;
  {
    std::lock_guard lock(s_->mu);
    s_->stopping = true;
  }
  s_->cv.notify_all();
  char b = 1;
  (void)!::write(s_->wakeWrite, &b, 1);
  if (s_->acceptor.joinable()) s_->acceptor.join();
  {
    // Wakes reads and writes that block inside the TLS library.
    std::lock_guard lock(s_->mu);
    for (int fd : s_->openFds) ::shutdown(fd, SHUT_RDWR);
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s_->mu);
    workers.swap(s_->workers);
  }
  for (auto& t : workers) t.join();
  ::close(s_->listenFd);
  ::close(s_->wakeRead);
  ::close(s_->wakeWrite);
  s_->listenFd = s_->wakeRead = s_->wakeWrite = -1;
  SSL_CTX_free(static_cast<SSL_CTX*>(s_->tls));
  s_->tls = nullptr;
}

int fakePlatform::port() const { return s_->port; }

std::string fakePlatform::url(std::string_view path) const {
  std::string scheme = s_->tls != nullptr ? "https" : "http";
  return scheme + "://127.0.0.1:" + std::to_string(s_->port) + std::string(path);
}

std::vector<fakeRequest> fakePlatform::requests() const {
  std::lock_guard lock(s_->mu);
  return s_->requests;
}

int fakePlatform::mostAwaiting() const {
  std::lock_guard lock(s_->mu);
  return s_->mostAwaiting;
}

int fakePlatform::connectionCount() const {
  std::lock_guard lock(s_->mu);
  return s_->connections;
}

namespace {

// Waits d (or until stop when d is max); false when stopping.
bool waitFor(fakePlatform::server& s, std::chrono::milliseconds d) {
  std::unique_lock lock(s.mu);
  if (d == std::chrono::milliseconds::max()) {
    s.cv.wait(lock, [&s] { return s.stopping; });
  } else {
    s.cv.wait_for(lock, d, [&s] { return s.stopping; });
  }
  return !s.stopping;
}

// One accepted connection, plain or TLS. Reads and writes give up when the
// peer goes away or the server stops.
struct connection {
  int fd;
  int wakeFd;  // readable once the server stops
  SSL* ssl = nullptr;

  // Waits until fd is ready for events or the server stops.
  bool ready(short events) const {
    for (;;) {
      pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      return fds[1].revents == 0;
    }
  }

  // Appends what arrives next to buf; false on close, error or stop.
  bool readMore(std::string& buf) const {
    char chunk[65536];
    for (;;) {
      if ((ssl == nullptr || SSL_pending(ssl) == 0) && !ready(POLLIN)) return false;
      ssize_t n;
      if (ssl != nullptr) {
        n = SSL_read(ssl, chunk, sizeof chunk);
      } else {
        n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  bool sendAll(std::string_view bytes) const {
    while (!bytes.empty()) {
      if (!ready(POLLOUT)) return false;
      ssize_t n;
      if (ssl != nullptr) {
        n = SSL_write(ssl, bytes.data(),
                      static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
      } else {
        n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
          return false;
        }
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

}  // namespace

namespace {

// Forgets the connection, then closes it.
void finish(fakePlatform::server& server, int fd) {
  {
    std::lock_guard lock(server.mu);
    std::erase(server.openFds, fd);
  }
  ::close(fd);
}

// Answers requests on one connection until it closes, a reply ends it or the
// server stops.
void serveRequests(fakePlatform::server& server, const connection& conn) {
  std::string buf;
  bool keepOpen = true;
  while (keepOpen) {
    // The request head.
    std::size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > (1u << 20) || !conn.readMore(buf)) return;
    }
    fakeRequest req;
    if (!parseHead(std::string_view(buf).substr(0, headEnd), req)) return;
    buf.erase(0, headEnd + 4);

    // The request body (Content-Length only; the node's client sends no other kind).
    std::size_t length = 0;
    if (auto cl = req.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
    if (auto expect = req.header("Expect"); expect && equalsIgnoringCase(*expect, "100-continue")) {
      if (!conn.sendAll("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buf.size() < length) {
      if (!conn.readMore(buf)) return;
    }
    req.body = buf.substr(0, length);
    buf.erase(0, length);
    if (auto c = req.header("Connection"); c && equalsIgnoringCase(*c, "close")) keepOpen = false;

    // Counted as awaiting from here until its answer starts, a span that lies
    // within the time the client has it in flight.
    struct awaiting {
      fakePlatform::server& server;
      bool counted;
      void done() {
        if (!counted) return;
        counted = false;
        std::lock_guard lock(server.mu);
        --server.awaiting;
      }
      ~awaiting() { done(); }
    } answer{server, req.target.starts_with(server.countAwaiting)};
    {
      std::lock_guard lock(server.mu);
      server.requests.push_back(req);
      if (answer.counted) server.mostAwaiting = std::max(server.mostAwaiting, ++server.awaiting);
    }
    fakeReply reply;
    {
      std::lock_guard lock(server.handlerMu);
      reply = server.handler(req);
    }

    if (reply.delay.count() > 0 && !waitFor(server, reply.delay)) return;
    answer.done();
    if (reply.raw) {
      conn.sendAll(*reply.raw);
      return;
    }
    std::string body = reply.gzip ? gzipBytes(reply.body) : std::move(reply.body);
    const std::size_t bodySize = body.size();
    std::string wire =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [k, v] : reply.headers) {
      wire += k + ": " + v + "\r\n";
      if (equalsIgnoringCase(k, "Content-Length")) hasLength = true;
    }
    if (!hasLength && !(reply.endlessBody && !reply.declaredLength)) {
      wire += "Content-Length: " + std::to_string(reply.declaredLength.value_or(bodySize)) + "\r\n";
    }
    if (reply.gzip) wire += "Content-Encoding: gzip\r\n";
    if (reply.close) wire += "Connection: close\r\n";
    wire += "\r\n";
    if (reply.endlessBody) {
      if (!conn.sendAll(wire + "[")) return;
      std::string filler(1 << 16, ',');
      for (std::size_t i = 0; i < filler.size(); i += 2) filler[i] = '0';
      while (conn.sendAll(filler)) {
      }
      return;
    }
    if (!reply.stallAfterHeaders && !reply.resetAfter) {
      // A well-formed reply goes out in one piece.
      wire += body;
      body.clear();
    }
    if (!conn.sendAll(wire)) return;

    if (reply.stallAfterHeaders) {
      waitFor(server, std::chrono::milliseconds::max());
      return;
    }
    if (reply.resetAfter) {
      conn.sendAll(std::string_view(body).substr(0, std::min(*reply.resetAfter, body.size())));
      linger lg{1, 0};  // closing with a zero linger time sends a reset
      ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      return;
    }
    if (reply.declaredLength && *reply.declaredLength > bodySize) return;  // the rest never comes
    if (reply.close) return;
  }
}

// Serves one accepted connection until it ends, then closes it.
void serve(fakePlatform::server& s, int fd) {
  connection conn{fd, s.wakeRead};
  SSL_CTX* tls;
  {
    std::lock_guard lock(s.mu);
    tls = static_cast<SSL_CTX*>(s.tls);
  }
  if (tls != nullptr) {
    conn.ssl = SSL_new(tls);
    SSL_set_fd(conn.ssl, fd);
    // A client that refuses the certificate ends the handshake here.
    if (SSL_accept(conn.ssl) == 1) serveRequests(s, conn);
    SSL_free(conn.ssl);
  } else {
    serveRequests(s, conn);
  }
  finish(s, fd);
}

void acceptLoop(fakePlatform::server& s) {
  for (;;) {
    pollfd fds[2] = {{s.listenFd, POLLIN, 0}, {s.wakeRead, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;  // send each piece at once, so faults happen where the script puts them
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(s.mu);
    if (s.stopping) {
      ::close(fd);
      return;
    }
    ++s.connections;
    s.openFds.push_back(fd);
    s.workers.emplace_back([&s, fd] { serve(s, fd); });
  }
}

}  // namespace

}  // namespace witness
