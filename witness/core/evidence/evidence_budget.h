// The evidence folder's budget: which of the responses a cycle kept go into a
// folder within the room it has, under which file names and index entries,
// and its finding.txt, which names each day record left out. Pure: no I/O, no
// clock (the verdict's local time is handed in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/evidence/evidence_format.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/texts/time_text.h"

namespace witness {

// Where a response came from, filled by getJSON.
struct responseInfo {
  std::string URL;
  int Status = 0;
  std::string Date;
  std::int64_t Arrived = 0;  // Unix seconds
};

// A response the cycle kept for an evidence folder.
struct keptResponse {
  responseInfo Info;
  std::string Kind;  // "listing", "day" or "refusal"
  std::string Day;
  std::string Body;       // the bytes, when held in memory
  std::string SpoolFile;  // where the bytes wait on disk, when spooled
  std::uint64_t Size = 0;
  // A large day record waits (and is saved) as a gzip file: the bytes it
  // then takes; Size otherwise.
  std::uint64_t Stored = 0;
  bool Gzipped = false;
  std::string Sha256;  // of a day record's bytes
  std::string Lost;    // why a day record's bytes could not be kept; empty when kept
  // A refusal: a day the platform did not give. Its headers, and why (the
  // client's text); Body holds its first bytes.
  std::string Headers;
  std::string Failure;
};

// Why a day record is left out when the room runs out.
inline constexpr std::string_view kPastLimit = "超出 1 GiB 上限 / past the 1 GiB limit";

// What a folder says of the verdict it was saved for.
struct evidenceContext {
  std::string BaseURL;
  localTime Local;           // the verdict's local time
  std::int64_t VerdictTime = 0;
};

// url as a folder shows it: passwords masked, in the base URL's part too.
std::string shownEvidenceURL(const std::string& url, const std::string& baseURL);

// "PREFIX-NNN.EXTENSION", the number of at least three digits.
std::string numberedFile(std::string_view prefix, std::size_t n, std::string_view extension = "json");

// finding.txt: the node, the platform, the time, the problems, a line for each
// day record left out (`omitted`), and how to recheck and publish the folder,
// in Chinese and English.
std::string evidenceFindingText(const evidenceContext& c, const std::vector<problem>& problems,
                                const std::vector<std::string>& omitted);

// What goes into a folder: the responses kept, in order, each with its entry
// of responses.json, a line for each day record left out, and finding.txt.
struct folderPlan {
  std::vector<savedResponse> Entries;
  std::vector<std::size_t> From;  // the index among the responses of each entry
  std::vector<std::string> Omitted;
  std::string Finding;
};

// What a folder has room for, and what it holds beside the responses.
struct evidenceBudget {
  std::uint64_t Room = 0;  // bytes the folder may take
  // witnessed.json and a rewritten day's files (its records, archived.json and
  // changes.txt), counted at their largest
  std::uint64_t FixedBytes = 0;
  // The responses that are saved whatever the room (a compared day's current
  // record that the folder holds anyway), by index; empty for none.
  std::vector<bool> Shared;
};

// The folder of the responses within budget b. Pages, refusals and shared
// records are always saved, a day record whose bytes were lost never; the
// other day records fill the room left once everything else is counted at its
// largest (responses.json listing every day record, finding.txt naming every
// one left out), smallest first, each by what it takes on disk. Nothing when
// what must be saved does not fit.
std::optional<folderPlan> planEvidenceFolder(const evidenceContext& c,
                                             const std::vector<problem>& problems,
                                             const std::vector<keptResponse>& responses,
                                             const evidenceBudget& b);

}  // namespace witness
