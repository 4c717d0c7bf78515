/*
 * Turns a command line into checked settings, works out from them how many posts and reads a run
 * holds and when each falls due, and renders the results as one line. The schedule is plain
 * arithmetic on Nodes, Seconds and ReadsPerPost, so request j has the same due time whichever
 * worker asks. The planning functions don't check the settings themselves and rely on
 * parseLoadArguments having accepted them first.
 */
#include "tools/board_load/load_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace witness {

namespace {

// Writes out only on success, so a refused value leaves the default in place. T is deduced from
// lo, hi and out together and the three must agree, which is why callers pass 1LL for Nodes and
// 0.0 for ReadsPerPost.
template <typename T>
bool numberIn(const std::string& text, T lo, T hi, T& out) {
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops quietly at the first character it can't use; comparing end with the end of
  // the text is what refuses "60s".
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

}  // namespace

std::expected<loadSettings, std::string> parseLoadArguments(const std::vector<std::string>& args) {
  loadSettings s;
  std::string board;
  // Index 0 is the program's name. Options come in pairs, so i moves twice per turn, and a
  // repeated option overwrites the earlier value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 == args.size()) return std::unexpected(a + " needs a value (see --help)");
    const std::string& v = args[++i];
    if (a == "--board") {
      board = v;
    } else if (a == "--nodes") {
      if (!numberIn(v, 1LL, kMaxNodes, s.Nodes))
        return std::unexpected("--nodes " + v + ": expected 1 to " + std::to_string(kMaxNodes));
    } else if (a == "--seconds") {
      if (!numberIn(v, 1, kMaxSeconds, s.Seconds))
        return std::unexpected("--seconds " + v + ": expected 1 to " + std::to_string(kMaxSeconds));
    } else if (a == "--connections") {
      if (!numberIn(v, 1, kMaxConnections, s.Connections))
        return std::unexpected("--connections " + v + ": expected 1 to " + std::to_string(kMaxConnections));
    } else if (a == "--reads-per-post") {
      if (!numberIn(v, 0.0, 1000.0, s.ReadsPerPost))
        return std::unexpected("--reads-per-post " + v + ": expected 0 to 1000");
    } else if (a == "--origin") {
      s.Origin = v;
    } else if (a == "--day") {
      s.Day = v;
    } else {
      return std::unexpected("unknown argument " + a + " (see --help)");
    }
  }
  // Neither number can be given as 0, so 0 here means the option was absent.
  if (board.empty() || s.Nodes == 0 || s.Seconds == 0)
    return std::unexpected("--board, --nodes and --seconds are needed (see --help)");
  if (!board.starts_with("http://"))
    return std::unexpected("--board " + board + ": expected http://HOST:PORT (plain HTTP, on this machine)");
  std::string rest = board.substr(7);
  while (rest.ends_with('/')) rest.pop_back();
  // The last colon is the one before the port, since an IPv6 host has its own: "[::1]:1" splits
  // into "[::1]" and 1, while "[::1]" alone leaves "1]", which is no number.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || !numberIn(rest.substr(colon + 1), 1, 65535, s.Port))
    return std::unexpected("--board " + board + ": expected http://HOST:PORT");
  s.Host = rest.substr(0, colon);
  // isLoopbackHost knows the bare "::1", so the URL's brackets come off first.
  if (s.Host.starts_with('[') && s.Host.ends_with(']')) s.Host = s.Host.substr(1, s.Host.size() - 2);
  if (!isLoopbackHost(s.Host))
    return std::unexpected("--board " + board +
                           ": the load goes to this machine only (127.0.0.0/8, [::1] or localhost)");
  return s;
}

std::string loadUsageText() {
  return "Usage: witness-board-load --board http://HOST:PORT --nodes N --seconds S [option]...\n"
         "Posts signed checkpoint notes as N nodes do, each once every 5 minutes (N/300 posts a\n"
         "second, each by a key of its own), and reads the day's page at a multiple of that rate,\n"
         "for S seconds; then prints\n"
         "  LOAD nodes=N posts_per_s=X p50_ms=Y p99_ms=Z reads_per_s=R errors=E\n"
         "Latencies run from when a request was due, so a board that falls behind shows it.\n"
         "The board runs with --new-keys-per-address 0 (all keys come from one address).\n"
         "  --connections C       kept-alive connections for posts, and C more for reads (32)\n"
         "  --reads-per-post R    day-page reads per post (10)\n"
         "  --origin ORIGIN       the platform the notes name (load.witness.invalid)\n"
         "  --day DAY             the day they sign (the UTC day the run starts)\n";
}

// Judges the text alone, with no name lookup. Allowing only digits and dots keeps out names that
// merely begin like an address, such as 127.0.0.1.example.com.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// Rounds down: 1000000 nodes for 60 s give 200000 posts, and 1 node for 1 s gives none.
long long plannedPosts(const loadSettings& s) {
  return static_cast<long long>(std::floor(static_cast<double>(s.Nodes) * s.Seconds / kNodeRoundSeconds));
}

double postDue(const loadSettings& s, long long j) {
  return static_cast<double>(j) * kNodeRoundSeconds / static_cast<double>(s.Nodes);
}

long long plannedReads(const loadSettings& s) {
  return static_cast<long long>(std::floor(static_cast<double>(plannedPosts(s)) * s.ReadsPerPost));
}

// Reads lie 300 / (Nodes * ReadsPerPost) seconds apart. At ReadsPerPost 0 the divisor is 0, but
// plannedReads is then 0 too, so there is no j to ask for.
double readDue(const loadSettings& s, long long j) {
  return static_cast<double>(j) * kNodeRoundSeconds / (static_cast<double>(s.Nodes) * s.ReadsPerPost);
}

double percentile(std::vector<float>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Ranks count from 1: 3 values at p 50 give ceil(1.5) = 2, the middle one. The clamp keeps the
  // index inside the vector.
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string loadLine(loadResult& r) {
  // A run that ended before its first due time has no positive length; dividing by 1 keeps the
  // rates finite.
  const double secs = r.Seconds > 0 ? r.Seconds : 1;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "LOAD nodes=%lld posts_per_s=%.1f p50_ms=%.2f p99_ms=%.2f reads_per_s=%.1f errors=%lld\n",
                r.Nodes, static_cast<double>(r.Posts) / secs, percentile(r.PostMillis, 50),
                percentile(r.PostMillis, 99), static_cast<double>(r.Reads) / secs, r.Errors);
  return buf;
}

}  // namespace witness
