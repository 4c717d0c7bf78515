// The board's HTTP layer: cpp-httplib with keep-alive and a bounded pool of
// threads, every request handed to handleRequest and its reply sent back.
// Plain HTTP: TLS is a reverse proxy's work. No client address is logged.
// Effects: sockets, threads.
#pragma once

#include <functional>
#include <string>

#include "witness/board/board_handlers.h"

namespace witness {

struct httpSettings {
  std::string Host = "127.0.0.1";
  int Port = 8700;  // 0: any free port
  int Threads = 0;
  bool ForwardedFor = false;  // the client address is the last X-Forwarded-For entry
};

// The address a request is counted by: the peer's, or with forwardedFor the
// last entry of its X-Forwarded-For header (the one the proxy in front
// added) when it has one.
std::string clientAddress(const std::string& peer, const std::string& forwardedHeader,
                          bool forwardedFor);

// Listens and serves b until shouldStop returns true (asked about ten times
// a second). listening is told the port once the board listens. Error: why
// it could not listen.
std::string serveBoard(board& b, const httpSettings& s, const std::function<bool()>& shouldStop,
                       const std::function<void(int port)>& listening);

}  // namespace witness
