// A witnessed day that the listing now shows with another chain value
// ("锚点被改: D"), held against the witness archive: the archived record (what
// was witnessed) and the day's current record (one request), compared row by
// row. Of a rechain, which changes one day's payload and so every later chain
// value, only the days whose payload changed are fetched and compared; the
// others are named as changed in their chain value only.
#pragma once

#include <string>
#include <vector>

#include "witness/core/evidence/archived_index.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/archive.h"
#include "witness/platform/http.h"

namespace witness {

struct evidenceRecorder;

// At most this many rewritten days are fetched and compared in one cycle.
inline constexpr std::size_t kMaxComparedDays = 5;
// The alarm block shows at most this many changed rows.
inline constexpr std::size_t kAlarmChangeLines = 5;
// A changed row's line in the alarm block is cut to this many bytes.
inline constexpr std::size_t kAlarmChangeLineBytes = 300;

// One day compared with its archived record.
struct comparedDay {
  std::string Day;
  archivedMeta Archived;
  std::string ArchivedBody;  // as received when witnessed
  std::string CurrentBody;   // as received now
  std::string CurrentURL;
  std::string CurrentDigest;  // of the current payload, or empty when it could not be read
  std::vector<std::string> RowsChinese, RowsEnglish;        // rowChangeLines, in full
  std::vector<std::string> MembersChinese, MembersEnglish;  // memberChangeLines
  std::vector<std::string> AlarmRows;                       // rowChangeLines, short
};

struct rewrittenDays {
  std::vector<comparedDay> Compared;
  std::vector<std::string> ChainOnly;  // archived days whose payload is what was witnessed
};

// For the cycle's "锚点被改" problems: finds the archived records (the day with
// the chain value st remembers), learns from the listing pages the recorder
// kept which payloads changed, and compares those with the current records
// (taken from the recorder when the walk fetched them, else fetched).
rewrittenDays compareRewrites(httpClient& http, const std::string& baseURL,
                              const std::string& archiveDir, const std::vector<problem>& problems,
                              const state& st, const evidenceRecorder* rec);

// The lines the alarm block adds, without colour: per compared day a line
// naming it, its changed rows (at most kAlarmChangeLines in all, the rates
// and totals when no row changed), and a line counting the days changed in
// their chain value only.
std::vector<std::string> alarmChangeLines(const rewrittenDays& r);

// changes.txt of the evidence folder, in Chinese and English; files[i] names
// the files of r.Compared[i].
std::string changesText(const rewrittenDays& r, const std::vector<archivedEntry>& files);

}  // namespace witness
