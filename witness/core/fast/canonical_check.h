// The check of a day record whose payload is already in its canonical form,
// made on the bytes as they arrive: the payload's bytes are hashed as they
// are, and the row rules, row counts and totals run in the same pass, with no
// document built. A record in any other form is left to the reader and the
// canonical writer (checkDayText in day_check.h, the one place that chooses
// between the two), which give the same result.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "witness/core/fast/day_layout.h"
#include "witness/core/ledger/day_result.h"
#include "witness/core/crypto/digest.h"

namespace witness {

// Where the scan of a record stands, and its payload's digest: private to
// the core (canonical_scan_state.h).
struct canonicalScanState;

// The scan of one record's bytes, resumed as more of them arrive.
struct canonicalScan {
  std::unique_ptr<canonicalScanState> state;

  canonicalScan();
  canonicalScan(canonicalScan&&) noexcept;
  canonicalScan& operator=(canonicalScan&&) noexcept;
  ~canonicalScan();
};

// Scans the bytes of `received` that arrived since the last call; received
// holds every byte of the body so far (a prefix of what the next call gets).
// Stops at once, for good, when the record turns out not to be in the form
// the scan takes (Failed), and from there on lays the record out instead
// (day_layout.h), for the reader of its parts.
void scanCanonical(canonicalScan& s, std::string_view received);

// The layout of body (layoutDay), as far as the scan made it while the bytes
// arrived. REQUIRES: body is everything that was passed to scanCanonical.
std::optional<dayLayout> layoutOfScanned(canonicalScan& s, std::string_view body);

// How far a scan has come.
struct scanProgress {
  bool Failed = false;  // the record is not in the form the scan takes
  bool Done = false;    // the record's closing brace has been scanned
  // The payload's bytes known: those from PayloadFrom up to PayloadTo have
  // been scanned and belong to the payload (all of it once it closed).
  // PayloadTo is 0 while no payload was seen, and once the scan failed.
  std::size_t PayloadFrom = 0, PayloadTo = 0;
  // The payload's digest holds its bytes from PayloadFrom up to here.
  std::size_t Hashed = 0;
};
scanProgress progressOf(const canonicalScan& s);

// Leaves the payload's digest to the caller from now on: it feeds the stream
// returned with the payload's bytes in order, from progressOf(s).Hashed (or
// PayloadFrom, when that is further) up to PayloadTo as the scan moves it on;
// a thread of its own may do it while the scan goes on, since the scan then
// touches the stream no more.
sha256Stream& handOverHashing(canonicalScan& s);

// The caller has fed the digest with the payload's bytes up to `hashed` and
// leaves it to the scan again; finishCanonical hashes whatever is left.
void takeHashingBack(canonicalScan& s, std::size_t hashed);

// The check of the whole body, from the chain value `previous`, against the
// chain value `listed` when one is given: the same as the reader's check
// (checkDay) gives for it. Nothing when the record is not in the form the
// scan takes (or did not end), which the reader must then decide.
// REQUIRES: body is everything that was passed to scanCanonical.
std::optional<dayCheck> finishCanonical(canonicalScan& s, std::string_view body,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed);

// Scans a whole body, as it would arrive, but for its last piece, which
// finishCanonical scans.
void scanWhole(canonicalScan& s, std::string_view body);

// Both steps over a whole body.
std::optional<dayCheck> checkCanonicalDay(std::string_view body, std::string_view previous,
                                          std::optional<std::string_view> listed);

}  // namespace witness
