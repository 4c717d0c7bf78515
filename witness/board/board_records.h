// The records the board's storage takes and gives: a checked note, what
// became of a post, a day's totals and the pages of the API and of the page
// for people. Pure: plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace witness {

// A note whose signature the board verified, with what the board files it
// under. Body is what the board keeps and serves: the note and its verifier
// key, as a node's checkpoint file holds them.
struct postedNote {
  std::string KeyName;     // "w/" and 16 hex digits
  std::string Verifier;    // the verifier key text
  std::string Origin;      // the note's ORIGIN line
  std::string OriginHash;  // the first 16 hex digits of SHA-256 of Origin
  std::string Day;         // as in request paths
  std::string Chain;       // 64 hex digits
  std::int64_t Time = 0;   // the note's own time line
  std::string Body;
};

// One post on its way into the database. MayAddKey is false when the client
// address has brought its share of new keys today.
struct postRequest {
  postedNote Note;
  bool MayAddKey = true;
  std::int64_t Now = 0;  // Unix seconds
};

enum class postResult {
  stored,          // 200: kept
  held,            // 200: the board already keeps a note of this key, platform, day and chain
  contradicts,     // 409: the key signed another chain value for this day; both are kept
  tooSoon,         // 429: the key's previous note was kept less than kKeyNoteSeconds ago
  tooManyNewKeys,  // 429: a new key, and the address may bring no more today
  nameTaken,       // 403: another verifier key already goes by this key name
  originTaken,     // 400: another ORIGIN already has this origin hash
};

struct chainCount {
  std::string Chain;
  std::int64_t Keys = 0;
};

// A day's totals: the keys with a note of it, its chain values with their
// keys (the most held first, at most kChainsPerDay), and how many chain
// values were left out.
struct dayTotals {
  std::string OriginHash;
  std::string Day;
  std::int64_t Keys = 0;
  std::vector<chainCount> Chains;
  std::int64_t MoreChains = 0;
};

struct postOutcome {
  postResult Result = postResult::stored;
  dayTotals Totals;             // for stored, held and contradicts
  std::int64_t RetryAfter = 0;  // seconds, for tooSoon
  bool AddedKey = false;        // the post brought a key new to the board
};

// One kept note as a day page shows it.
struct dayNote {
  std::string KeyName;
  std::string Chain;
  std::string FirstSeen;  // the UTC day the board first kept a note of the key
  bool Contradicted = false;
  std::string Body;
};

// Where a day page starts: after this chain value, first-seen day and key
// (all empty: at the start), and only this chain value's notes when
// OnlyChain is set.
struct dayCursor {
  std::string Chain, FirstSeen, KeyName;
  std::string OnlyChain;
};

struct dayPage {
  std::string Origin;  // the platform's ORIGIN, empty when none is known
  dayTotals Totals;
  std::vector<dayNote> Notes;
  bool More = false;  // another page follows the last note
};

struct daysPage {
  std::string Origin;
  std::vector<dayTotals> Days;
  bool More = false;
};

struct keyNote {
  std::string OriginHash;
  std::string Day;
  std::string Chain;
  std::string Body;
};

// Where a key page starts: before this day, origin hash and chain value (all
// empty: at the newest note).
struct keyCursor {
  std::string Day, OriginHash, Chain;
};

struct keyPage {
  bool Known = false;
  std::string FirstSeen;
  bool Contradicted = false;
  std::vector<keyNote> Notes;  // newest day first
  bool More = false;
};

// The page for people: each platform with the most keys on its latest day
// first, its latest days newest first, and keys per day for its chart.
struct platformView {
  std::string OriginHash;
  std::string Origin;
  std::vector<dayTotals> Latest;    // at most kPageDays, newest first
  std::vector<dayTotals> ChartDays;  // at most kChartDays, oldest first
};

struct boardOverview {
  std::vector<platformView> Platforms;
};

}  // namespace witness
