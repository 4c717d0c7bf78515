// What the simulated platform keeps about witness nodes: the last heartbeat
// time of each node id, the online count derived from it, and the one-line
// report printed per heartbeat. Pure: times are passed in.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace witness {

// A node counts as online this long after its last heartbeat.
inline constexpr std::chrono::minutes kOnlineWindow{10};

struct nodeRegistry {
  std::map<std::string, std::chrono::steady_clock::time_point>
      LastSeen;  // node_id -> last heartbeat
};

// What one heartbeat said.
struct heartbeatSeen {
  std::string NodeID;
  bool Ok = false;
  std::string VerifiedDay;
  std::string Message;
  std::string Name;
};

// Reads a heartbeat body (a JSON object; missing members stay empty).
// Fails with the reader's description when the body is not a JSON object.
std::expected<heartbeatSeen, std::string> readHeartbeat(std::string body);

// The printed line: "HH:MM:SS heartbeat ID8 ok=true verified_day=DAY message=TEXT",
// ID8 being the first 8 bytes of the node id, name= added when one was sent.
std::string heartbeatLine(std::string_view clock, const heartbeatSeen& h);

// Distinct node ids heard within kOnlineWindow before now; forgets older ones.
std::size_t onlineCount(nodeRegistry& r, std::chrono::steady_clock::time_point now);

}  // namespace witness
