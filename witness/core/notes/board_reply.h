// What a community board's replies hold, read from their JSON, and the paths
// a node asks a board for. Everything here is the board's word: its counts,
// first-seen days and flags are what it says, and only a note whose signature
// the node checks itself says more. A reply that is not the documented form
// is refused whole. Pure: no I/O.
//
//   GET /v1/day/ORIGIN_HASH/DAY[?chain=C]  the day's chain values and counts,
//                                          and the signed notes behind them
//   GET /v1/days/ORIGIN_HASH[?after=DAY]   days with their chain values
//   GET /v1/key/KEY_NAME                   one key's notes, newest day first
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

// Bytes of one reply read at most: a day page of 100 notes of at most 1 KiB
// each is about 130 KiB, a page of 400 days with 20 chain values each about
// 750 KiB.
inline constexpr std::size_t kBoardReplyBytes = std::size_t{1} << 20;

struct boardChainCount {
  std::string Chain;
  std::int64_t Keys = 0;
};

// One note of a day page as the board files it.
struct boardDayNote {
  std::string Key;        // the key name the board files it under
  std::string Chain;      // the chain value the board files it under
  std::string FirstSeen;  // "YYYY-MM-DD": the UTC day the board says it first kept a note of the key
  bool Contradicted = false;  // the board says the key once signed two chain values for a day
  std::string Note;           // the note and its key line, as posted
};

struct boardDayReply {
  std::string Day;  // as notes write it
  std::vector<boardChainCount> Chains;  // the most keys first
  std::vector<boardDayNote> Notes;
  std::string Next;  // the path of the next page, empty on the last
};

struct boardDaysEntry {
  std::string Day;
  std::vector<boardChainCount> Chains;
};

struct boardDaysReply {
  std::vector<boardDaysEntry> Days;
  std::string Next;
};

struct boardKeyNote {
  std::string OriginHash;
  std::string Day;
  std::string Chain;
  std::string Note;
};

struct boardKeyReply {
  std::vector<boardKeyNote> Notes;
  std::string Next;
};

// The replies of the three pages. Fail with a short English description when
// the body is not one JSON object of the form, or a member is missing, of
// another type, or a chain value, day, first-seen day or key name is not in
// its form.
std::expected<boardDayReply, std::string> readBoardDay(std::string body);
std::expected<boardDaysReply, std::string> readBoardDays(std::string body);
std::expected<boardKeyReply, std::string> readBoardKey(std::string body);

// The first 16 hex digits of SHA-256 of a note's ORIGIN line: what a board
// files a platform under.
std::string boardOriginHash(std::string_view origin);

// The paths asked for: the day page of a day (as notes write it), only its
// notes of one chain value when chain is given; the days' listing; a key's page.
std::string boardDayPath(std::string_view originHash, std::string_view noteDay,
                         std::string_view chain = {});
std::string boardDaysPath(std::string_view originHash);
std::string boardKeyPath(std::string_view keyName);

// Whether a page's next link may be followed from a page asked at `asked`:
// the same path (the part before "?"), a query, and only printable ASCII
// without "#". A board names its next page, but never another page or host.
bool followsFrom(std::string_view next, std::string_view asked);

// Whether text is a key name as boards and notes write it: "w/" and 16
// lowercase hex digits.
bool isBoardKeyName(std::string_view text);

}  // namespace witness
