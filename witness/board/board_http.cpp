#include "witness/board/board_http.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "witness/board/board_limits.h"
#include "witness/core/texts/http_date.h"

namespace witness {

namespace {

// The server's threads: a fixed number, and at most kQueuedConnections
// accepted connections waiting for one; past that the accept loop waits, and
// further clients wait in the listen backlog. (httplib's own pool queues
// without a bound.) This is httplib's interface for a pool, hence a class.
class boundedPool final : public httplib::TaskQueue {
 public:
  explicit boundedPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return jobs_.size() < kQueuedConnections || shutdown_; });
    jobs_.push_back(std::move(fn));
    notEmpty_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      shutdown_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        notEmpty_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
        notFull_.notify_one();
      }
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool shutdown_ = false;
};

// Sends r: its body from the buffer it is held in, never copied (a day page
// from the cache is shared by every reply that sends it).
void sendReply(httplib::Response& res, boardResponse r, std::int64_t now) {
  res.status = r.Status;
  for (const auto& [name, value] : r.Headers) res.set_header(name, value);
  // The board's clock, by which it says when it first saw each key.
  res.set_header("Date", httpDateText(now));
  res.set_header("X-Content-Type-Options", "nosniff");
  std::shared_ptr<const std::string> body =
      r.SharedBody ? std::move(r.SharedBody) : std::make_shared<const std::string>(std::move(r.Body));
  const std::size_t size = body->size();
  res.set_content_provider(size, r.ContentType,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

}  // namespace

std::string clientAddress(const std::string& peer, const std::string& forwardedHeader,
                          bool forwardedFor) {
  if (!forwardedFor || forwardedHeader.empty()) return peer;
  std::string_view last = forwardedHeader;
  if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos)
    last = last.substr(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  return last.empty() ? peer : std::string(last);
}

std::string serveBoard(board& b, const httpSettings& s, const std::function<bool()>& shouldStop,
                       const std::function<void(int port)>& listening) {
  httplib::Server svr;
  const std::size_t threads = static_cast<std::size_t>(s.Threads > 0 ? s.Threads : kDefaultThreads);
  svr.new_task_queue = [threads] { return new boundedPool(threads); };
  svr.set_keep_alive_max_count(kRequestsPerConnection);
  svr.set_keep_alive_timeout(kKeepAliveSeconds);
  svr.set_read_timeout(kReadTimeoutSeconds, 0);
  svr.set_write_timeout(kWriteTimeoutSeconds, 0);
  svr.set_payload_max_length(kMaxNoteBytes);
  svr.set_tcp_nodelay(true);
  // The library listens with a backlog of 5; the socket is kept here so that
  // it can listen again with a longer one once bound.
  std::atomic<int> listener{-1};
  svr.set_socket_options([&listener](int sock) {
    httplib::default_socket_options(sock);
    listener = sock;
  });

  auto handle = [&b, &s](const httplib::Request& req, httplib::Response& res) {
    boardRequest r{.Method = req.method,
                   .Target = req.target,
                   .Body = req.body,
                   .Client = clientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"),
                                           s.ForwardedFor),
                   .Now = static_cast<std::int64_t>(std::time(nullptr)) + s.ClockShift,
                   .Millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count()};
    boardResponse reply = handleRequest(b, r);
    if (!reply.Log.empty()) std::fprintf(stderr, "witness-board: %s\n", reply.Log.c_str());
    sendReply(res, std::move(reply), r.Now);
  };
  for (const char* pattern : {".*"}) {
    svr.Get(pattern, handle);
    svr.Post(pattern, handle);
    svr.Put(pattern, handle);
    svr.Delete(pattern, handle);
    svr.Patch(pattern, handle);
    svr.Options(pattern, handle);
  }
  // Refusals the library makes itself (a body over the limit, a request it
  // cannot read) get the board's one-line JSON too.
  svr.set_error_handler([&s](const httplib::Request&, httplib::Response& res) {
    if (res.has_header("X-Content-Type-Options")) return;  // the board's own reply
    if (res.status == 413) {
      sendReply(res, tooLargeResponse(), static_cast<std::int64_t>(std::time(nullptr)) + s.ClockShift);
      return;
    }
    const std::string reason = res.status == 400 ? "the request could not be read"
                                                 : "the request was refused";
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"error\":\"" + reason + "\"}\n", kJSONType);
  });

  int port = s.Port;
  if (port == 0) {
    port = svr.bind_to_any_port(s.Host);
    if (port < 0) return "cannot listen on " + s.Host + ": " + std::strerror(errno);
  } else if (!svr.bind_to_port(s.Host, port)) {
    return "cannot listen on " + s.Host + ":" + std::to_string(port) + ": " + std::strerror(errno);
  }
  if (listener >= 0) ::listen(listener, kListenBacklog);
  listening(port);

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      if (shouldStop()) {
        svr.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const bool served = svr.listen_after_bind();
  done = true;
  watcher.join();
  return served || shouldStop() ? "" : "the server stopped listening";
}

}  // namespace witness
