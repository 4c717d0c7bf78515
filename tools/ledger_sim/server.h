// The simulated platform's HTTP side: the two ledger endpoints, the heartbeat
// and summary endpoints, and the loopback-only admin endpoints that flip
// tamper switches and pick the view, served on 127.0.0.1 over HTTP or HTTPS
// with a pool of worker threads. With a split view, a second port serves a
// history rewritten from a day on, and the main port serves either history
// (POST /admin/view?name=main|split), as a platform showing its witnesses
// two views would. Does network I/O and prints one line per event to stdout.
#pragma once

#include <string>

#include "tools/ledger_sim/ledger.h"
#include "tools/ledger_sim/tamper.h"

namespace witness {

struct serverOptions {
  int Port = 0;          // 0 picks a free port
  std::string PortFile;  // when set, the chosen port is written here
  bool Tls = false;      // serve HTTPS with a fresh self-signed certificate
  std::string CertOut;   // when set (with Tls), the certificate is written here as PEM
  int GrowSeconds = 0;   // when above 0, a new day is appended this often
  int Threads = 8;       // worker threads
  // Every response waits this long first, as from a platform far away. Each
  // open connection holds one worker thread, so a delayed response holds up
  // no other connection while there are more threads than connections.
  int LatencyMs = 0;
  // When above 0, the bodies of the ledger endpoints go out at this many bytes
  // a second in all: one limit that every connection shares, as a slow link does.
  long long BandwidthBytesPerSecond = 0;
  // When SplitDay is set, a second port serves the history rewritten from
  // that day on (splitView), and SplitPortFile, when set, receives its port.
  std::string SplitDay;
  std::string SplitPortFile;
};

// Serves the ledger until SIGINT or SIGTERM. Prints
// "listening on http://127.0.0.1:PORT" as its first line once the port is
// bound, and "split view from DAY on http://127.0.0.1:PORT" next with a
// split view. Returns the process exit status: 0 after a signal, 1 when a
// port cannot be bound, the split day is not listed or the certificate cannot
// be made.
int runServer(simLedger ledger, faults f, const serverOptions& o);

}  // namespace witness
