// The check of a day record whose payload is already in its canonical form,
// made on the bytes as they arrive: the payload's bytes are hashed as they
// are, and the row rules, row counts and totals run in the same pass, with no
// document built. A record in any other form is left to the reader and the
// canonical writer (checkDayText), which give the same result.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/day_check.h"
#include "witness/core/digest.h"
#include "witness/core/row_rules.h"

namespace witness {

// One frame of the scan: an array or object still open.
struct canonicalFrame;

struct canonicalScan {
  // Bytes before this offset have been scanned; the next token starts here.
  std::size_t pos = 0;
  // Within a string token that is not yet complete: where it started and how
  // far its bytes are known to be canonical.
  std::size_t stringAt = 0, stringScanned = 0;
  bool inString = false;
  bool stringEscaped = false;
  bool failed = false;  // the record is not in the form this scan takes
  bool done = false;    // the record's closing brace has been scanned
  int expect = 0;       // what the grammar expects next (internal)
  std::vector<canonicalFrame> frames;

  // The record's members.
  bool sawPayload = false;
  std::size_t payloadStart = 0, payloadEnd = 0;  // the payload's bytes, when seen
  std::size_t hashed = 0;                        // payload bytes hashed so far
  sha256StreamPtr hash;
  // Set, scanCanonical leaves the payload's digest to its caller, who feeds
  // hash with the payload's bytes from hashed up to payloadKnown and moves
  // hashed on (a thread of its own may do it while the scan goes on: the
  // scan then touches neither hash nor, past the payload's start, hashed).
  // finishCanonical hashes whatever is left.
  bool callerHashes = false;
  std::optional<std::string> payloadHash;

  // The rules' findings, by kind of row, and what the node's lines show.
  rowRates rates;
  std::array<std::vector<rowProblem>, kRowKinds> problems;
  std::array<std::size_t, 3> rowCounts{};
  std::optional<std::array<double, 3>> totals;

  canonicalScan();
  canonicalScan(canonicalScan&&) noexcept;
  canonicalScan& operator=(canonicalScan&&) noexcept;
  ~canonicalScan();
};

// Scans the bytes of `received` that arrived since the last call; received
// holds every byte of the body so far (a prefix of what the next call gets).
// Stops at once, for good, when the record turns out not to be in the form
// the scan takes (failed).
void scanCanonical(canonicalScan& s, std::string_view received);

// How far the payload's bytes are known: those from payloadStart up to this
// offset have been scanned and belong to the payload (up to payloadEnd once
// it closed). 0 while no payload was seen, and once the scan failed.
std::size_t payloadKnown(const canonicalScan& s);

// The check of the whole body, from the chain value `previous`, against the
// chain value `listed` when one is given: the same as checkDayText gives for
// it. Nothing when the record is not in the form the scan takes (or did not
// end), which the reader must then decide.
// REQUIRES: body is everything that was passed to scanCanonical.
std::optional<dayCheck> finishCanonical(canonicalScan& s, std::string_view body,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed);

// Both steps over a whole body.
std::optional<dayCheck> checkCanonicalDay(std::string_view body, std::string_view previous,
                                          std::optional<std::string_view> listed);

}  // namespace witness
