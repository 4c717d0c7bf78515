#include "witness/node/chain_walk.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "witness/core/texts/format.h"
#include "witness/core/texts/redact.h"
#include "witness/core/ledger/repeated_days.h"
#include "witness/core/fast/text_order.h"
#include "witness/core/state/verified_values.h"
#include "witness/core/ledger/withheld_day.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/node/day_scan.h"
#include "witness/node/fetched_day_check.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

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

// Where the walk is among the remembered days, and what it has taken over.
struct walkCursor {
  // A listing comes in ascending day order, the order of Seen, so the day
  // after the last remembered one is tried before a search.
  std::size_t next = 0;
  // The last run of remembered days taken over is settled into w only when
  // the walk needs it, not copied day by day.
  std::optional<std::size_t> skippedAt;  // listing position of the last day taken over
  // Findings lost with their file: every remembered day is fetched, its rows
  // checked again.
  bool recheck = false;
  // The days the listing names more than once, and each one's check at its
  // first entry this round.
  std::unordered_set<std::string_view> repeated;
  std::unordered_map<std::string_view, dayCheck> repeatedChecks;
};

// A day is taken over only with its listed value, the one verified.
void settle(walkCursor& c, const std::vector<listedChain>& anchors, walkState& w) {
  if (!c.skippedAt) return;
  w.running.assign(anchors[*c.skippedAt].Chain);
  w.posChain = w.running;
  w.posDay.assign(anchors[*c.skippedAt].Day);
  c.skippedAt.reset();
}

// What the walk does with a listed day: fetch it, or take it over unfetched
// (and go on, or end at the problem limit).
enum class takeOver { no, taken, enough };

takeOver takeOverVerified(const cycleContext& ctx, const state& st, const listedChain& a,
                          std::size_t at, walkCursor& c, std::vector<problem>& problems,
                          walkState& w) {
  if (std::size_t i = st.Seen.indexOf(a.Day, c.next); i != st.Seen.size()) {
    c.next = i + 1;
    if (!c.recheck && sameText(st.Seen.chainAt(i), a.Chain)) {
      c.skippedAt = at;
      return takeOver::taken;
    }
  }
  const verifiedValue* v = verifiedAs(ctx.verified, a.Day, a.Chain);
  if (v == nullptr) return takeOver::no;
  // A rewritten day verified in an earlier round: taken over with what its
  // rows showed then.
  c.skippedAt.reset();
  w.running.assign(a.Chain);
  w.posDay.assign(a.Day);
  w.posChain = w.running;
  for (const rowProblem& row : v->RowProblems) problems.push_back(rowProblemOn(std::string(a.Day), row));
  return problems.size() > kProblemLimit ? takeOver::enough : takeOver::taken;
}

// The check of the day listed as a at `at`, from url: taken from the fetcher
// (the day in fetched, its origin in info), or, for a day the listing
// repeats that was checked at its earlier entry this round (firstEntry
// false), made from that check, the day not requested again.
std::expected<dayCheck, dayFailure> checkListedDay(walkFetch& fetch, walkCursor& c, std::size_t at,
                                                   const listedChain& a, bool firstEntry,
                                                   const std::string& url, const walkState& w,
                                                   fetchedDay& fetched, responseInfo& info) {
  if (!firstEntry && c.repeatedChecks.contains(a.Day))
    return repeatCheck(c.repeatedChecks.at(a.Day), a, w.running);
  fetched = takeDay(*fetch.days, at);
  auto check = checkFetchedDay(fetched, url, a, w.running, info);
  if (check && c.repeated.contains(a.Day)) c.repeatedChecks.insert_or_assign(a.Day, *check);
  return check;
}

// A day the listing names and the platform does not give: counted, and a
// finding at once or after kWithheldRounds rounds. Either way the text names
// the day and the URL, and the walk ends; the failure comes back when it
// ends the cycle (nothing wrong so far, no finding standing either).
std::optional<fetchFailure> dayNotGiven(cycleContext& ctx, const state& st, const listedChain& a,
                                        const std::string& url, const responseInfo& info,
                                        const dayFailure& f, bool findingsStand,
                                        std::vector<problem>& problems) {
  const std::string day(a.Day);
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

// The walk's work for a day whose check c came back: a chain that does not
// hold is a problem; a day that holds is witnessed, and a new one archived
// (before the state that names it is saved) with its bytes and spool; a
// rewritten day (or one after it) that holds from the value before it is
// not fetched again while the listing shows it so. Returns the chain value
// before the day.
std::string takeChecked(cycleContext& ctx, state& st, const listedChain& a, const dayCheck& c,
                        std::size_t hint, std::vector<problem>& problems, walkState& w,
                        fetchedDay& fetched) {
  dayGiven(ctx.outage.Withheld, a.Day);
  std::string before = w.running;
  const std::string& body = fetched.outcome->body;
  if (!c.Holds) {
    problems.push_back({problemKind::chainMismatch, std::string(a.Day), {}});
  } else if (witnessDay(ctx, st, a, c, hint, problems, w) && ctx.archive != nullptr) {
    archiveDay(*ctx.archive, ctx.out, {std::string(a.Day), c.Chain, before, c.Digest, body.size()},
               body, fetched.spool.get());
  } else if (auto remembered = st.Seen.find(a.Day); remembered && *remembered != c.Chain) {
    recordVerified(ctx.verified, a.Day, c.Chain, c.RowProblems);
  }
  fetched.spool.reset();
  return before;
}

// A long walk keeps its work: a stop, a crash or a power cut loses little.
void keepWalkSaved(cycleContext& ctx, const settings& config, state& st, walkState& w) {
  if (++w.unsaved < kSaveEveryDays && monotonicMillis() - w.savedAt < kSaveEveryMillis) return;
  keepWalkState(ctx, config, st);
  w.unsaved = 0;
  w.savedAt = monotonicMillis();
}

}  // namespace

void startWalkFetch(walkFetch& f, cycleContext& ctx, const settings& config, const state& st,
                    const std::vector<listedChain>& anchors) {
  auto following = [&ctx, &st, &anchors](std::size_t at) {
    fetchedDay d;
    d.scan = std::make_shared<dayScan>();
    if (ctx.archive != nullptr && st.Seen.indexOf(anchors[at].Day) == st.Seen.size() &&
        !archiveHolds(*ctx.archive, anchors[at].Day, anchors[at].Chain))
      d.spool = newArchiveSpool(*ctx.archive);
    return d;
  };
  f.days.emplace(newDayFetcher(
      *ctx.http, config.baseURL, anchors,
      // A listing that shows the remembered days in order has each one at
      // its index in the state: tried first.
      [&f, &ctx, &st, &anchors](std::size_t at) {
        return !verifiedBefore(ctx, st, anchors[at], at) &&
               f.requestedAt.try_emplace(anchors[at].Day, at).second;
      },
      following));
}

void endWalkFetch(walkFetch& f) { f.days.reset(); }

std::optional<fetchFailure> walkChain(cycleContext& ctx, const settings& config, state& st,
                                      const std::vector<listedChain>& anchors,
                                      const listingCheck& checked, bool findingsStand,
                                      std::vector<problem>& problems, walkState& w,
                                      walkFetch& fetch) {
  walkCursor c;
  c.recheck = ctx.findings.RecheckRows;
  // The listing's leading remembered days, found as it arrived, are taken over at once.
  std::size_t from = 0;
  if (problems.empty() && !c.recheck && checked.lead.anchors > 0) {
    from = checked.lead.anchors;
    c.next = checked.lead.seenNext;
    c.skippedAt = from - 1;
  }
  w.progress = startProgress(ctx.out, anchors.size() - from, anchors.size());
  c.repeated = repeatedDays(anchors, checked.ascending);
  for (std::size_t at = from; at < anchors.size(); ++at) {
    const listedChain& a = anchors[at];
    if (const takeOver t = takeOverVerified(ctx, st, a, at, c, problems, w); t != takeOver::no) {
      if (t == takeOver::enough) return std::nullopt;
      continue;
    }
    settle(c, anchors, w);
    const std::string day(a.Day), url = dayURL(config.baseURL, day);
    const bool firstEntry = fetch.requestedAt.try_emplace(a.Day, at).first->second == at;
    fetchedDay fetched;
    responseInfo info;
    const auto check = checkListedDay(fetch, c, at, a, firstEntry, url, w, fetched, info);
    if (!check)
      return dayNotGiven(ctx, st, a, url, info, check.error(), findingsStand, problems);
    const std::string before = takeChecked(ctx, st, a, *check, c.next, problems, w, fetched);
    showProgress(ctx.out, w.progress, at + 1);
    keepWalkSaved(ctx, config, st, w);
    // A stop ends the walk; the cycle saves what it witnessed and ends.
    if (stopRequested()) return fetchFailure{std::string(kStopped), {}};
    if (std::string& body = fetched.outcome->body; !body.empty() || firstEntry)
      keepDayIfNamed(ctx.recorder, problems, st, day, before, info, body);
    if (!check->Holds || problems.size() > kProblemLimit) return std::nullopt;
  }
  settle(c, anchors, w);
  // Every day the walk wanted it had: nothing listed is withheld.
  listingWalked(ctx.outage.Withheld);
  // Every listed day's rows were checked again.
  if (c.recheck) {
    ctx.findings.RecheckRows = false;
    ctx.findings.changed = true;
  }
  return std::nullopt;
}

}  // namespace witness
