#include "witness/node/cycle.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/records.h"
#include "witness/core/state/verified_values.h"
#include "witness/node/anchor_listing.h"
#include "witness/node/archive_owed.h"
#include "witness/node/chain_walk.h"
#include "witness/node/config.h"
#include "witness/node/fetch_failure.h"
#include "witness/node/node_files.h"
#include "witness/node/rewritten_days.h"
#include "witness/node/walk_progress.h"
#include "witness/platform/clock.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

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

}  // namespace

void keepState(cycleContext& ctx, const settings& config, state& st) {
  // The archive and the findings first: a day saved as witnessed never loses
  // its archived record or its finding.
  if (ctx.archive != nullptr) flushArchive(*ctx.archive, ctx.out);
  saveStateFiles(ctx, config, st);
}

void keepWalkState(cycleContext& ctx, const settings& config, state& st) {
  if (ctx.archive != nullptr) flushArchiveRecords(*ctx.archive, ctx.out);
  saveStateFiles(ctx, config, st);
}

namespace {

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
