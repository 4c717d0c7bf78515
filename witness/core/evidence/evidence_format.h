// The evidence folder that a node saves when it finds a ledger problem, as
// records and their JSON files: responses.json (what each saved response file
// is: URL, status, Date header, arrival time), witnessed.json (the findings,
// the remembered chain values of the days they name and the chain value held
// before each saved day). Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/ledger/problems.h"
#include "witness/core/texts/time_text.h"

namespace witness {

inline constexpr std::string_view kEvidenceDirName = "witness-evidence";
inline constexpr std::string_view kFindingFileName = "finding.txt";
inline constexpr std::string_view kResponsesFileName = "responses.json";
inline constexpr std::string_view kWitnessedFileName = "witnessed.json";
inline constexpr std::string_view kEvidenceFormat = "witness-evidence-1";

// Most response files one folder may list (a reader refuses more).
inline constexpr std::size_t kMaxSavedResponses = 100000;

// One saved response: the file holding its bytes exactly as received (after
// transfer decoding) and where and when they came from.
struct savedResponse {
  std::string File;     // plain file name inside the folder
  // "listing" (an anchor page), "day" (a day record) or "refusal" (what came
  // for a day the platform did not give: a failure status, no response, or a
  // body that is no day record; the file holds its body's first bytes)
  std::string Kind;
  std::string Day;      // the day a day record was fetched for; empty for a page
  std::string URL;      // as requested, password masked
  int Status = 0;       // a refusal without a response: 0
  std::string Date;     // the response's Date header, empty when it had none
  std::string Arrived;  // arrival time, UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string Headers;  // a refusal: the response's header lines, each ending in a line feed
  std::string Failure;  // a refusal: why it was no record, as the node's client said
};

using dayChains = std::vector<std::pair<std::string, std::string>>;  // day, chain value

// What the node held when it decided.
struct witnessedRecord {
  std::string Version;                // the node's version
  std::int64_t VerdictTime = 0;       // Unix seconds
  std::vector<std::string> Problems;  // every problem text, in full, in order
  dayChains Witnessed;                // remembered chain value of each named day
  dayChains ChainBefore;              // chain value the walk held before each saved day
  // Each problem of Problems as its kind and fields ("findings"), so that a
  // reader renders it without reading its text; empty in a folder saved by
  // an older node, or when the two do not agree.
  std::vector<problem> Findings;
};

// The files' exact texts: compact JSON, keys in byte order, a final line feed.
std::string encodeResponses(const std::vector<savedResponse>& responses);
std::string encodeWitnessed(const witnessedRecord& w);

// Reads the files back. Fails with a description naming the file and what is
// wrong (not JSON, a missing or ill-typed member, an unsafe file name or one
// listed twice, too many entries, a status that is not a whole number from
// 100 to 999 (or 0, for a refusal), a time outside 1970 to 9999, a chain
// value that is not 64 lowercase hex characters).
std::expected<std::vector<savedResponse>, std::string> decodeResponses(std::string text);
std::expected<witnessedRecord, std::string> decodeWitnessed(std::string text);

// True for a name that stays inside its folder and names a file on every
// system: 1 to 64 characters of ASCII letters, digits, '-', '_' and '.', not
// starting or ending with '.', and no Windows device name.
bool plainFileName(std::string_view name);

// True for a name that Windows takes for a device whatever the folder, with
// or without an extension and in any letter case: CON, PRN, AUX, NUL, COM0
// to COM9, LPT0 to LPT9 ("nul.json", "COM1.txt").
bool isWindowsDeviceName(std::string_view name);

// The last second of the year 9999: times past it are refused, as are times
// before 1970.
inline constexpr std::int64_t kLastUnixSecond = 253402300799;

// True for "YYYY-MM-DDTHH:MM:SSZ" with a year from 1970 to 9999 and fields in
// their ranges.
bool isUtcText(std::string_view s);

// True for 64 lowercase hexadecimal characters.
bool isChainText(std::string_view s);

}  // namespace witness
