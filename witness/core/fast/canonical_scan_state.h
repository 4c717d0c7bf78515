// The state of the day check on canonical bytes (canonical_check.h), shared
// by its three source files: the grammar's steps (canonical_check.cpp), the
// runs of rows handed to the row check (canonical_check_rows.cpp) and the end
// of a scan (canonical_check_finish.cpp); which member of the record, the
// payload and the totals a name is.
// Pure: no I/O. Internal to witness/core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/fast/day_layout.h"
#include "witness/core/ledger/day_members.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {

// What the grammar expects next (canonicalScanState::expect).
enum expectation : int {
  kStart = 0,     // the record, after any whitespace
  kValue,         // a value, after a colon or a comma
  kValueOrClose,  // after '['
  kKeyOrClose,    // after '{'
  kKey,           // after ',' in an object
  kColon,         // after a member name
  kCommaOrClose,  // after a value inside an array or object
};

// What an open array or object is to the check: the record, its payload, a
// rows array, a row, the totals, or anything else.
enum class frameRole : std::uint8_t { record, payload, rows, row, totals, other };

// One frame of the scan: an array or object still open.
struct canonicalFrame {
  frameRole role = frameRole::other;
  bool object = false;
  rowKind kind = rowKind::merchant;
  std::size_t count = 0;  // members or elements so far
  std::size_t keyAt = 0;  // the current member's name
  std::size_t keyLen = 0;
  std::size_t valueAt = 0;  // where the current member's or element's value starts
  int field = -1;           // which of the role's members the current one is, or -1
  // A row's facts and where its id's text lies.
  rowFacts facts;
  bool hasId = false;
  std::size_t idAt = 0, idEnd = 0;
};

// Where the scan of a record stands, and what it found so far.
struct canonicalScanState {
  // Bytes before this offset have been scanned; the next token starts here.
  std::size_t pos = 0;
  // Within a string token that is not yet complete: where it started and how
  // far its bytes are known to be canonical.
  std::size_t stringAt = 0, stringScanned = 0;
  bool inString = false;
  bool stringEscaped = false;
  bool failed = false;  // the record is not in the form this scan takes
  bool done = false;    // the record's closing brace has been scanned
  int expect = kStart;  // what the grammar expects next
  std::vector<canonicalFrame> frames;

  // The record's members.
  bool sawPayload = false;
  std::size_t payloadStart = 0, payloadEnd = 0;  // the payload's bytes, when seen
  std::size_t hashed = 0;                        // payload bytes hashed so far
  sha256StreamPtr hash = newSha256();
  // Set while the caller feeds hash (handOverHashing): the scan then touches
  // neither hash nor, past the payload's start, hashed.
  bool callerHashes = false;
  std::optional<std::string> payloadHash;

  // The rules' findings, by kind of row, and what the node's lines show.
  rowRates rates;
  std::array<std::vector<rowProblem>, kRowKinds> problems;
  std::array<std::size_t, 3> rowCounts{};
  std::optional<std::array<double, 3>> totals;

  // Once the record turns out to be in another form: where its parts lie,
  // for the reader of its parts (laid_out_day.h), found as the bytes arrive.
  layoutScan layout;
};

// The record's members the check reads.
inline constexpr int kPayloadField = 0, kPayloadHashField = 1;
// The payload's members the check reads.
inline constexpr int kRateField = 0;  // + 0..2: commission, voucher, stay
inline constexpr int kRowsField = 3;  // + rowKind
inline constexpr int kTotalsField = 3 + kRowKinds;
inline char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when name equals want under ASCII case folding. REQUIRES: name is ASCII.
inline bool foldsTo(std::string_view name, std::string_view want) {
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lowerASCII(name[i]) != want[i]) return false;
  return true;
}

// The record's member name: which field it fills, -1 for none. Fails (-2)
// for a name the reader would match to a field only under case folding, or
// one it would fold by rules beyond ASCII.
inline int recordField(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return -2;
  if (name == kPayloadKey) return kPayloadField;
  if (name == kPayloadHashKey) return kPayloadHashField;
  if (foldsTo(name, kPayloadKey) || foldsTo(name, kPayloadHashKey)) return -2;
  return -1;
}

inline int payloadField(std::string_view name) {
  for (int i = 0; i < 3; ++i)
    if (name == kRateKeys[i]) return kRateField + i;
  for (std::size_t k = 0; k < kRowKinds; ++k)
    if (name == rowsKey(static_cast<rowKind>(k))) return kRowsField + static_cast<int>(k);
  if (name == kTotalsKey) return kTotalsField;
  return -1;
}

inline int totalsField(std::string_view name) {
  for (int i = 0; i < 3; ++i)
    if (name == kTotalsKeys[i]) return i;
  return -1;
}

// The payload's bytes scanned so far go into its digest.
void hashKnown(canonicalScanState& s, std::string_view received);

// The rules on a row of kind `kind` that closed, whose facts and id text
// (empty when it has none) the check found: its problems, each with its id as
// printed. False, with the scan failed, when the id cannot be read.
bool checkClosedRow(canonicalScanState& s, rowKind kind, const rowFacts& facts,
                    std::string_view idText);

// Plain rows that lie whole in body, the bytes received, from the one that
// opens at s.pos on, in the rows array that is the top frame: each checked
// in one pass over its bytes (scanCanonicalRows). Stops before the first that
// is anything else, or not all here yet, which the general steps then take.
// False when none was taken.
bool takePlainRows(canonicalScanState& s, std::string_view body);

}  // namespace witness
