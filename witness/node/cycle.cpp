#include "witness/node/cycle.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "witness/core/canonical_check.h"
#include "witness/core/cycle_logic.h"
#include "witness/core/day_check.h"
#include "witness/core/digest.h"
#include "witness/core/format.h"
#include "witness/core/heartbeat.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/listing_scan.h"
#include "witness/core/records.h"
#include "witness/core/redact.h"
#include "witness/core/request_fault.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/day_scan.h"
#include "witness/node/laid_out_threads.h"
#include "witness/node/node_files.h"
#include "witness/node/rewritten_days.h"
#include "witness/node/walk_progress.h"
#include "witness/platform/clock.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

// Why a request gave nothing to read: the short reason a person reads
// (Text), and the HTTP library's own words behind it (Detail), for the log
// and the evidence; Detail is empty when Text says it all.
struct fetchFailure {
  std::string Text;
  std::string Detail;
};

fetchFailure failureOf(const httpError& e, std::string_view url) {
  std::string reason = faultReason(e.Fault, url);
  if (reason.empty()) return {e.Text, {}};
  return {std::move(reason), e.Text};
}

fetchFailure withPrefix(std::string_view prefix, fetchFailure f) {
  f.Text.insert(0, prefix);
  return f;
}

// Why a response of this status is not read (statusReason, naming url),
// with the request and status as the detail; nothing below 400.
std::optional<fetchFailure> statusFault(int status, std::string_view url) {
  if (status < 400) return std::nullopt;
  // The texts go to the heartbeat and the evidence too: no password in them.
  const std::string shown = maskUrlPasswords(url);
  return fetchFailure{statusReason(status, shown),
                      "GET " + shown + ": HTTP " + std::to_string(status)};
}

// GETs url and reads the first JSON value of the body. Fails with the
// failure's reason when no response came, the status's (statusFault), or the
// reader's description when the body is not JSON.
std::expected<jsonDoc, fetchFailure> getJSON(httpClient& http, std::string_view url,
                                             std::size_t maxBody) {
  auto resp = httpGet(http, url, maxBody);
  if (!resp) return std::unexpected(failureOf(resp.error(), url));
  if (auto fault = statusFault(resp->status, url)) return std::unexpected(*fault);
  auto doc = readJSON(std::move(resp->body), readMode::firstValue);
  if (!doc) return std::unexpected(fetchFailure{doc.error(), {}});
  return std::move(*doc);
}

// POSTs body as application/json. Fails only when no response came.
[[nodiscard]] std::string postJSON(httpClient& http, std::string_view url, std::string_view body) {
  return httpPost(http, url, "application/json", body);
}

// Saves st; the first failure of the run is shown, since every witnessed day
// then lives only as long as the process.
void keepState(cycleContext& ctx, const settings& config, state& st) {
  // The archive and the findings first: a day saved as witnessed never loses
  // its archived record or its finding.
  if (ctx.archive != nullptr) flushArchive(*ctx.archive, ctx.out);
  std::string err = saveFindings(ctx.findings, config.findingsPath);
  if (err.empty()) err = saveState(st, config.statePath);
  if (err.empty() || ctx.saveFailureShown) return;
  ctx.saveFailureShown = true;
  say(ctx.out, kDim, "  状态文件保存失败(%s),已见证的天数只在内存中,重启后将丢失", {err});
}

// Adds a listing page's anchors to all and keeps the page's bytes: in the
// evidence recorder when there is one, else in the listing. A plain listing
// page is scanned in place, its anchors viewing into the kept bytes;
// any other goes through the reader. Fails with the reader's or binder's
// description. Returns the page's anchor count.
std::expected<std::size_t, std::string> takePage(listing& all, std::string body,
                                                 const responseInfo& info, evidenceRecorder* rec) {
  // A body this short could live inside its string and move with it.
  constexpr std::size_t kShortBody = 64;
  if (body.size() >= kShortBody) {
    if (auto page = scanListingPage(body)) {
      // The views stay valid: the bytes move with their block.
      if (!keepListingPage(rec, info, std::move(body))) all.pages.push_back(std::move(body));
      if (listingTooLong(all.anchors.size() + page->size()))
        return std::unexpected(listingTooLongText());
      for (const anchorView& a : *page) all.anchors.push_back({a.Day, a.ChainHash});
      return page->size();
    }
  }
  auto doc = readJSON(std::move(body), readMode::firstValue);
  if (!doc) return std::unexpected(doc.error());
  auto page = bindAnchorViews(*doc);
  if (!page) {
    keepListingPage(rec, info, std::move(doc->source));
    return std::unexpected(page.error());
  }
  if (listingTooLong(all.anchors.size() + page->size()))
    return std::unexpected(listingTooLongText());
  appendPage(all, *page);
  keepListingPage(rec, info, std::move(doc->source));
  return page->size();
}

// Lists every anchor, page by page, each page held against the remembered
// days while its bytes are at hand. Fails with the text behind "连接失败: ".
std::expected<listing, fetchFailure> listAnchors(httpClient& http, const std::string& baseURL,
                                                const seenDays& seen, evidenceRecorder* rec) {
  listing all;
  // The listing probably names the days remembered: the list is not copied
  // again and again as it grows.
  all.anchors.reserve(seen.size() + kAnchorsPerPage);
  std::unordered_set<std::string> requested;
  std::string cursor;
  for (;;) {
    requested.insert(cursor);
    const std::string url = baseURL + "/ledger/anchors?after=" + urlText(cursor);
    auto resp = httpGet(http, url, kListingBodyLimit);
    if (!resp) return std::unexpected(failureOf(resp.error(), url));
    const responseInfo info{url, resp->status, resp->date, unixNow()};
    if (auto fault = statusFault(resp->status, url)) return std::unexpected(*fault);
    auto n = takePage(all, std::move(resp->body), info, rec);
    if (!n) return std::unexpected(fetchFailure{n.error(), {}});
    matchAnchors(all.match, seen, all.anchors);
    if (*n > 0) cursor.assign(all.anchors.back().Day);
    if (*n < kAnchorsPerPage) return all;
    // A full page whose last day was already asked for would repeat forever.
    if (requested.contains(cursor))
      return std::unexpected(fetchFailure{listingStuckText(cursor), {}});
  }
}

// The walk's findings that outlive a single day.
struct walkState {
  std::string running{kInitialChainValue};
  std::string posDay, posChain;
  std::size_t verified = 0;
  std::optional<std::array<double, 3>> totals;  // the last fetched day's, if it holds any
  std::string totalsDay;                          // the day they are from
  std::size_t unsaved = 0;                        // days witnessed since the last save
  std::int64_t savedAt = monotonicMillis();       // when the state was last saved
  walkProgress progress;                          // a long walk's line in place
};

// The day's line; while a long walk shows its progress instead, the log's alone.
void sayVerified(const outputSink& out, const std::string& day, const dayCheck& c,
                 const walkProgress& progress) {
  static constexpr std::string_view kLine = "  核验 %s ✓ 哈希一致(商家 %d 行 · 骑手 %d 行 · 团购 %d 行)";
  const long long m = static_cast<long long>(c.RowCounts[0]),
                  r = static_cast<long long>(c.RowCounts[1]),
                  v = static_cast<long long>(c.RowCounts[2]);
  if (!progress.on) {
    say(out, kDim, kLine, {day, m, r, v});
    return;
  }
  logLine(out, formatText(kLine, {terminalSafe(maskUrlPasswords(day)), m, r, v}));
}

void sayTotals(const outputSink& out, const std::string& day, const std::array<double, 3>& t) {
  auto [m, r, c] = t;
  if (!((m + r) + c > 0)) return;
  std::string ms = "¥" + formatFixed0(m / 100), rs = "¥" + formatFixed0(r / 100),
              cs = "¥" + formatFixed0(c / 100);
  say(out, kGreen, "  %s 分账核对 ✓ 商家 %s · 骑手 %s · 佣金 %s",
      {day, ms, rs, cs});
}

void sayOnline(cycleContext& ctx, const std::string& baseURL) {
  auto doc = getJSON(*ctx.http, baseURL + "/nodes/summary", kSummaryBodyLimit);
  if (!doc) return;
  auto summary = bindSummary(*doc);
  if (!summary || summary->Online <= 0) return;
  say(ctx.out, kDim, "  全网在线见证节点:%d 个(含你)", {static_cast<long long>(summary->Online)});
}

void postHeartbeat(cycleContext& ctx, const settings& config, const state& st,
                   const walkState& w, const std::string& message, bool ok) {
  heartbeat h;
  h.ChainHash = w.posChain;
  h.Message = message;
  h.Name = config.name;
  h.NodeID = st.NodeID;
  h.Ok = ok;
  // The offset is the machine's at this moment: it follows a change of
  // daylight saving time while the node runs.
  h.Tz = tzText(config.tz, localAt(unixNow()).utcOffsetSeconds);
  h.VerifiedDay = w.posDay;
  (void)postJSON(*ctx.http, config.baseURL + "/nodes/heartbeat", encodeHeartbeat(h));
}

// The check of the day fetched for anchor a, from the walk's running chain
// value; fails with the text behind "拉取账本失败: ". The response's origin
// lands in info and its bytes in body.
std::expected<dayCheck, fetchFailure> checkFetchedDay(dayOutcome fetched, std::string_view url,
                                                      const listedChain& a, const walkState& w,
                                                      canonicalScan* scan, responseInfo& info,
                                                      std::string& body) {
  if (!fetched) return std::unexpected(failureOf(fetched.error(), url));
  info = {std::string(url), fetched->status, fetched->date, unixNow()};
  if (auto fault = statusFault(fetched->status, url)) return std::unexpected(*fault);
  body = std::move(fetched->body);
  // The bytes were scanned as they arrived; a record in any other form is read.
  // A large one is read on the threads its scan had.
  auto c = checkDayText(body, w.running, a.Chain, scan,
                        body.size() >= kScanBehindBytes ? threadedRunner(laidOutThreads())
                                                        : runInTurn);
  if (!c) return std::unexpected(fetchFailure{c.error(), {}});
  return std::move(*c);
}

// The walk's work for a day that checked out: its row problems, its line, its
// totals, and the day witnessed. A new day is remembered with its chain
// value; a remembered day keeps the value it was first witnessed with, never
// a different one, so a rewritten day stays reported for as long as the
// listing shows the rewrite. True when the day is new to the state.
bool witnessDay(cycleContext& ctx, state& st, const listedChain& a, const dayCheck& c,
                std::size_t hint, std::vector<problem>& problems, walkState& w) {
  const std::string day(a.Day);
  for (const rowProblem& row : c.RowProblems) problems.push_back(rowProblemOn(day, row));
  if (c.RowProblems.empty()) sayVerified(ctx.out, day, c, w.progress);
  w.totals = c.Totals;
  if (c.Totals) w.totalsDay = day;
  w.running = c.Chain;
  const bool fresh = st.Seen.indexOf(a.Day, hint) == st.Seen.size();
  if (fresh) st.Seen.set(day, w.running);
  // What the rows showed stands for as long as the day is listed as witnessed.
  if (auto remembered = st.Seen.find(a.Day); remembered && *remembered == c.Chain)
    recordRows(ctx.findings, a.Day, c.Chain, c.RowProblems);
  w.posDay = day;
  w.posChain = w.running;
  ++w.verified;
  return fresh;
}

// Walks the listing along the chain. A remembered day is taken over,
// unfetched, while no problem has been found: its remembered chain value
// carries the walk on. Any other day is fetched (ahead of the walk) and
// checked; the first that does not hold, and more than kProblemLimit
// problems, end the walk. A day that cannot be fetched or read ends the cycle
// when nothing is wrong so far, no finding standing either (the failure is
// returned); otherwise it ends only the walk, as the last problem: an outage
// never hides a finding.
std::optional<fetchFailure> walkChain(cycleContext& ctx, const settings& config, state& st,
                                     const std::vector<listedChain>& anchors, rememberedLead lead,
                                     bool findingsStand, std::vector<problem>& problems,
                                     walkState& w) {
  // A listing comes in ascending day order, the order of Seen, so the day
  // after the last remembered one is tried before a search.
  std::size_t next = 0;
  // The last run of remembered days taken over is settled into w only when
  // the walk needs it, not copied day by day.
  std::optional<std::size_t> skippedAt;  // listing position of the last day taken over
  // The listing's leading remembered days, found as it arrived, are taken over at once.
  std::size_t from = 0;
  if (problems.empty() && lead.anchors > 0) {
    from = lead.anchors;
    next = lead.seenNext;
    skippedAt = from - 1;
  }
  w.progress = startProgress(ctx.out, anchors.size() - from, anchors.size());
  auto settle = [&] {
    if (!skippedAt) return;
    w.running.assign(st.Seen.chainAt(next - 1));
    w.posChain = w.running;
    w.posDay.assign(anchors[*skippedAt].Day);
    skippedAt.reset();
  };
  std::unordered_set<std::string_view> planned;  // days fetched ahead
  // Each day's bytes are checked as they arrive, by a scan of their own (a
  // large day's on a thread that follows the receiving). A scan lives while
  // its GET or the walk still needs it, and its thread ends with it.
  std::map<std::size_t, std::shared_ptr<dayScan>> scans;
  // A large day new to the state is written into the archive as it arrives,
  // by a thread of its own (archive_spool.h).
  std::map<std::size_t, std::shared_ptr<archiveSpool>> spools;
  auto watchFor = [&](std::size_t at) -> bodyWatch {
    auto scan = std::make_shared<dayScan>();
    scans[at] = scan;
    bodyWatch watch = watchDay(std::move(scan));
    std::shared_ptr<archiveSpool> spool;
    if (ctx.archive != nullptr && st.Seen.indexOf(anchors[at].Day) == st.Seen.size())
      spool = newArchiveSpool(*ctx.archive);
    if (!spool) return watch;
    spools[at] = spool;
    return [watch = std::move(watch), write = watchSpool(std::move(spool))](
               std::string_view received, std::size_t declared) {
      watch(received, declared);
      write(received, declared);
    };
  };
  dayFetcher days = newDayFetcher(
      *ctx.http, config.baseURL, anchors,
      [&](std::size_t at) {
        const bool needed =
            !problems.empty() || st.Seen.indexOf(anchors[at].Day) == st.Seen.size();
        // A day the listing repeats is fetched ahead once; the walk asks for
        // a repeat itself only when it must check it again.
        return needed && planned.insert(anchors[at].Day).second;
      },
      watchFor);
  for (std::size_t at = from; at < anchors.size(); ++at) {
    const listedChain& a = anchors[at];
    if (problems.empty()) {
      if (std::size_t i = st.Seen.indexOf(a.Day, next); i != st.Seen.size()) {
        next = i + 1;
        skippedAt = at;
        continue;
      }
    }
    settle();
    const std::string day(a.Day), url = dayURL(config.baseURL, day);
    responseInfo info;
    std::string body;
    dayOutcome fetched = takeDay(days, at);
    std::shared_ptr<dayScan> scan;
    if (auto it = scans.find(at); it != scans.end()) scan = std::move(it->second);
    scans.erase(scans.begin(), scans.upper_bound(at));
    std::shared_ptr<archiveSpool> spool;
    if (auto it = spools.find(at); it != spools.end()) spool = std::move(it->second);
    spools.erase(spools.begin(), spools.upper_bound(at));
    // The GET has ended: its scan is complete once its thread is joined.
    auto check = checkFetchedDay(std::move(fetched), url, a, w,
                                 scan ? &finishDayScan(*scan) : nullptr, info, body);
    scan.reset();
    if (!check) {
      if (problems.empty() && !findingsStand) return withPrefix(kFetchFailed, check.error());
      problems.push_back(
          {problemKind::dayFetchFailed, day, check.error().Text, check.error().Detail, {}});
      return std::nullopt;
    }
    const std::string before = w.running;
    const bool cleanSoFar = problems.empty();
    if (!check->Holds) {
      problems.push_back({problemKind::chainMismatch, day, {}});
    } else if (witnessDay(ctx, st, a, *check, next, problems, w) && ctx.archive != nullptr) {
      // Kept before the state that names the day is saved.
      archiveDay(*ctx.archive, ctx.out, {day, check->Chain, before, check->Digest, body.size()},
                 body, spool.get());
    }
    spool.reset();
    showProgress(ctx.out, w.progress, at + 1);
    // A long walk keeps its work: a stop, a crash or a power cut loses little.
    if (++w.unsaved >= kSaveEveryDays || monotonicMillis() - w.savedAt >= kSaveEveryMillis) {
      keepState(ctx, config, st);
      w.unsaved = 0;
      w.savedAt = monotonicMillis();
    }
    // A stop ends the walk; the cycle saves what it witnessed and ends.
    if (stopRequested()) return fetchFailure{std::string(kStopped), {}};
    keepDayIfNamed(ctx.recorder, problems, st, day, before, info, body);
    if (!check->Holds || problems.size() > kProblemLimit) return std::nullopt;
    // From the first problem on, every later day is fetched.
    if (cleanSoFar && !problems.empty()) replanFrom(days, at + 1);
  }
  settle();
  return std::nullopt;
}

cycleResult runRound(cycleContext& ctx, const settings& config, state& st) {
  // The whole anchor listing comes before any day; a listing that fails ends
  // the cycle with nothing fetched, saved or posted.
  auto listed = listAnchors(*ctx.http, config.baseURL, st.Seen, ctx.recorder);
  if (!listed) {
    fetchFailure f = withPrefix(kConnectFailed, std::move(listed.error()));
    return {false, std::move(f.Text), std::move(f.Detail), verdictKind::listingFailure, {}, {}};
  }

  // Every remembered day must still be listed, with the chain value it had
  // when it was witnessed; each one that vanished or changed is a problem.
  // A day listed twice must be listed with one chain value.
  listingCheck checked = checkListing(std::move(listed->match), st.Seen, listed->anchors);
  const listedChains& sorted = listedByDay(checked, listed->anchors);
  std::vector<problem> problems = std::move(checked.problems);
  noteProblems(ctx.recorder, problems, st);

  walkState w;
  bool findingsStand = !standingProblems(ctx.findings, st.Seen, sorted).empty();
  std::optional<fetchFailure> failure =
      walkChain(ctx, config, st, listed->anchors, checked.lead, findingsStand, problems, w);
  endProgress(ctx.out, w.progress);
  // Row findings of remembered days that the walk did not check again are
  // reported as they were made.
  for (problem& p : standingProblems(ctx.findings, st.Seen, sorted))
    if (std::find(problems.begin(), problems.end(), p) == problems.end())
      problems.push_back(std::move(p));
  // The listing is done with; its memory can serve the save.
  *listed = listing{};
  // A day that could not be fetched with nothing wrong before it ends the
  // cycle after saving what was witnessed before it, without a heartbeat.
  keepState(ctx, config, st);
  if (failure)
    return {false, std::move(failure->Text), std::move(failure->Detail),
            verdictKind::dayFetchFailure, {}, {}};

  // A rewritten day that was witnessed is held against its archived record.
  rewrittenDays rewrites;
  if (ctx.archive != nullptr && !problems.empty())
    rewrites = compareRewrites(*ctx.http, config.baseURL, ctx.archive->Dir, problems, st,
                               ctx.recorder);
  std::vector<std::string> changeLines = alarmChangeLines(rewrites);

  // Whatever the walk found, the heartbeat is posted; a clean cycle then shows
  // the last fetched day's totals and the online count.
  if (ctx.recorder != nullptr) {
    ctx.recorder->Problems = problems;
    ctx.recorder->Rewrites = std::move(rewrites);
  }
  std::string message = cycleMessage(problems);
  postHeartbeat(ctx, config, st, w, message, problems.empty());
  if (!problems.empty()) {
    return {false, std::move(message), {}, verdictKind::ledgerProblems, std::move(problems),
            std::move(changeLines)};
  }
  if (w.totals) sayTotals(ctx.out, w.totalsDay, *w.totals);
  sayOnline(ctx, config.baseURL);
  ctx.cleanDay = w.posDay;
  ctx.cleanChain = w.posChain;
  return {true, successMessage(w.verified, st.Seen.size()), {}, verdictKind::clean, {}, {}};
}

}  // namespace

cycleResult runCycle(cycleContext& ctx, const settings& config, state& st) {
  // The round's lines reach the log together; all of them before its verdict.
  logBatch batch;
  ctx.out.batch = &batch;
  cycleResult r = runRound(ctx, config, st);
  flushLog(ctx.out);
  ctx.out.batch = nullptr;
  return r;
}

}  // namespace witness
