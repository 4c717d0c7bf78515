// A scripted HTTP/1.1 server on 127.0.0.1 for tests: a handler answers every
// request, and a reply can carry faults (delays, stalls, resets, short bodies,
// raw bytes, gzip). Runs on its own threads; stop() never hangs on a stall.
// It can also speak HTTPS with a self-signed certificate made at start.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace witness {

using fakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct fakeRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string body;
  fakeHeaders headers;  // in the order received, names as sent

  // Value of the first header with this name (ASCII case ignored), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct fakeReply {
  int status = 200;
  std::string body{};
  fakeHeaders headers{};  // added after the status line; Content-Length is added unless given

  // Faults. Several may be combined; they act in the order listed here.
  std::chrono::milliseconds delay{0};  // wait this long before answering (cut short by stop)
  std::optional<std::string> raw{};    // send exactly these bytes instead of a response, then close
  bool gzip = false;                   // gzip the body and add Content-Encoding: gzip
  std::optional<std::size_t> declaredLength{};  // Content-Length to declare; a larger one than the
                                                // body is followed by closing the connection
  bool stallAfterHeaders = false;  // send status line and headers, then send nothing until stop
  std::optional<std::size_t> resetAfter{};  // send this many body bytes, then reset the connection
  bool close = false;                       // close the connection after this reply
  // After the status line and headers, send filler bytes ("[" then "0,"
  // repeated) until the peer goes away or the server stops. Without a
  // declaredLength no Content-Length is sent: the body runs until the close.
  bool endlessBody = false;
};

using fakeHandler = std::function<fakeReply(const fakeRequest&)>;

// The server. Handler calls are serialised, so a handler may touch test state
// without locking. Not copyable or movable.
struct fakePlatform {
  fakePlatform();
  fakePlatform(const fakePlatform&) = delete;
  fakePlatform& operator=(const fakePlatform&) = delete;
  ~fakePlatform();

  // Listens on a free port of 127.0.0.1 and returns it. Aborts the test
  // program when no socket can be had. A stopped server may be started again:
  // it forgets what it saw.
  int start(fakeHandler handler);

  // The same over TLS, with a freshly made self-signed certificate for
  // 127.0.0.1 that no client trusts, unless given the PEM file written to
  // certOut (when not empty).
  int startTls(fakeHandler handler, const std::string& certOut = "");

  // Wakes every delay and stall, closes all connections and joins the threads.
  void stop();

  int port() const;
  // "http://127.0.0.1:<port>" (https after startTls) followed by path.
  std::string url(std::string_view path = "") const;

  std::vector<fakeRequest> requests() const;  // every request received so far
  int connectionCount() const;                // connections accepted so far
  // The most requests received and not yet answered at one moment (a reply's
  // delay counts as not answered), counting only targets that start with
  // countAwaiting. Never more than the client had in flight, save for
  // requests the client gave up on while the server still held them.
  int mostAwaiting() const;
  std::string countAwaiting;  // set before start

  // The listening socket, the threads and what they share: fake_platform.cpp.
  struct server;
  std::unique_ptr<server> s_;
};

}  // namespace witness
