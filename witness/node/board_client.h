// Talking to one community board in a round: the post of this node's note and
// the pages read back, within the round's share of time, each reply read up
// to its limit; the day pages kept as received for a dissent's evidence. The
// first failure ends the talk and says why. Effects: HTTP, the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/notes/board_reply.h"
#include "witness/node/dissent_evidence.h"
#include "witness/platform/http.h"

namespace witness {

// Bytes of a day page or a key page read at most: 100 notes of at most 1 KiB
// each, as JSON, are about 130 KiB.
inline constexpr std::size_t kBoardPageBytes = std::size_t{256} << 10;

struct boardClient {
  httpClient* Http = nullptr;
  std::string Base;            // the board's URL, as set
  std::int64_t Deadline = 0;   // monotonic milliseconds: no request starts after it
  std::string Failure;         // why the board could not be talked to, empty while it could
  std::string Detail;          // the HTTP library's words behind it, for the log
  bool Stopped = false;        // the user asked the node to stop, or the time ran out
  std::vector<boardReplyCopy> Kept;  // the day pages read, in order
  // The board's clock, from the Date of its first page that had one (Unix
  // seconds), 0 before: what it says of a key's age is by its own clock.
  std::int64_t BoardNow = 0;
};

// Posts note to /v1/checkpoint: the status, or nothing on a failure (which
// the client then holds; a status of 500 or more is one too).
std::optional<int> postNote(boardClient& c, std::string_view note);

// GETs path (and query) from the board: the body, or null when the time is
// out, a stop was asked for, or the request failed (the client then holds
// why; any status but 200 is a failure). With keep, the reply is kept in
// c.Kept too.
std::shared_ptr<const std::string> getPage(boardClient& c, const std::string& path,
                                           std::size_t limit, bool keep = false);

// Marks the talk failed because a reply could not be read (what says why).
void replyUnreadable(boardClient& c, const std::string& path, const std::string& what);

// getPage and the reply read: a day page (kept), the days' listing, a key
// page. Nothing when getPage gives nothing or the reply does not read (the
// client then holds why).
std::optional<boardDayReply> getDay(boardClient& c, const std::string& path);
std::optional<boardDaysReply> getDays(boardClient& c, const std::string& path);
std::optional<boardKeyReply> getKey(boardClient& c, const std::string& path);

}  // namespace witness
