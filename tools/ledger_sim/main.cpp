// ledger-sim: a local platform for trying and drilling the witness node. It
// generates (or loads) a ledger, applies the tamper switches given on the
// command line, optionally saves it, and serves it on 127.0.0.1.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/ledger_sim/generate.h"
#include "tools/ledger_sim/server.h"
#include "tools/ledger_sim/store.h"
#include "tools/ledger_sim/tamper.h"

namespace {

// Some of this text repeats values held elsewhere and has to change with them: the page size is
// kAnchorsPerPage, the 10 minutes are kOnlineWindow, and the promised first output line is the
// first one runServer prints. It is a raw string, so a closing parenthesis directly followed by a
// double quote would end it early.
constexpr std::string_view kHelp =
    R"(ledger-sim —— 本地模拟平台:生成账本、提供公开账本接口、可注入篡改,用来试用和演练见证节点。
ledger-sim: a local platform that publishes a generated ledger for the witness node.

Usage: ledger-sim [options]

Ledger:
  --days N            days in the ledger (default 30; up to 100000 and more)
  --start YYYY-MM-DD  the first day (default 2024-05-01)
  --seed N            generator seed; the same seed gives the same bytes (default 1)
  --rows N            rows of each kind (merchant, rider, voucher, stay) per day (default 20)
  --day-bytes N       choose the rows per day so a payload is about N bytes (overrides --rows)
  --format F          how payloads are written: canonical (compact, sorted keys; default)
                      or pretty (indented, keys shuffled, <>& escaped); the digests are
                      the same either way, since the node recomputes the canonical text
  --grow K            append a new day every K seconds while serving
  --save DIR          write the ledger (after tampering) to DIR: ledger.txt, anchors.json,
                      days/DAY.json
  --load DIR          serve a ledger saved with --save instead of generating one
  --no-serve          generate, tamper and save, then exit

Server:
  --port N            listen on 127.0.0.1:N (default 0: a free port). The first line of
                      output is "listening on http://127.0.0.1:PORT"
  --port-file FILE    also write the chosen port to FILE
  --threads N         worker threads (default 8); each open connection holds one
  --latency MS        delay every response by MS milliseconds, as from a platform far
                      away (other connections are not held up)
  --bandwidth BYTES_PER_S
                      send the ledger endpoints' bodies at this rate in all: one limit
                      shared by every connection, as a slow link is
  --tls               serve HTTPS with a self-signed certificate made at start (CN and
                      SAN 127.0.0.1, localhost); a node must refuse it
  --cert-out FILE     with --tls, write that certificate to FILE as PEM
  --split-day DAY     a split view: a second port serves the history rewritten from DAY
                      on (DAY's payload changed, every later chain value republished: a
                      consistent history of its own), so two nodes can be shown two
                      views; both grow with --grow. Its line "split view from DAY on
                      http://127.0.0.1:PORT" follows the first line
  --split-port-file FILE
                      also write the split view's port to FILE

Endpoints:
  GET  /ledger/anchors?after=DAY   up to 400 anchors after DAY (empty: from the start;
                                   an unlisted DAY gives [])
  GET  /ledger/days/DAY            {"payload":...,"payload_hash":"..."}; 404 when unknown
  POST /nodes/heartbeat            printed as one line: time, node id, ok, day, message
  GET  /nodes/summary              {"online":N}: node ids heard in the last 10 minutes
  POST /admin/view?name=main|split with --split-day: the history the main port serves to
                                   the requests that follow (loopback only), so two nodes
                                   under one base URL can be shown two histories
  POST /admin/tamper?op=OP&...     flip a switch while serving (loopback only), on the
                                   history the port serves:
                                   op=rewrite|rechain|row|drop&day=DAY, op=swap&day=D1,D2,
                                   op=fail&endpoint=E&status=S, op=stall&endpoint=E&seconds=S,
                                   op=reset (undo every switch and fault)

Tamper switches (each may be repeated; applied in order):
  --tamper-rewrite DAY    change DAY's payload (1 yuan more commission on a merchant row)
                          but keep its published hashes: the hash check fails at DAY
  --tamper-rechain DAY    change DAY's payload (a rider's pay cut by 1 yuan) and republish
                          its payload_hash and every later chain_hash: only a node that
                          witnessed DAY before notices ("锚点被改")
  --tamper-drop DAY       leave DAY out of the anchor listing (its body stays fetchable):
                          the chain breaks at the next day, a node that saw DAY reports it gone
  --tamper-swap D1,D2     exchange two days in the listing: the chain breaks at the first
  --tamper-row DAY        break a merchant row's identity (net 1 yuan too high) and republish
                          consistent hashes: only the row rules catch it
  --fail ENDPOINT=STATUS  answer STATUS on ENDPOINT (anchors, days, heartbeat, summary),
                          e.g. --fail days=500, --fail anchors=404
  --stall ENDPOINT=SECS   wait SECS seconds before answering on ENDPOINT

Example:
  ledger-sim --days 30 --grow 60 &  VARNEL_API=http://127.0.0.1:PORT ./witness
  curl -d '' 'http://127.0.0.1:PORT/admin/tamper?op=rewrite&day=2024-05-16'   (POST needs a body, even empty)
)";

// The whole text must be the number: "12x" stops at the x and is refused, as are an empty value, a
// leading plus sign or space, and a number too large for the type of out. For an unsigned type a
// minus sign is refused too. Ranges are left to the caller.
bool parseNumber(std::string_view s, auto& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Returns the exit status for main to pass on. Bad command lines exit with 2, while failures to
// load, tamper, save or serve exit with 1, so scripts can tell them apart.
int usage(const std::string& msg) {
  std::fprintf(stderr, "ledger-sim: %s (see --help)\n", msg.c_str());
  return 2;
}

}  // namespace

// Runs in a fixed order: read all options, get the ledger, apply the switches, save, then serve.
// Saving after the switches is what puts the tampered state on disk, and a failing step ends the
// run before the next one starts.
int main(int argc, char** argv) {
  using namespace witness;
  ledgerParams p;
  serverOptions so;
  std::string saveDir, loadDir;
  bool serve = true;
  // Switches are only collected while parsing, because there is no ledger to change until all
  // options are known. The vector keeps their order, which matters: dropping a day and then
  // swapping it fails, while the reverse works.
  std::vector<std::pair<std::string, std::string>> switches;  // op, arg

  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes effect when it is reached, so options after it are not looked at, but a bad option
    // before it has already ended the run.
    if (a == "--help" || a == "-h") {
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      return 0;
    }
    if (a == "--tls") {
      so.Tls = true;
      continue;
    }
    if (a == "--no-serve") {
      serve = false;
      continue;
    }
    // From here on an option takes a value, so options without one must be handled above. An
    // unknown option in last place ends here as well, which is why the message names both causes.
    if (i + 1 >= argc) return usage("unknown option or missing value: " + std::string(a));
    std::string_view v = argv[++i];
    bool ok = true;
    if (a == "--days") {
      ok = parseNumber(v, p.Days);
    } else if (a == "--start") {
      p.Start = v;
    } else if (a == "--seed") {
      ok = parseNumber(v, p.Seed);
    } else if (a == "--rows") {
      // Zero is allowed and gives days with empty row arrays; only negative counts are refused.
      ok = parseNumber(v, p.Rows) && p.Rows >= 0;
    } else if (a == "--day-bytes") {
      ok = parseNumber(v, p.DayBytes);
    } else if (a == "--format") {
      ok = v == "canonical" || v == "pretty";
      // A bad value falls to canonical here, but ok is false by then and the run ends below.
      p.Format = v == "pretty" ? payloadFormat::pretty : payloadFormat::canonical;
    } else if (a == "--grow") {
      ok = parseNumber(v, so.GrowSeconds) && so.GrowSeconds >= 0;
    } else if (a == "--save") {
      // An empty path is the same as not giving the option, here and for --load, since both are
      // later tested with empty().
      saveDir = v;
    } else if (a == "--load") {
      loadDir = v;
    } else if (a == "--port") {
      // Accepts 0 to 65535, where 0 asks for a free port; 70000 is refused here and never reaches
      // the bind.
      ok = parseNumber(v, so.Port) && so.Port >= 0 && so.Port < 65536;
    } else if (a == "--port-file") {
      so.PortFile = v;
    } else if (a == "--threads") {
      ok = parseNumber(v, so.Threads) && so.Threads > 0;
    } else if (a == "--latency") {
      ok = parseNumber(v, so.LatencyMs) && so.LatencyMs >= 0;
    } else if (a == "--bandwidth") {
      ok = parseNumber(v, so.BandwidthBytesPerSecond) && so.BandwidthBytesPerSecond > 0;
    } else if (a == "--cert-out") {
      so.CertOut = v;
    } else if (a == "--split-day") {
      so.SplitDay = v;
    } else if (a == "--split-port-file") {
      so.SplitPortFile = v;
    } else if (a == "--tamper-rewrite" || a == "--tamper-rechain" || a == "--tamper-drop" ||
               a == "--tamper-swap" || a == "--tamper-row") {
      // Cutting the 9 characters of "--tamper-" leaves the switch name that applySwitch knows:
      // "--tamper-rewrite" becomes "rewrite". The value is passed on unchecked, and a bad day is
      // reported when the switch is applied.
      switches.emplace_back(std::string(a.substr(9)), std::string(v));
    } else if (a == "--fail" || a == "--stall") {
      // These two have no "tamper-" part, so only the dashes go: "--fail" with "days=500" becomes
      // the pair "fail" and "days=500".
      switches.emplace_back(std::string(a.substr(2)), std::string(v));
    } else {
      return usage("unknown option: " + std::string(a));
    }
    if (!ok) return usage("bad value for " + std::string(a) + ": " + std::string(v));
  }

  // With --load the generator options in p are not used, so --days, --seed, --rows and --format
  // have no effect on a loaded ledger.
  auto ledger = loadDir.empty() ? generateLedger(p) : loadLedger(loadDir);
  if (!ledger) {
    std::fprintf(stderr, "ledger-sim: %s\n", ledger.error().c_str());
    return 1;
  }
  // Collects the --fail and --stall settings. They are handed to the server and are not part of
  // what saveLedger receives, so a saved ledger does not carry them.
  faults f;
  for (const auto& [op, arg] : switches) {
    if (auto err = applySwitch(*ledger, f, op, arg); !err.empty()) {
      // Puts back the prefix that was cut off during parsing, so the message names the option as
      // it was typed: "--tamper-drop" but "--fail".
      std::fprintf(stderr, "ledger-sim: --%s%s %s: %s\n",
                   op == "fail" || op == "stall" ? "" : "tamper-", op.c_str(), arg.c_str(),
                   err.c_str());
      return 1;
    }
  }
  if (!saveDir.empty()) {
    if (auto err = saveLedger(*ledger, saveDir); !err.empty()) {
      std::fprintf(stderr, "ledger-sim: %s\n", err.c_str());
      return 1;
    }
  }
  // With --no-serve the server options were still checked while parsing, but nothing else is done
  // with them.
  if (!serve) return 0;
  return runServer(std::move(*ledger), f, so);
}
