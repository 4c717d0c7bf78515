#include "witness/node/cycle.h"

#include <array>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "witness/core/cycle_logic.h"
#include "witness/core/digest.h"
#include "witness/core/format.h"
#include "witness/core/json_reader.h"
#include "witness/core/json_writer.h"
#include "witness/core/records.h"
#include "witness/core/row_rules.h"
#include "witness/node/config.h"
#include "witness/node/node_files.h"
#include "witness/platform/clock.h"
#include "witness/platform/environment.h"

namespace witness {
namespace {

void saveState(const cycleContext& ctx, const state& st) {
  save(st, ctx.stateFile.empty() ? statePath() : ctx.stateFile);
}

// Lists every anchor, page by page. Fails with the text behind "连接失败: ".
// `expected` is how many anchors the listing probably holds (the days
// remembered), so the list is not copied again and again as it grows.
std::expected<listing, std::string> listAnchors(httpClient& http, const std::string& baseURL,
                                                std::size_t expected, evidenceRecorder* rec) {
  listing all;
  all.anchors.reserve(expected + kPageSize);
  std::unordered_set<std::string> requested;
  std::string cursor;
  for (;;) {
    requested.insert(cursor);
    responseInfo info;
    auto doc = getJSON(http, baseURL + "/ledger/anchors?after=" + cursor, &info);
    if (!doc) return std::unexpected(doc.error());
    keepListingPage(rec, info, doc->source);
    auto page = bindAnchors(*doc);
    if (!page) return std::unexpected(page.error());
    std::size_t n = page->size();
    if (n > 0) cursor = page->back().Day;
    appendPage(all, *page);
    if (n < kPageSize) return all;
    // A full page whose last day was already asked for would repeat forever.
    if (requested.contains(cursor)) return std::unexpected(listingStuckText(cursor));
  }
}

// The walk's findings that outlive a single day.
struct walkState {
  std::string running{kInitialChainValue};
  std::string posDay, posChain;
  std::size_t verified = 0;
  std::optional<std::array<double, 3>> totals;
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
  auto doc = getJSON(*ctx.http, baseURL + "/nodes/summary");
  if (!doc) return;
  auto summary = bindSummary(*doc);
  if (!summary || summary->Online <= 0) return;
  say(ctx.out, kDim, "  全网在线见证节点:%d 个(含你)", {static_cast<long long>(summary->Online)});
}

void postHeartbeat(cycleContext& ctx, const std::string& baseURL, const state& st,
                   const walkState& w, const std::string& message, bool ok) {
  heartbeat h;
  h.ChainHash = w.posChain;
  h.Message = message;
  h.Name = getEnv("WITNESS_NAME").value_or("");
  h.NodeID = st.NodeID;
  h.Ok = ok;
  h.Tz = tzText(getEnv("WITNESS_TZ"), localAt(unixNow()).utcOffsetSeconds);
  h.VerifiedDay = w.posDay;
  (void)postJSON(*ctx.http, baseURL + "/nodes/heartbeat", encodeHeartbeat(h));
}

}  // namespace

std::expected<jsonDoc, std::string> getJSON(httpClient& http, std::string_view url,
                                            responseInfo* info) {
  auto resp = httpGet(http, url);
  if (!resp) return std::unexpected(resp.error());
  if (info != nullptr) *info = {std::string(url), resp->status, resp->date, unixNow()};
  if (resp->status == 404) return std::unexpected(std::string(kNotFoundText));
  if (resp->status >= 400) return std::unexpected("HTTP " + std::to_string(resp->status));
  return readJSON(std::move(resp->body), readMode::firstValue);
}

std::string postJSON(httpClient& http, std::string_view url, std::string_view body) {
  return httpPost(http, url, "application/json", body);
}

cycleResult runCycle(cycleContext& ctx, const std::string& baseURL, state& st) {
  // L: the whole listing comes first.
  auto listed = listAnchors(*ctx.http, baseURL, st.Seen.size(), ctx.recorder);
  if (!listed) return {false, std::string(kConnectFailed) + listed.error()};
  const std::vector<listedChain>& anchors = listed->anchors;

  // M and S: remembered days that vanished or changed.
  std::vector<std::string> problems = compareSeen(st, listedChainMap(anchors));
  noteProblems(ctx.recorder, problems, st);

  // The walk. A listing comes in ascending day order, the order of Seen, so
  // the day after the last remembered one is tried before a search.
  walkState w;
  std::size_t next = 0;
  for (const listedChain& a : anchors) {
    // W1: a remembered day is taken over while nothing is wrong.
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
    // W2: fetch.
    responseInfo info;
    auto doc = getJSON(*ctx.http, baseURL + "/ledger/days/" + day, &info);
    if (!doc) return {false, std::string(kFetchFailed) + doc.error()};
    std::string spare = spareDayBody(ctx.recorder, *doc);
    auto rec = bindDayRecord(std::move(*doc));
    if (!rec) return {false, std::string(kFetchFailed) + rec.error()};

    // W3: digests and chain.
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

    // The day's rows.
    std::vector<std::string> rowProblems = verifyRows(payload);
    for (const std::string& t : rowProblems) problems.push_back(day + ": " + t);
    if (rowProblems.empty()) sayVerified(ctx.out, day, payload);
    jsonValue totals = payload.find("totals");
    if (totals.valid() && totals.isObject()) {
      w.totals = std::array<double, 3>{amountOf(totals, "merchant_net"),
                                       amountOf(totals, "rider_amount"),
                                       amountOf(totals, "platform_commission")};
    } else {
      w.totals.reset();
    }
    keepDayIfNamed(ctx.recorder, problems, firstOfDay, st, day, before, info, body);

    // W4: record.
    st.Seen.set(day, w.running);
    w.posDay = a.Day;
    w.posChain = w.running;
    ++w.verified;

    // W5: limit.
    if (problems.size() > kProblemLimit) break;
  }

  // The listing is done with; its memory can serve the save.
  *listed = listing{};

  // C1 to C4.
  saveState(ctx, st);
  if (ctx.recorder != nullptr) ctx.recorder->Problems = problems;
  std::string message = cycleMessage(problems);
  postHeartbeat(ctx, baseURL, st, w, message, problems.empty());
  if (!problems.empty()) return {false, message};
  if (w.totals) sayTotals(ctx.out, w.posDay, *w.totals);
  sayOnline(ctx, baseURL);
  return {true, successMessage(w.verified, st.Seen.size())};
}

}  // namespace witness
