#include "witness/node/cycle.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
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
#include "witness/core/repeated_days.h"
#include "witness/core/request_fault.h"
#include "witness/core/text_order.h"
#include "witness/core/verified_values.h"
#include "witness/core/withheld_day.h"
#include "witness/node/archive_owed.h"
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

// Why a response of this status is not read (reason, naming url), with the
// request and status as the detail; nothing below 400.
std::optional<fetchFailure> statusFault(int status, std::string_view url,
                                        decltype(statusReason)* reason = statusReason) {
  if (status < 400) return std::nullopt;
  // The texts go to the heartbeat and the evidence too: no password in them.
  const std::string shown = maskUrlPasswords(url);
  return fetchFailure{reason(status, shown),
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

// The findings, then the state, saved; the first failure of the run said.
void saveStateFiles(cycleContext& ctx, const settings& config, state& st) {
  std::string err = saveFindings(ctx.findings, config.findingsPath);
  if (err.empty()) err = saveState(st, config.statePath);
  if (err.empty() || ctx.saveFailureShown) return;
  ctx.saveFailureShown = true;
  say(ctx.out, kDim, "  状态文件保存失败(%s),已见证的天数只在内存中,重启后将丢失", {err});
}

// keepState in the middle of a walk: the archive's catalogue waits for the
// walk's end unless a record was owed.
void keepWalkState(cycleContext& ctx, const settings& config, state& st) {
  if (ctx.archive != nullptr) flushArchiveRecords(*ctx.archive, ctx.out);
  saveStateFiles(ctx, config, st);
}

}  // namespace

void keepState(cycleContext& ctx, const settings& config, state& st) {
  // The archive and the findings first: a day saved as witnessed never loses
  // its archived record or its finding.
  if (ctx.archive != nullptr) flushArchive(*ctx.archive, ctx.out);
  saveStateFiles(ctx, config, st);
}

namespace {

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

// Lists every anchor into all, page by page, each page held against the
// remembered days while its bytes are at hand. The pages are fetched beside
// the days the walk will want, which days fetches as soon as a page shows
// them (fetchAhead); nothing else of the walk happens before the listing is
// whole. Fails with the text behind "连接失败: ".
std::optional<fetchFailure> listAnchors(listing& all, dayFetcher& days, const std::string& baseURL,
                                        const seenDays& seen, evidenceRecorder* rec) {
  // The listing probably names the days remembered: the list is not copied
  // again and again as it grows.
  all.anchors.reserve(seen.size() + kAnchorsPerPage);
  std::unordered_set<std::string> requested;
  std::string cursor;
  for (;;) {
    requested.insert(cursor);
    const std::string url = baseURL + "/ledger/anchors?after=" + urlText(cursor);
    auto resp = fetchPage(days, url, kListingBodyLimit);
    if (!resp) return failureOf(resp.error(), url);
    const responseInfo info{url, resp->status, resp->date, unixNow()};
    if (auto fault = statusFault(resp->status, url)) return *fault;
    auto n = takePage(all, std::move(resp->body), info, rec);
    if (!n) return fetchFailure{n.error(), {}};
    matchAnchors(all.match, seen, all.anchors);
    fetchAhead(days, all.anchors.size());
    if (*n > 0) cursor.assign(all.anchors.back().Day);
    if (*n < kAnchorsPerPage) return std::nullopt;
    // A full page whose last day was already asked for would repeat forever.
    if (requested.contains(cursor)) return fetchFailure{listingStuckText(cursor), {}};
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

// Why a day fetched for the walk could not be checked: the reason and the
// library's words, what kind of fault it is, and what a refusal said of
// itself (its headers, its body's first bytes).
struct dayFailure {
  fetchFailure failure;
  dayFault fault = dayFault::refused;
  std::string headers, firstBytes;
};

// A failure's reason that names the day's URL: as it is when it does (a
// status's reason, the library's words), else with the URL after it.
std::string namingURL(const std::string& reason, std::string_view url) {
  const std::string shown = maskUrlPasswords(url);
  if (reason.find(shown) != std::string::npos) return reason;
  return reason + ": " + shown;
}

// The check of the day fetched for anchor a, from the walk's running chain
// value; fails with the text behind "拉取账本失败: " and what kind of fault
// it is. The response's origin lands in info and its bytes in body.
std::expected<dayCheck, dayFailure> checkFetchedDay(dayOutcome fetched, std::string_view url,
                                                    const listedChain& a, const walkState& w,
                                                    canonicalScan* scan, responseInfo& info,
                                                    std::string& body) {
  info = {std::string(url), 0, {}, unixNow()};
  if (!fetched) {
    // A body past its limit is no record; memory this machine lacks is its own.
    const requestFault f = fetched.error().Fault;
    return std::unexpected(dayFailure{failureOf(fetched.error(), url),
                                      f == requestFault::tooLarge      ? dayFault::unusable
                                      : f == requestFault::outOfMemory ? dayFault::local
                                                                       : dayFault::refused,
                                      {},
                                      {}});
  }
  info.Status = fetched->status;
  info.Date = fetched->date;
  if (auto fault = statusFault(fetched->status, url, dayStatusReason)) {
    return std::unexpected(dayFailure{std::move(*fault), dayFault::refused,
                                      std::move(fetched->headers), std::move(fetched->body)});
  }
  body = std::move(fetched->body);
  // The bytes were scanned as they arrived; a record in any other form is read.
  // What a body that is no day record began with, kept before the reading
  // consumes it.
  std::string head = body.substr(0, kRefusalBodyBytes);
  // A large one is read on the threads its scan had.
  auto c = checkDayText(body, w.running, a.Chain, scan,
                        body.size() >= kScanBehindBytes ? threadedRunner(laidOutThreads())
                                                        : runInTurn);
  if (c) return std::move(*c);
  const std::string shown = maskUrlPasswords(url);
  return std::unexpected(dayFailure{{c.error() + ": " + shown, "GET " + shown + ": " + c.error()},
                                    dayFault::unusable,
                                    {},
                                    std::move(head)});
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

// True when the day listed as a was verified before with its listed value:
// witnessed (unless the rows of every day are checked again), or verified
// for a rewritten day.
bool verifiedBefore(const cycleContext& ctx, const state& st, const listedChain& a,
                    std::size_t hint) {
  if (std::size_t i = st.Seen.indexOf(a.Day, hint); i != st.Seen.size() && !ctx.findings.RecheckRows)
    if (sameText(st.Seen.chainAt(i), a.Chain)) return true;
  return verifiedAs(ctx.verified, a.Day, a.Chain) != nullptr;
}

// What the walk fetches, made before the listing so that the days its first
// pages show are fetched while the later pages arrive.
struct walkFetch {
  // The position each day was requested for this round: a day the listing
  // repeats is requested once, and its later entries are checked from the
  // earlier one's check.
  std::unordered_map<std::string_view, std::size_t> requestedAt;
  // Each day's bytes are checked as they arrive, by a scan of their own (a
  // large day's on a thread that follows the receiving). A scan lives while
  // its GET or the walk still needs it, and its thread ends with it.
  std::map<std::size_t, std::shared_ptr<dayScan>> scans;
  // A large day new to the state is written into the archive as it arrives,
  // by a thread of its own (archive_spool.h).
  std::map<std::size_t, std::shared_ptr<archiveSpool>> spools;
  std::optional<dayFetcher> days;
};

// Makes f's fetcher of the days listed in anchors (empty yet): every day not
// verified before, each once.
void startWalkFetch(walkFetch& f, cycleContext& ctx, const settings& config, const state& st,
                    const std::vector<listedChain>& anchors) {
  auto watchFor = [&f, &ctx, &st, &anchors](std::size_t at) -> bodyWatch {
    auto scan = std::make_shared<dayScan>();
    f.scans[at] = scan;
    bodyWatch watch = watchDay(std::move(scan));
    std::shared_ptr<archiveSpool> spool;
    if (ctx.archive != nullptr && st.Seen.indexOf(anchors[at].Day) == st.Seen.size() &&
        !archiveHolds(*ctx.archive, anchors[at].Day, anchors[at].Chain))
      spool = newArchiveSpool(*ctx.archive);
    if (!spool) return watch;
    f.spools[at] = spool;
    return [watch = std::move(watch), write = watchSpool(std::move(spool))](
               std::string_view received, std::size_t declared) {
      watch(received, declared);
      write(received, declared);
    };
  };
  f.days.emplace(newDayFetcher(
      *ctx.http, config.baseURL, anchors,
      // A listing that shows the remembered days in order has each one at
      // its index in the state: tried first.
      [&f, &ctx, &st, &anchors](std::size_t at) {
        return !verifiedBefore(ctx, st, anchors[at], at) &&
               f.requestedAt.try_emplace(anchors[at].Day, at).second;
      },
      watchFor));
}

// Ends what the walk fetched: the GETs still in flight are abandoned, then
// their scans and spools go.
void endWalkFetch(walkFetch& f) {
  f.days.reset();
  f.spools.clear();
  f.scans.clear();
}

// Walks the listing along the chain. A day listed with a value this node
// verified (witnessed, or verified since for a rewritten day) is taken over,
// unfetched: its value carries the walk on. Any other day is fetched (ahead
// of the walk, each day once a round however often the listing names it) and
// checked; the first that does not hold, and more than kProblemLimit
// problems, end the walk. A day that cannot be fetched or read ends the cycle
// when nothing is wrong so far, no finding standing either (the failure is
// returned); otherwise it ends only the walk, as the last problem: an outage
// never hides a finding.
std::optional<fetchFailure> walkChain(cycleContext& ctx, const settings& config, state& st,
                                      const std::vector<listedChain>& anchors,
                                      const listingCheck& checked, bool findingsStand,
                                      std::vector<problem>& problems, walkState& w,
                                      walkFetch& fetch) {
  // A listing comes in ascending day order, the order of Seen, so the day
  // after the last remembered one is tried before a search.
  std::size_t next = 0;
  // The last run of remembered days taken over is settled into w only when
  // the walk needs it, not copied day by day.
  std::optional<std::size_t> skippedAt;  // listing position of the last day taken over
  // Findings lost with their file: every remembered day is fetched, its rows
  // checked again.
  const bool recheck = ctx.findings.RecheckRows;
  // The listing's leading remembered days, found as it arrived, are taken over at once.
  std::size_t from = 0;
  if (problems.empty() && !recheck && checked.lead.anchors > 0) {
    from = checked.lead.anchors;
    next = checked.lead.seenNext;
    skippedAt = from - 1;
  }
  w.progress = startProgress(ctx.out, anchors.size() - from, anchors.size());
  // A day is taken over only with its listed value, the one verified.
  auto settle = [&] {
    if (!skippedAt) return;
    w.running.assign(anchors[*skippedAt].Chain);
    w.posChain = w.running;
    w.posDay.assign(anchors[*skippedAt].Day);
    skippedAt.reset();
  };
  const std::unordered_set<std::string_view> repeated = repeatedDays(anchors, checked.ascending);
  std::unordered_map<std::string_view, dayCheck> repeatedChecks;
  auto& requestedAt = fetch.requestedAt;
  auto& scans = fetch.scans;
  auto& spools = fetch.spools;
  dayFetcher& days = *fetch.days;
  for (std::size_t at = from; at < anchors.size(); ++at) {
    const listedChain& a = anchors[at];
    if (std::size_t i = st.Seen.indexOf(a.Day, next); i != st.Seen.size()) {
      next = i + 1;
      if (!recheck && sameText(st.Seen.chainAt(i), a.Chain)) {
        skippedAt = at;
        continue;
      }
    }
    if (const verifiedValue* v = verifiedAs(ctx.verified, a.Day, a.Chain)) {
      // A rewritten day verified in an earlier round: taken over with what
      // its rows showed then.
      skippedAt.reset();
      w.running.assign(a.Chain);
      w.posDay.assign(a.Day);
      w.posChain = w.running;
      for (const rowProblem& row : v->RowProblems) problems.push_back(rowProblemOn(std::string(a.Day), row));
      if (problems.size() > kProblemLimit) return std::nullopt;
      continue;
    }
    settle();
    const std::string day(a.Day), url = dayURL(config.baseURL, day);
    responseInfo info;
    std::string body;
    std::expected<dayCheck, dayFailure> check;
    std::shared_ptr<archiveSpool> spool;
    auto requested = requestedAt.try_emplace(a.Day, at).first;
    if (requested->second != at && repeatedChecks.contains(a.Day)) {
      // Checked at its earlier entry this round: not requested again.
      check = repeatCheck(repeatedChecks.at(a.Day), a, w.running);
    } else {
      dayOutcome fetched = takeDay(days, at);
      std::shared_ptr<dayScan> scan;
      if (auto it = scans.find(at); it != scans.end()) scan = std::move(it->second);
      scans.erase(scans.begin(), scans.upper_bound(at));
      if (auto it = spools.find(at); it != spools.end()) spool = std::move(it->second);
      spools.erase(spools.begin(), spools.upper_bound(at));
      // The GET has ended: its scan is complete once its thread is joined.
      check = checkFetchedDay(std::move(fetched), url, a, w,
                              scan ? &finishDayScan(*scan) : nullptr, info, body);
      scan.reset();
      if (check && repeated.contains(a.Day)) repeatedChecks.insert_or_assign(a.Day, *check);
    }
    if (!check) {
      // A day the listing names and the platform does not give: counted, and
      // a finding at once or after kWithheldRounds rounds. Either way the
      // text names the day and the URL.
      const dayFailure& f = check.error();
      const std::string why = namingURL(f.failure.Text, url);
      const std::string cause = f.failure.Detail.empty() ? why : f.failure.Detail;
      const withheldVerdict v = countWithheld(ctx.outage.Withheld, a.Day, f.fault);
      if (v.Finding) {
        problems.push_back({problemKind::withheld, day, withheldDetail(v, f.fault, why), cause});
        keepRefusal(ctx.recorder, problems, st, day, info, f.headers, f.firstBytes, cause);
        return std::nullopt;
      }
      const std::string text = day + ": " + why;
      if (problems.empty() && !findingsStand)
        return fetchFailure{std::string(kFetchFailed) + text, f.failure.Detail};
      problems.push_back({problemKind::dayFetchFailed, day, text, f.failure.Detail, {}});
      return std::nullopt;
    }
    dayGiven(ctx.outage.Withheld, a.Day);
    const std::string before = w.running;
    if (!check->Holds) {
      problems.push_back({problemKind::chainMismatch, day, {}});
    } else if (witnessDay(ctx, st, a, *check, next, problems, w) && ctx.archive != nullptr) {
      // Kept before the state that names the day is saved.
      archiveDay(*ctx.archive, ctx.out, {day, check->Chain, before, check->Digest, body.size()},
                 body, spool.get());
    } else if (auto remembered = st.Seen.find(a.Day); remembered && *remembered != check->Chain) {
      // A rewritten day (or one after it) that holds from the value before
      // it: not fetched again while the listing shows it so.
      recordVerified(ctx.verified, a.Day, check->Chain, check->RowProblems);
    }
    spool.reset();
    showProgress(ctx.out, w.progress, at + 1);
    // A long walk keeps its work: a stop, a crash or a power cut loses little.
    if (++w.unsaved >= kSaveEveryDays || monotonicMillis() - w.savedAt >= kSaveEveryMillis) {
      keepWalkState(ctx, config, st);
      w.unsaved = 0;
      w.savedAt = monotonicMillis();
    }
    // A stop ends the walk; the cycle saves what it witnessed and ends.
    if (stopRequested()) return fetchFailure{std::string(kStopped), {}};
    if (!body.empty() || requested->second == at)
      keepDayIfNamed(ctx.recorder, problems, st, day, before, info, body);
    if (!check->Holds || problems.size() > kProblemLimit) return std::nullopt;
  }
  settle();
  // Every day the walk wanted it had: nothing listed is withheld.
  listingWalked(ctx.outage.Withheld);
  // Every listed day's rows were checked again.
  if (recheck) {
    ctx.findings.RecheckRows = false;
    ctx.findings.changed = true;
  }
  return std::nullopt;
}

cycleResult runRound(cycleContext& ctx, const settings& config, state& st) {
  if (ctx.archive != nullptr) {
    // A failed write of an earlier round is tried again; no write may take
    // the room the state needs.
    resumeArchive(*ctx.archive);
    ctx.archive->Reserve = archiveReserve(st, ctx.findings);
  }
  // The whole anchor listing comes before the walk, while the days it shows
  // are fetched; a listing that fails ends the cycle with nothing walked,
  // saved or posted.
  listing all;
  walkFetch fetch;
  startWalkFetch(fetch, ctx, config, st, all.anchors);
  if (auto failed = listAnchors(all, *fetch.days, config.baseURL, st.Seen, ctx.recorder)) {
    fetchFailure f = withPrefix(kConnectFailed, std::move(*failed));
    return {false, std::move(f.Text), std::move(f.Detail), verdictKind::listingFailure, {}, {}};
  }

  // Every remembered day must still be listed, with the chain value it had
  // when it was witnessed; each one that vanished or changed is a problem.
  // A day listed twice must be listed with one chain value.
  listingCheck checked = checkListing(std::move(all.match), st.Seen, all.anchors);
  const listedChains& sorted = listedByDay(checked, all.anchors);
  std::vector<problem> problems = std::move(checked.problems);
  noteProblems(ctx.recorder, problems, st);

  walkState w;
  bool findingsStand = !standingProblems(ctx.findings, st.Seen, sorted).empty();
  const withheldCount withheldBefore = ctx.outage.Withheld;
  std::optional<fetchFailure> failure =
      walkChain(ctx, config, st, all.anchors, checked, findingsStand, problems, w, fetch);
  endWalkFetch(fetch);
  endProgress(ctx.out, w.progress);
  // The count of a day withheld carries across --once runs.
  if (ctx.outage.Withheld != withheldBefore && !config.outagePath.empty())
    (void)saveOutage(ctx.outage, config.outagePath);
  // What was verified of rewritten days counts while the listing shows it.
  keepListed(ctx.verified, sorted);
  // Days witnessed while their record could not be written get it now, if
  // there is room.
  if (ctx.archive != nullptr && !stopRequested())
    keepOwedRecords(*ctx.archive, ctx.out, *ctx.http, config.baseURL, sorted);
  // Row findings of remembered days that the walk did not check again are
  // reported as they were made.
  for (problem& p : standingProblems(ctx.findings, st.Seen, sorted))
    if (std::find(problems.begin(), problems.end(), p) == problems.end())
      problems.push_back(std::move(p));
  // The listing is done with; its memory can serve the save.
  all = listing{};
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
  return runRound(ctx, config, st);
}

}  // namespace witness
