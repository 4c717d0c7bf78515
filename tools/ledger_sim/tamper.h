// The tamper switches of the simulated platform: ways to falsify the ledger
// that a witness node must catch (a rewritten day behind unchanged hashes, a
// consistently rechained day, a dropped or reordered listing, a broken row
// identity), and per-endpoint HTTP failures and stalls. Pure: no I/O, no clock.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "tools/ledger_sim/ledger.h"

namespace witness {

// The four endpoints a fault can be put on.
enum class endpoint { anchors, days, heartbeat, summary };
inline constexpr std::size_t kEndpointCount = 4;

// Injected faults, by endpoint: an HTTP status to answer instead of the normal
// reply (0 = none) and seconds to wait before answering (0 = none).
struct faults {
  std::array<int, kEndpointCount> Status{};
  std::array<int, kEndpointCount> StallSeconds{};
};

// The endpoint named "anchors", "days", "heartbeat" or "summary".
std::expected<endpoint, std::string> parseEndpoint(std::string_view name);

// Rewrites the day's payload (the first merchant row pays 1 yuan more
// commission and 1 yuan less net) and keeps its published payload_hash and
// chain_hash: the node's recomputed digest no longer matches.
[[nodiscard]] std::string tamperRewrite(simLedger& l, std::string_view day);

// Changes the day's payload (a rider's earning cut by 1 yuan, the totals
// following) and republishes a matching payload_hash and every later
// chain_hash: a fresh node finds nothing, a node that witnessed the day before
// sees its remembered chain value change.
[[nodiscard]] std::string tamperRechain(simLedger& l, std::string_view day);

// Breaks a row identity (a merchant row's net 1 yuan above food - commission)
// and republishes consistent hashes: only the row rules catch it.
[[nodiscard]] std::string tamperRow(simLedger& l, std::string_view day);

// Removes the day from the anchor listing; its body stays fetchable.
[[nodiscard]] std::string tamperDrop(simLedger& l, std::string_view day);

// Exchanges the listing positions of two listed days.
[[nodiscard]] std::string tamperSwap(simLedger& l, std::string_view a, std::string_view b);

// The history of a split view: l rewritten from `day` on as --tamper-rechain
// rewrites it (the day's payload changed, every later chain value
// republished), a consistent history of its own whose reset keeps the
// rewrite. Fails when the day is not listed.
std::expected<simLedger, std::string> splitView(const simLedger& l, std::string_view day);

// Undoes every tamper switch: original days, full listing in chain order.
void untamper(simLedger& l);

// Applies one switch by name. op is one of rewrite, rechain, row, drop (arg:
// a day), swap (arg: "DAY1,DAY2"), fail (arg: "ENDPOINT=STATUS"), stall
// (arg: "ENDPOINT=SECONDS"), reset (no arg: undo everything, clear faults).
// Returns an error text naming what was wrong, or empty on success.
[[nodiscard]] std::string applySwitch(simLedger& l, faults& f, std::string_view op,
                                      std::string_view arg);

}  // namespace witness
