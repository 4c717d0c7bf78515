/*
 * Serves one or two ledgers over HTTP or HTTPS on loopback until a signal or a socket error ends
 * it. runServer fills a simServer, binds the ports and prints them, then starts a signal waiter,
 * an optional grower and the listeners. Handlers read the ledgers under a shared lock, while
 * growing, admin switches and the node registry take the lock exclusively. Ledger bodies can be
 * paced through one link that all connections share. The stopping flag cuts sleeps and paced
 * transfers short, so the threads can be joined at the end.
 */
#include "tools/ledger_sim/server.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "tools/ledger_sim/generate.h"
#include "tools/ledger_sim/nodes.h"
#include "tools/tls/self_signed.h"

namespace witness {

namespace {

// Not "application/json" exactly: the server library gzips that type for
// clients that accept gzip, which would make the simulator the bottleneck.
constexpr const char* kJSONType = "application/json; charset=utf-8";

// Shared by every handler of both ports and by the grower, which hold plain references to it, so
// it must outlive the servers and threads.
struct simServer {
  std::shared_mutex mu;  // guards ledger, split, mainView, faults and nodes
  simLedger ledger;
  simLedger split;        // the split view's history, when there is one
  // Set before any server thread starts and left unchanged afterwards, which is why /admin/view
  // may read it without the lock. The same holds for bandwidth.
  bool hasSplit = false;
  bool mainShowsSplit = false;  // the main port serves the split view
  faults f;
  nodeRegistry nodes;
  // Kept apart from mu so that handlers can print after releasing the ledger and slow output does
  // not hold up requests.
  std::mutex outMu;
  std::atomic<bool> stopping{false};
  // The shared link: bytes a second (0: unlimited), and when it is next free.
  long long bandwidth = 0;
  // Guards linkFree only. It is held for the booking of a time slot, never during the wait.
  std::mutex linkMu;
  std::chrono::steady_clock::time_point linkFree{};
};

// Waits until n more bytes have passed the shared link.
void crossLink(simServer& s, std::size_t n) {
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard lock(s.linkMu);
    auto now = std::chrono::steady_clock::now();
    // An idle link saves up no credit: a time in the past is moved to now, so a long pause does
    // not let the next bodies through at once.
    if (s.linkFree < now) s.linkFree = now;
    // Books the next slot behind those already taken. At 16384 bytes a second a 16384-byte chunk
    // takes one second, so two connections arriving together wait one and two seconds.
    s.linkFree += std::chrono::nanoseconds(static_cast<long long>(
        static_cast<double>(n) * 1e9 / static_cast<double>(s.bandwidth)));
    until = s.linkFree;
  }
  // Sleeps with the lock released, so other connections can queue up behind this slot meanwhile.
  std::this_thread::sleep_until(until);
}

// Sends body as the response, through the shared link when it is limited.
void sendBody(simServer& s, httplib::Response& res, std::string body) {
  if (s.bandwidth <= 0) {
    res.set_content(std::move(body), kJSONType);
    return;
  }
  // The library calls the provider after the handler has returned, so the lambda shares ownership
  // of the body instead of pointing into the handler's stack or the ledger.
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(
      shared->size(), kJSONType,
      [&s, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Small chunks let connections take turns on the link; a whole body booked at once would
        // make the others wait for all of it.
        const std::size_t n = std::min<std::size_t>(length, 16384);
        crossLink(s, n);
        // Returning false ends the transfer, so a slow download does not keep a worker busy once
        // the server is stopping.
        return !s.stopping && sink.write(shared->data() + offset, n);
      });
}

std::string clockText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Worker threads call this at the same time, so it uses localtime_r with its own tm and not the
  // shared buffer of localtime.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The lock keeps lines from different threads whole. The flush matters when output goes to a pipe
// or file, where it would otherwise sit in the buffer and a script waiting for the port line would
// not see it.
void printLine(simServer& s, const std::string& line) {
  std::lock_guard lock(s.outMu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Sleeps up to `seconds`, waking early when the server stops.
void sleepFor(simServer& s, int seconds) {
  // Uses the steady clock, so a change of the system time neither stretches nor shortens the wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!s.stopping && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Sleeps up to `ms` milliseconds, waking early when the server stops.
void sleepForMs(simServer& s, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (auto now = std::chrono::steady_clock::now(); !s.stopping && now < until;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(50)));
  }
}

// Applies the endpoint's stall and failure; true when the reply is a failure.
bool injectFault(simServer& s, endpoint e, httplib::Response& res) {
  int status = 0, stall = 0;
  {
    // Copies the settings and lets go of the lock before sleeping. A stall held under the lock
    // would block growing and the admin switches for its whole length.
    std::shared_lock lock(s.mu);
    status = s.f.Status[static_cast<std::size_t>(e)];
    stall = s.f.StallSeconds[static_cast<std::size_t>(e)];
  }
  // The stall comes before the failure, so an endpoint with both set answers late and with the
  // error.
  if (stall > 0) sleepFor(s, stall);
  if (status == 0) return false;
  res.status = status;
  res.set_content("ledger-sim: injected status " + std::to_string(status) + "\n", "text/plain");
  return true;
}

bool isLoopback(const std::string& addr) {
  return addr.starts_with("127.") || addr == "::1" || addr.starts_with("::ffff:127.");
}

// The history a port serves. REQUIRES: s.mu held.
simLedger& viewOf(simServer& s, bool splitPort) {
  // The second port always gets the split; the main port gets it only after /admin/view has picked
  // it. The reference is good only while the lock is held, since the grower changes both ledgers.
  return splitPort || (s.hasSplit && s.mainShowsSplit) ? s.split : s.ledger;
}

// Registers the same paths on both servers; splitPort decides which history they serve. Faults and
// nodes are shared, so a fault set through one port also shows on the other, and a heartbeat on
// either counts for both.
void routes(httplib::Server& svr, simServer& s, bool splitPort) {
  svr.Get("/ledger/anchors", [&s, splitPort](const httplib::Request& req, httplib::Response& res) {
    if (injectFault(s, endpoint::anchors, res)) return;
    std::string cursor = req.get_param_value("after");
    std::string page;
    {
      std::shared_lock lock(s.mu);
      // anchorsPage returns its own string, so the lock can be released before the body is sent.
      page = anchorsPage(viewOf(s, splitPort), cursor);
    }
    sendBody(s, res, std::move(page));
  });
  svr.Get(R"(/ledger/days/(.+))", [&s, splitPort](const httplib::Request& req,
                                                   httplib::Response& res) {
    if (injectFault(s, endpoint::days, res)) return;
    std::shared_lock lock(s.mu);
    // dayBodyOf gives a pointer into the ledger, so the lock is held until sendBody has been given
    // its copy.
    if (const std::string* body = dayBodyOf(viewOf(s, splitPort), req.matches[1].str())) {
      sendBody(s, res, *body);
    } else {
      res.status = 404;
      res.set_content("no such day\n", "text/plain");
    }
  });
  svr.Post("/nodes/heartbeat", [&](const httplib::Request& req, httplib::Response& res) {
    if (injectFault(s, endpoint::heartbeat, res)) return;
    auto h = readHeartbeat(req.body);
    if (!h) {
      printLine(s, clockText() + " heartbeat (unreadable: " + h.error() + ")");
      res.status = 400;
      res.set_content("unreadable heartbeat\n", "text/plain");
      return;
    }
    // A heartbeat without a node id is still printed and answered, but it does not count as an
    // online node.
    if (!h->NodeID.empty()) {
      std::unique_lock lock(s.mu);
      s.nodes.LastSeen[h->NodeID] = std::chrono::steady_clock::now();
    }
    printLine(s, heartbeatLine(clockText(), *h));
    res.set_content("{\"ok\":true}", kJSONType);
  });
  svr.Get("/nodes/summary", [&](const httplib::Request&, httplib::Response& res) {
    if (injectFault(s, endpoint::summary, res)) return;
    std::size_t n = 0;
    {
      // Exclusive even for this read-only request, because onlineCount also removes expired nodes.
      std::unique_lock lock(s.mu);
      n = onlineCount(s.nodes, std::chrono::steady_clock::now());
    }
    res.set_content("{\"online\":" + std::to_string(n) + "}", kJSONType);
  });
  svr.Post("/admin/view", [&s, splitPort](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_param_value("name");
    if (!isLoopback(req.remote_addr) || splitPort || !s.hasSplit ||
        (name != "main" && name != "split")) {
      // Callers from elsewhere get 403. The other refusals are 400: asking on the split port,
      // having no split at all, or giving an unknown name.
      res.status = !isLoopback(req.remote_addr) ? 403 : 400;
      res.set_content(splitPort || !s.hasSplit ? "the view is picked on the main port of a split\n"
                                               : "name=main or name=split\n",
                      "text/plain");
      return;
    }
    {
      std::unique_lock lock(s.mu);
      s.mainShowsSplit = name == "split";
    }
    printLine(s, clockText() + " view " + name);
    res.set_content("ok\n", "text/plain");
  });
  svr.Post("/admin/tamper", [&s, splitPort](const httplib::Request& req, httplib::Response& res) {
    if (!isLoopback(req.remote_addr)) {
      res.status = 403;
      res.set_content("admin answers on loopback only\n", "text/plain");
      return;
    }
    std::string op = req.get_param_value("op");
    std::string arg = req.get_param_value("day");
    // Brings the query into the form the command line uses, so applySwitch has one syntax to read:
    // endpoint=days and status=500 become "days=500". For swap the day parameter already holds
    // both days.
    if (op == "fail") arg = req.get_param_value("endpoint") + "=" + req.get_param_value("status");
    if (op == "stall") arg = req.get_param_value("endpoint") + "=" + req.get_param_value("seconds");
    std::string err;
    {
      std::unique_lock lock(s.mu);
      err = applySwitch(viewOf(s, splitPort), s.f, op, arg);
    }
    if (!err.empty()) {
      res.status = 400;
      res.set_content(err + "\n", "text/plain");
      return;
    }
    printLine(s, clockText() + " tamper " + op + (arg.empty() ? "" : " " + arg));
    res.set_content("ok\n", "text/plain");
  });
}

void grow(simServer& s, int seconds) {
  while (true) {
    sleepFor(s, seconds);
    if (s.stopping) return;
    std::string err, day;
    std::size_t n = 0;
    {
      std::unique_lock lock(s.mu);
      err = appendDay(s.ledger);
      // Both views grow under one lock, so a request cannot see one with the new day and the other
      // without. The split is extended only when the main ledger was.
      if (err.empty() && s.hasSplit) err = appendDay(s.split);
      day = s.ledger.Days.back().Day;
      n = s.ledger.Days.size();
    }
    if (!err.empty()) {
      printLine(s, clockText() + " cannot grow: " + err);
      // A failed append ends the growing only; the server goes on serving the days it has.
      return;
    }
    printLine(s, clockText() + " new day " + day + " (" + std::to_string(n) + " days)");
  }
}

// A server with the options' threads, keep-alive and latency, over HTTP or,
// with identity, HTTPS; null when it cannot be set up.
std::unique_ptr<httplib::Server> makeServer(simServer& s, const serverOptions& o,
                                            const tlsIdentity* identity, bool splitPort) {
  std::unique_ptr<httplib::Server> svr;
  if (identity != nullptr) {
    svr = std::make_unique<httplib::SSLServer>(identity->Cert.get(), identity->Key.get());
  } else {
    svr = std::make_unique<httplib::Server>();
  }
  if (!svr->is_valid()) return nullptr;
  int threads = o.Threads > 0 ? o.Threads : 8;
  // The library takes ownership of the returned pool. Each server makes its own, so a split view
  // doubles the number of worker threads.
  svr->new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  svr->set_keep_alive_max_count(1000000);
  svr->set_keep_alive_timeout(5);
  svr->set_tcp_nodelay(true);
  if (o.LatencyMs > 0) {
    svr->set_pre_routing_handler([&s, ms = o.LatencyMs](const httplib::Request&,
                                                       httplib::Response&) {
      sleepForMs(s, ms);
      // Unhandled tells the library to go on to the normal route; the hook only adds the delay.
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  routes(*svr, s, splitPort);
  return svr;
}

// Binds svr to 127.0.0.1:port (0: a free port). The port, or 0 when it cannot be bound.
int bindLoopback(httplib::Server& svr, int port) {
  if (port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
    return port < 0 ? 0 : port;
  }
  return svr.bind_to_port("127.0.0.1", port) ? port : 0;
}

void writePortFile(const std::string& file, int port) {
  if (file.empty()) return;
  std::ofstream pf(file, std::ios::trunc);
  pf << port << "\n";
}

}  // namespace

int runServer(simLedger ledger, faults f, const serverOptions& o) {
  // Signals are taken by one thread with sigwait, so block them before any
  // thread starts.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // Threads inherit the signal mask, so no worker is interrupted, and SIGINT and SIGTERM stay
  // pending until the waiter collects them.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // A client that closes its connection early would otherwise end the whole process on the next
  // write; ignored, the write just fails.
  signal(SIGPIPE, SIG_IGN);

  auto s = std::make_unique<simServer>();
  s->ledger = std::move(ledger);
  s->f = f;
  s->bandwidth = o.BandwidthBytesPerSecond;
  if (!o.SplitDay.empty()) {
    // The split is made from the ledger as it arrives here, after the command line switches, so
    // the two histories differ only by the split's own rewrite.
    auto split = splitView(s->ledger, o.SplitDay);
    if (!split) {
      std::fprintf(stderr, "ledger-sim: --split-day %s: %s\n", o.SplitDay.c_str(),
                   split.error().c_str());
      return 1;
    }
    s->split = std::move(*split);
    s->hasSplit = true;
  }

  std::optional<tlsIdentity> id;
  if (o.Tls) {
    auto made = makeSelfSigned();
    if (!made) {
      std::fprintf(stderr, "ledger-sim: %s\n", made.error().c_str());
      return 1;
    }
    id = std::move(*made);
    if (!o.CertOut.empty()) {
      if (auto err = writeCertificatePem(*id, o.CertOut); !err.empty()) {
        std::fprintf(stderr, "ledger-sim: %s\n", err.c_str());
        return 1;
      }
    }
  }
  auto svr = makeServer(*s, o, id ? &*id : nullptr, false);
  std::unique_ptr<httplib::Server> splitSvr;
  if (svr && s->hasSplit) splitSvr = makeServer(*s, o, id ? &*id : nullptr, true);
  if (!svr || (s->hasSplit && !splitSvr)) {
    std::fprintf(stderr, "ledger-sim: cannot set up the server\n");
    return 1;
  }

  // The bind comes before the output because a requested port of 0 is only turned into a real
  // number here.
  const int port = bindLoopback(*svr, o.Port);
  if (port == 0) {
    std::fprintf(stderr, "ledger-sim: cannot listen on 127.0.0.1:%d\n", o.Port);
    return 1;
  }
  const int splitPort = splitSvr ? bindLoopback(*splitSvr, 0) : 0;
  if (splitSvr && splitPort == 0) {
    std::fprintf(stderr, "ledger-sim: cannot listen on a second port for the split view\n");
    return 1;
  }
  const std::string scheme = o.Tls ? "https" : "http";
  // Must stay the first line printed, as the help text promises it to scripts that read the port.
  printLine(*s, "listening on " + scheme + "://127.0.0.1:" + std::to_string(port));
  if (splitSvr)
    printLine(*s, "split view from " + o.SplitDay + " on " + scheme +
                      "://127.0.0.1:" + std::to_string(splitPort));
  writePortFile(o.PortFile, port);
  if (splitSvr) writePortFile(o.SplitPortFile, splitPort);
  {
    std::shared_lock lock(s->mu);
    printLine(
        *s, clockText() + " serving " + std::to_string(s->ledger.Listing.size()) + " listed days" +
                (s->ledger.Days.empty() ? std::string() : ", last " + s->ledger.Days.back().Day) +
                (o.Tls && !o.CertOut.empty() ? ", certificate " + o.CertOut : std::string()));
  }

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    // Set before stop(), so handlers sleeping in a stall, a delay or a paced body wake up and the
    // listeners can finish.
    s->stopping = true;
    svr->stop();
    if (splitSvr) splitSvr->stop();
  });
  std::thread grower;
  if (o.GrowSeconds > 0) grower = std::thread([&] { grow(*s, o.GrowSeconds); });
  std::thread splitListener;
  if (splitSvr) splitListener = std::thread([&] { splitSvr->listen_after_bind(); });

  // Runs the main listener on this thread and blocks until it is stopped or fails.
  svr->listen_after_bind();
  // Repeated for the case where the listener ended by itself: without it the grower would keep
  // running and its join would never return.
  s->stopping = true;
  if (splitSvr) splitSvr->stop();
  if (splitListener.joinable()) splitListener.join();
  if (grower.joinable()) grower.join();
  // listen returned on a signal (the waiter is done) or on a socket error (wake it).
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

}  // namespace witness
