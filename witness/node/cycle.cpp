#include "witness/node/cycle.h"

#include <array>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "witness/core/cycle_logic.h"
#include "witness/core/digest.h"
#include "witness/core/format.h"
#include "witness/core/heartbeat.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/records.h"
#include "witness/core/row_rules.h"
#include "witness/node/config.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/node_files.h"
#include "witness/platform/clock.h"

namespace witness {
namespace {

// Saves st; the first failure of the run is shown, since every witnessed day
// then lives only as long as the process.
void keepState(cycleContext& ctx, const settings& config, state& st) {
  std::string err = saveState(st, config.statePath);
  if (err.empty() || ctx.saveFailureShown) return;
  ctx.saveFailureShown = true;
  say(ctx.out, kDim, "  状态文件保存失败(%s),已见证的天数只在内存中,重启后将丢失", {err});
}

// Lists every anchor, page by page. Fails with the text behind "连接失败: ".
// `expected` is how many anchors the listing probably holds (the days
// remembered), so the list is not copied again and again as it grows.
std::expected<listing, std::string> listAnchors(httpClient& http, const std::string& baseURL,
                                                std::size_t expected, evidenceRecorder* rec) {
  listing all;
  all.anchors.reserve(expected + kAnchorsPerPage);
  std::unordered_set<std::string> requested;
  std::string cursor;
  for (;;) {
    requested.insert(cursor);
    responseInfo info;
    auto doc = getJSON(http, baseURL + "/ledger/anchors?after=" + urlText(cursor), kListingBodyLimit,
                       &info);
    if (!doc) return std::unexpected(doc.error());
    keepListingPage(rec, info, doc->source);
    auto page = bindAnchorViews(*doc);
    if (!page) return std::unexpected(page.error());
    std::size_t n = page->size();
    // A listing that keeps going with ever new days would fill memory.
    if (listingTooLong(all.anchors.size() + n)) return std::unexpected(listingTooLongText());
    if (n > 0) cursor.assign(page->back().Day);
    appendPage(all, *page);
    if (n < kAnchorsPerPage) return all;
    // A full page whose last day was already asked for would repeat forever.
    if (requested.contains(cursor)) return std::unexpected(listingStuckText(cursor));
  }
}

// The walk's findings that outlive a single day.
struct walkState {
  std::string running{kInitialChainValue};
  std::string posDay, posChain;
  std::size_t verified = 0;
  std::optional<std::array<double, 3>> totals;  // the last fetched day's, if it holds any
  std::string totalsDay;                          // the day they are from
};

void sayVerified(const outputSink& out, const std::string& day, jsonValue payload) {
  say(out, kDim, "  核验 %s ✓ 哈希一致(商家 %d 行 · 骑手 %d 行 · 团购 %d 行)",
      {day, static_cast<long long>(rowCount(payload, "merchant_rows")),
       static_cast<long long>(rowCount(payload, "rider_rows")),
       static_cast<long long>(rowCount(payload, "voucher_rows"))});
}

void sayTotals(const outputSink& out, const std::string& day, const std::array<double, 3>& t) {
  auto [m, r, c] = t;
  if (!((m + r) + c > 0)) return;
  std::string ms = "¥" + formatFixed0(m / 100), rs = "¥" + formatFixed0(r / 100),
              cs = "¥" + formatFixed0(c / 100);
  say(out, kGreen, "  %s 分账核对:商家净得 %s · 骑手所得 %s · 平台佣金 %s——全部吻合",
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

// The first JSON value of a GET's body, or why there is none (see getJSON);
// info, when given, learns where a response came from.
std::expected<jsonDoc, std::string> jsonOf(std::expected<httpResponse, std::string> resp,
                                           std::string_view url, responseInfo* info) {
  if (!resp) return std::unexpected(resp.error());
  if (info != nullptr) *info = {std::string(url), resp->status, resp->date, unixNow()};
  if (resp->status == 404) return std::unexpected(std::string(kNotFoundText));
  if (resp->status >= 400) return std::unexpected("HTTP " + std::to_string(resp->status));
  return readJSON(std::move(resp->body), readMode::firstValue);
}

// The day record a fetch of url brought; fails with the text behind
// "拉取账本失败: ". What an evidence folder needs of it lands in info and, when
// binding would not keep the body's bytes as the payload's source, spare.
std::expected<dayRecord, std::string> readDay(cycleContext& ctx,
                                              std::expected<httpResponse, std::string> resp,
                                              std::string_view url, responseInfo& info,
                                              std::string& spare) {
  auto doc = jsonOf(std::move(resp), url, &info);
  if (!doc) return std::unexpected(doc.error());
  spare = spareDayBody(ctx.recorder, *doc);
  return bindDayRecord(std::move(*doc));
}

}  // namespace

std::expected<jsonDoc, std::string> getJSON(httpClient& http, std::string_view url,
                                            std::size_t maxBody, responseInfo* info) {
  return jsonOf(httpGet(http, url, maxBody), url, info);
}

std::string postJSON(httpClient& http, std::string_view url, std::string_view body) {
  return httpPost(http, url, "application/json", body);
}

cycleResult runCycle(cycleContext& ctx, const settings& config, state& st) {
  const std::string& baseURL = config.baseURL;
  // The whole anchor listing comes before any day; a listing that fails ends
  // the cycle with nothing fetched, saved or posted.
  auto listed = listAnchors(*ctx.http, baseURL, st.Seen.size(), ctx.recorder);
  if (!listed) return {false, std::string(kConnectFailed) + listed.error()};
  const std::vector<listedChain>& anchors = listed->anchors;

  // Every remembered day must still be listed, with the chain value it had
  // when it was witnessed; each one that vanished or changed is a problem.
  std::vector<std::string> problems = compareSeen(st, sortedListedChains(anchors));
  // A day listed twice must be listed with one chain value.
  for (std::string& p : conflictingDays(anchors)) problems.push_back(std::move(p));
  noteProblems(ctx.recorder, problems, st);

  // The walk. A listing comes in ascending day order, the order of Seen, so
  // the day after the last remembered one is tried before a search.
  walkState w;
  std::size_t next = 0;
  // The days are fetched ahead of the walk: while nothing is wrong, those not
  // remembered; once something is, every one.
  dayFetcher days = newDayFetcher(*ctx.http, baseURL, anchors, [&](std::size_t at) {
    return !problems.empty() || st.Seen.indexOf(anchors[at].Day) == st.Seen.size();
  });
  for (std::size_t at = 0; at < anchors.size(); ++at) {
    const listedChain& a = anchors[at];
    // A remembered day is taken over, unfetched, while no problem has been
    // found: its remembered chain value carries the walk on.
    if (problems.empty()) {
      if (std::size_t i = st.Seen.indexOf(a.Day, next); i != st.Seen.size()) {
        next = i + 1;
        w.running = st.Seen.chainAt(i);
        w.posDay = a.Day;
        w.posChain = w.running;
        continue;
      }
    }
    const std::string day(a.Day);
    // Any other day is fetched. A day that cannot be fetched or read ends the
    // cycle when nothing is wrong so far, after saving what was witnessed
    // before it, without a heartbeat. Once a problem has been found it ends
    // only the walk, as the last problem: an outage never hides a finding.
    responseInfo info;
    std::string spare;
    auto rec = readDay(ctx, takeDay(days, at), dayURL(baseURL, day), info, spare);
    if (!rec) {
      std::string failure = std::string(kFetchFailed) + rec.error();
      if (problems.empty()) {
        keepState(ctx, config, st);
        return {false, std::move(failure)};
      }
      problems.push_back(std::move(failure));
      break;
    }

    // The payload's digest must be the one the day states, and chaining it
    // must give the listed value; the first day that fails ends the walk.
    jsonValue payload = rootOf(rec->Payload);
    std::string digest = payloadDigest(payload);
    const std::size_t firstOfDay = problems.size();
    const std::string before = w.running;
    std::string& body = spare.empty() ? rec->Payload.source : spare;
    w.running = chainValue(w.running, digest);
    if (digest != rec->PayloadHash || w.running != a.Chain) {
      problems.push_back(day + std::string(kChainMismatch));
      keepDayIfNamed(ctx.recorder, problems, firstOfDay, st, day, before, info, body);
      break;
    }

    // Every row must keep the accounting rules; a day that breaks them is
    // still witnessed, its problems reported.
    std::vector<std::string> rowProblems = verifyRows(payload);
    if (problems.empty() && !rowProblems.empty()) replanFrom(days, at + 1);
    for (const std::string& t : rowProblems) problems.push_back(day + ": " + t);
    if (rowProblems.empty()) sayVerified(ctx.out, day, payload);
    jsonValue totals = payload.find("totals");
    if (totals.valid() && totals.isObject()) {
      w.totals = std::array<double, 3>{amountOf(totals, "merchant_net"),
                                       amountOf(totals, "rider_amount"),
                                       amountOf(totals, "platform_commission")};
      w.totalsDay = day;
    } else {
      w.totals.reset();
    }
    keepDayIfNamed(ctx.recorder, problems, firstOfDay, st, day, before, info, body);

    // The day is witnessed and the walk's position moves to it. A new day is
    // remembered with its chain value; a remembered day keeps the value it
    // was first witnessed with, never a different one, so a rewritten day
    // stays reported for as long as the listing shows the rewrite.
    if (st.Seen.indexOf(a.Day, next) == st.Seen.size()) st.Seen.set(day, w.running);
    w.posDay = a.Day;
    w.posChain = w.running;
    ++w.verified;

    // Past kProblemLimit problems the walk stops.
    if (problems.size() > kProblemLimit) break;
  }

  // The listing is done with; its memory can serve the save. Fetches still
  // in flight are abandoned.
  days = dayFetcher{};
  *listed = listing{};

  // Whatever the walk found, the state is saved and the heartbeat posted; a
  // clean cycle then shows the last fetched day's totals and the online count.
  keepState(ctx, config, st);
  if (ctx.recorder != nullptr) ctx.recorder->Problems = problems;
  std::string message = cycleMessage(problems);
  postHeartbeat(ctx, config, st, w, message, problems.empty());
  if (!problems.empty()) return {false, message};
  if (w.totals) sayTotals(ctx.out, w.totalsDay, *w.totals);
  sayOnline(ctx, baseURL);
  return {true, successMessage(w.verified, st.Seen.size())};
}

}  // namespace witness
