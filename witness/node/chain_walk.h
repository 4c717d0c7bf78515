// The cycle's walk along the listed chain: each day listed with a value this
// node verified is taken over, any other is fetched (ahead of the walk, each
// once a round), checked, witnessed and archived.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/ledger/problems.h"
#include "witness/node/cycle.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/fetch_failure.h"
#include "witness/node/walk_progress.h"
#include "witness/platform/clock.h"

namespace witness {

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

// What the walk fetches, made before the listing so that the days its first
// pages show are fetched while the later pages arrive.
struct walkFetch {
  // The position each day was requested for this round: a day the listing
  // repeats is requested once, and its later entries are checked from the
  // earlier one's check.
  std::unordered_map<std::string_view, std::size_t> requestedAt;
  // Each day's bytes are checked as they arrive, by a scan of their own (a
  // large day's on threads that follow the receiving), and a large day new
  // to the state is written into the archive as it arrives (archive_spool.h):
  // the fetcher hands each day back with them.
  std::optional<dayFetcher> days;
};

// Makes f's fetcher of the days listed in anchors (empty yet): every day not
// verified before, each once.
void startWalkFetch(walkFetch& f, cycleContext& ctx, const settings& config, const state& st,
                    const std::vector<listedChain>& anchors);

// Ends what the walk fetched: the GETs still in flight are abandoned, and
// the scans and spools of the days not taken go with them.
void endWalkFetch(walkFetch& f);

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
                                      walkFetch& fetch);

}  // namespace witness
