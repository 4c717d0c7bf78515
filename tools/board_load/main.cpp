// witness-board-load: N simulated nodes posting signed checkpoint notes to a
// board on this machine, each once every five minutes, and reading the day's
// page at a multiple of that rate; bounded in count and time, it ends with
// the LOAD line. A benchmark, never a test.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/board_load/load_plan.h"
#include "witness/board/note_check.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/notes/note.h"
#include "witness/core/notes/note_key.h"
#include "witness/core/texts/time_text.h"
#include "witness/platform/node_key.h"

namespace witness {
namespace {

using steady = std::chrono::steady_clock;

// At most this many latencies of each kind are kept; past it a sample.
constexpr long long kKeptLatencies = 20000000;

// A key pair with the note key derived from its Point. noteBy signs with Pair and names the signer
// from Key, so the two must stay together.
struct signer {
  nodeKeyPair Pair;
  noteKey Key;
};

// Makes n keys on every processor.
std::vector<signer> makeKeys(long long n) {
  std::vector<signer> keys(static_cast<std::size_t>(n));
  // hardware_concurrency may return 0 when it can't tell, hence the lower bound of 1.
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  std::atomic<bool> failed{false};
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Worker t fills slots t, t + threads and so on: of 4 workers, number 1 takes 1, 5, 9. No
      // two threads touch the same slot and the vector keeps its size until the joins, so no lock
      // is needed.
      for (std::size_t i = t; i < keys.size(); i += threads) {
        auto pair = generateNodeKey();
        auto key = pair ? keyFromPoint(pair->Point) : std::expected<noteKey, std::string>(std::unexpected(""));
        if (!pair || !key) {
          failed = true;
          return;
        }
        keys[i] = signer{std::move(*pair), std::move(*key)};
      }
    });
  for (std::thread& t : pool) t.join();
  // A worker that fails leaves slots unfilled, so one failure empties the whole result, which main
  // reads as failure.
  if (failed) keys.clear();
  return keys;
}

// Signs exactly the text that goes into the note, so n.Text must be complete before the signing.
// The verifier key travels in the note beside the signature. An empty string means signing failed.
std::string noteBy(const signer& s, const checkpoint& c) {
  signedNote n;
  n.Text = checkpointText(c);
  auto raw = signWithNodeKey(s.Pair, n.Text);
  if (!raw) return "";
  n.Signatures.push_back(noteSignature{.Name = s.Key.Name, .KeyID = s.Key.ID, .Signature = derSignature(*raw)});
  n.KeyTexts.push_back(verifierKeyText(s.Key));
  return formatNote(n);
}

// What the workers of one kind, posts or reads, found together. Each merges once under Mu when its
// loop ends; main reads the fields without the lock, which holds only because it joins the threads
// first.
struct tally {
  std::mutex Mu;
  std::vector<float> Millis;
  std::map<int, long long> Statuses;  // 0: no reply
  long long Done = 0;
  steady::time_point Last{};
};

// One worker: requests first, first + step, ... of count, each sent when due.
template <typename Send>
void work(const loadSettings& s, steady::time_point t0, long long first, long long step, long long count,
          double (*due)(const loadSettings&, long long), long long keepEvery, Send send, tally& out) {
  httplib::Client cli(s.Host, s.Port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);  // a POST goes out as head and body: no wait for an ACK between
  cli.set_connection_timeout(10);
  cli.set_read_timeout(30);
  cli.set_write_timeout(30);
  // Gathered locally so that workers don't contend for the lock between requests.
  std::vector<float> millis;
  std::map<int, long long> statuses;
  long long done = 0;
  // With 32 workers, number 0 sends requests 0, 32, 64; together they cover each j below count
  // once.
  for (long long j = first; j < count; j += step) {
    const auto at = t0 + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(due(s, j)));
    // Returns at once when the due time has passed, so a late worker sends back to back until it
    // has caught up.
    std::this_thread::sleep_until(at);
    const int status = send(cli, j);
    const auto end = steady::now();
    ++statuses[status];
    ++done;
    if (j % keepEvery == 0)
      millis.push_back(std::chrono::duration<float, std::milli>(end - at).count());
  }
  std::lock_guard lock(out.Mu);
  out.Millis.insert(out.Millis.end(), millis.begin(), millis.end());
  for (auto [st, n] : statuses) out.Statuses[st] += n;
  out.Done += done;
  // Workers finish in no fixed order, so the latest time is kept.
  out.Last = std::max(out.Last, steady::now());
}

// The map is ordered, so requests without a reply come first, as in " none=2 200=50". The leading
// space follows the caller's "posts:" or "reads:".
std::string statusText(const std::map<int, long long>& statuses) {
  std::string out;
  for (auto [st, n] : statuses) {
    out += ' ';
    out += st == 0 ? std::string("none") : std::to_string(st);
    out += '=';
    out += std::to_string(n);
  }
  return out;
}

// Only 200 counts as success; a missing reply, a redirect or another 2xx status is an error.
long long errorsOf(const std::map<int, long long>& statuses) {
  long long e = 0;
  for (auto [st, n] : statuses)
    if (st != 200) e += n;
  return e;
}

}  // namespace
}  // namespace witness

// Exits with 0 when each reply was 200, 1 when some were not or no keys could be made, and 2 for
// bad arguments.
int main(int argc, char** argv) {
  using namespace witness;
  std::vector<std::string> args(argv, argv + argc);
  // Looked for before parsing, because parseLoadArguments has no such option and would refuse it.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(loadUsageText().c_str(), stdout);
    return 0;
  }
  auto parsed = parseLoadArguments(args);
  if (!parsed) {
    std::fprintf(stderr, "witness-board-load: %s\n", parsed.error().c_str());
    return 2;
  }
  loadSettings s = *parsed;
  std::signal(SIGPIPE, SIG_IGN);  // a board that closes a connection ends only that request
  const auto startUnix = static_cast<std::int64_t>(std::time(nullptr));
  // Settled once, so that the posts and the page read name the same day even if the run crosses
  // midnight UTC.
  if (s.Day.empty()) s.Day = utcText(startUnix).substr(0, 10);
  const long long posts = plannedPosts(s), reads = plannedReads(s);
  // Keys that would never post are not made: 1000000 nodes for 60 s need only 200000. The minimum
  // of 1 matters when no posts are planned, since an empty vector would be taken for failure
  // below.
  const long long keyCount = std::max(1LL, std::min(s.Nodes, posts));
  std::printf("making %lld keys\n", keyCount);
  std::fflush(stdout);
  std::vector<signer> keys = makeKeys(keyCount);
  if (keys.empty()) {
    std::fprintf(stderr, "witness-board-load: no keys could be made\n");
    return 1;
  }
  const std::string chain = sha256Hex("witness-board-load " + s.Day);
  const std::string dayPath = "/v1/day/" + originHash(s.Origin) + "/" + urlText(noteDay(s.Day));
  std::printf("%lld posts and %lld reads of %s over %d s, %d + %d connections\n", posts, reads,
              dayPath.c_str(), s.Seconds, s.Connections, s.Connections);
  std::fflush(stdout);

  tally postTally, readTally;
  // Starting 200 ms ahead gives the threads time to come up before the first request is due;
  // latency is measured from due times, so a late start would count in it.
  const auto t0 = steady::now() + std::chrono::milliseconds(200);
  const long long keepPosts = std::max(1LL, posts / kKeptLatencies + 1);
  // 1200000000 reads give 60 + 1 = 61, so every 61st latency is kept, about 19.7 million; below
  // 20000000 reads the result is 1 and all are kept.
  const long long keepReads = std::max(1LL, reads / kKeptLatencies + 1);
  std::vector<std::thread> workers;
  for (int w = 0; w < s.Connections; ++w) {
    // w is copied because the loop changes it; the rest is captured by reference and must outlive
    // the join below.
    workers.emplace_back([&, w] {
      work(s, t0, w, s.Connections, posts, postDue, keepPosts,
           [&](httplib::Client& cli, long long j) {
             // When the keys run out they start over: with 60 nodes, post 60 uses key 0 again, 300
             // s after post 0, as a node's round demands.
             const signer& k = keys[static_cast<std::size_t>(j % keyCount)];
             const checkpoint c{.Origin = s.Origin, .Day = noteDay(s.Day), .Chain = chain,
                                .Time = static_cast<std::int64_t>(std::time(nullptr))};
             // The note is built and signed inside the span that work measures, so post latencies
             // include the signing.
             auto res = cli.Post("/v1/checkpoint", noteBy(k, c), "text/plain");
             return res ? res->status : 0;
           },
           postTally);
    });
    if (reads > 0)
      workers.emplace_back([&, w] {
        // Reads have threads and connections of their own, so a slow page doesn't hold up the
        // posts.
        work(s, t0, w, s.Connections, reads, readDue, keepReads,
             [&](httplib::Client& cli, long long) {
               // The page is read whole and let go, as a node that only counts would.
               auto res = cli.Get(dayPath, [](const char*, std::size_t) { return true; });
               return res ? res->status : 0;
             },
             readTally);
      });
  }
  for (std::thread& t : workers) t.join();

  loadResult r;
  r.Nodes = s.Nodes;
  // If no reads were planned, readTally.Last is still the clock's epoch and the maximum picks the
  // posts' time. With no posts either, the workers can end before t0 and the result is negative,
  // which loadLine allows for.
  r.Seconds = std::chrono::duration<double>(std::max(postTally.Last, readTally.Last) - t0).count();
  r.Posts = postTally.Done;
  r.Reads = readTally.Done;
  r.Errors = errorsOf(postTally.Statuses) + errorsOf(readTally.Statuses);
  r.PostMillis = std::move(postTally.Millis);
  r.ReadMillis = std::move(readTally.Millis);
  // Read latencies are printed here because the LOAD line carries only those of the posts.
  std::printf("posts:%s\nreads:%s\nreads p50_ms=%.2f p99_ms=%.2f\n", statusText(postTally.Statuses).c_str(),
              statusText(readTally.Statuses).c_str(), percentile(r.ReadMillis, 50),
              percentile(r.ReadMillis, 99));
  std::fputs(loadLine(r).c_str(), stdout);
  return r.Errors == 0 ? 0 : 1;
}
