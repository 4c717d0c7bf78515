// The heartbeat a node posts after every saved cycle: its record, its exact
// wire form and the time-zone text it reports. Pure: no I/O, no clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace witness {

// The node's version and edition, shown in the banner and sent in every heartbeat.
inline constexpr std::string_view kVersion = "go-0.2.1";
inline constexpr std::string_view kRegion = "绿色版";

struct heartbeat {
  std::string ChainHash;
  std::string Message;
  std::string Name;
  std::string NodeID;
  bool Ok = false;
  std::string Tz;
  std::string VerifiedDay;
};

// The heartbeat's exact wire form: nine members in byte order of their keys,
// compact, with <, > and & escaped.
std::string encodeHeartbeat(const heartbeat& h);

// "UTC+HH:MM" for an offset east of UTC in seconds (seconds dropped; the sign
// follows the remaining whole minutes, + for zero).
std::string utcOffsetText(long offsetSeconds);

// The heartbeat's tz: WITNESS_TZ cut to its first 40 bytes when it is
// defined (even empty), otherwise the offset text.
std::string tzText(const std::optional<std::string>& witnessTZ, long offsetSeconds);

}  // namespace witness
