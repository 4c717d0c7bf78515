// The deterministic ledger generator: realistic day payloads (merchant, rider,
// voucher and lodging-stay rows whose accounts always balance) drawn from a
// seed, their canonical or pretty texts, and whole ledgers with their digests.
// Pure: no I/O, no clock. The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tools/ledger_sim/ledger.h"
#include "witness/core/json/json_value.h"

namespace witness {

struct ledgerParams {
  std::uint64_t Seed = 1;
  std::string Start = "2024-05-01";
  std::size_t Days = 30;
  int Rows = 20;             // rows of each kind in every day
  std::size_t DayBytes = 0;  // when above 0, Rows is chosen so a payload comes near it
  payloadFormat Format = payloadFormat::canonical;
};

// The next value of a splitmix64 sequence; advances state.
std::uint64_t splitmix64(std::uint64_t& state);

// The day `offset` days after `start`, both as YYYY-MM-DD.
// Fails when start is not a valid date of that form.
std::expected<std::string, std::string> dayAfter(std::string_view start, std::size_t offset);

// The payload of the day at chain position `index`, named `day`, with `rows`
// rows of each kind. Depends only on its arguments. Every row satisfies the
// row rules and `totals` sums the rows.
jsonDoc generatePayload(std::uint64_t seed, std::size_t index, std::string_view day, int rows);

// The text in which a payload is served: its canonical text, or a pretty text
// (two-space indentation, object keys in an order shuffled by `shuffleSeed`,
// <, > and & escaped) that reads back to the same canonical text.
std::string renderPayload(jsonValue payload, payloadFormat f, std::uint64_t shuffleSeed);

// A day with its body and published payload hash for the given payload; the
// chain hash is left empty for relink().
simDay makeDay(std::string day, jsonValue payload, payloadFormat f, std::uint64_t shuffleSeed);

// The rows per kind that bring a day's canonical payload near `bytes` (at least 1).
int rowsForBytes(std::uint64_t seed, std::size_t bytes);

// A clean ledger of p.Days days, listed in chain order, indexed and ready to serve.
// Fails on a start that is not a date.
std::expected<simLedger, std::string> generateLedger(const ledgerParams& p);

// Appends one generated day after the last (the start date when the ledger is
// empty), chains it and lists it. Fails when the last day's name is not a date.
[[nodiscard]] std::string appendDay(simLedger& l);

}  // namespace witness
