// The checkpoint: what one witness says in a signed note about the history
// it was shown. A day's chain value commits to every payload up to that day,
// so two witnesses agree on all history up to a day exactly when their chain
// values for it are equal. Pure: no I/O, no clock.
//
// The text, each line ending in a line feed:
//
//     witness-checkpoint/v1
//     ORIGIN          the platform's base URL without scheme, user name,
//                     password, query, fragment or trailing "/"
//     day DAY         the day, as noteDay writes it
//     chain CHAIN     its chain value, 64 lowercase hex digits
//     time SECONDS    when the node signed it, in Unix seconds
//
// Nothing else: no node ID, name, time zone, path or user name.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace witness {

inline constexpr std::string_view kCheckpointHeader = "witness-checkpoint/v1";
// Bytes of an origin and of a written day at most.
inline constexpr std::size_t kCheckpointOriginLimit = 255;
inline constexpr std::size_t kCheckpointDayLimit = 255;

struct checkpoint {
  std::string Origin;
  std::string Day;  // as written in the text (noteDay of the ledger's day)
  std::string Chain;
  std::int64_t Time = 0;
  bool operator==(const checkpoint&) const = default;
};

// The note text of c.
std::string checkpointText(const checkpoint& c);

// The checkpoint a note text states. Fails, naming the line ("中文 / English"),
// when the text is not exactly the five lines above: an origin that is empty,
// too long or holds a space or control character, a day that is not in
// noteDay's form, a chain value that is not 64 lowercase hex digits, a time
// that is not a whole number of at most 18 digits without leading zeros.
std::expected<checkpoint, std::string> parseCheckpoint(std::string_view text);

// The origin of a base URL: without "SCHEME://", the user information before
// an "@", the query and fragment, and every trailing "/"; the host (up to
// the first "/") in lower case. A space, a control character or a byte that
// is not part of valid UTF-8 becomes "%" and two upper-case hex digits, as in
// request paths.
std::string noteOrigin(std::string_view baseURL);

// A ledger day as a checkpoint writes it: the day itself, but that each byte
// of a space, a control character (C0, DEL and C1), "%" or a byte that is not
// part of valid UTF-8 becomes "%" and two upper-case hex digits. "%" is
// written too, so that no two days are written alike.
std::string noteDay(std::string_view day);

// Whether text is a day in noteDay's form: some day gives exactly this text.
bool isNoteDay(std::string_view text);

// The ledger day that noteDay writes as text.
// REQUIRES: isNoteDay(text).
std::string dayOfNoteDay(std::string_view text);

}  // namespace witness
