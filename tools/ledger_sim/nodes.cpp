/*
 * Turns a heartbeat body into a heartbeatSeen, formats that as a report line, and counts online
 * nodes from last-seen times, all without locking, so callers that share a nodeRegistry between
 * threads must guard it.
 */
#include "tools/ledger_sim/nodes.h"

#include "witness/core/json/json_reader.h"

namespace witness {

std::expected<heartbeatSeen, std::string> readHeartbeat(std::string body) {
  auto doc = readJSON(std::move(body), readMode::firstValue);
  if (!doc) return std::unexpected(doc.error());
  jsonValue v = rootOf(*doc);
  if (!v.isObject()) return std::unexpected("heartbeat is not a JSON object");
  heartbeatSeen h;
  auto textOf = [&](std::string_view key) {
    // A member of the wrong type reads like a missing one: a node_id of 42 gives an empty NodeID,
    // not an error.
    jsonValue m = v.find(key);
    return m.valid() && m.isString() ? std::string(m.text()) : std::string();
  };
  h.NodeID = textOf("node_id");
  h.VerifiedDay = textOf("verified_day");
  h.Message = textOf("message");
  h.Name = textOf("name");
  jsonValue ok = v.find("ok");
  h.Ok = ok.valid() && ok.isBool() && ok.boolean();
  return h;
}

std::string heartbeatLine(std::string_view clock, const heartbeatSeen& h) {
  std::string line(clock);
  line += " heartbeat ";
  line += h.NodeID.empty() ? std::string("-") : h.NodeID.substr(0, 8);
  line += h.Ok ? " ok=true" : " ok=false";
  if (!h.Name.empty()) line += " name=" + h.Name;
  line += " verified_day=" + h.VerifiedDay;
  line += " message=" + h.Message;
  return line;
}

std::size_t onlineCount(nodeRegistry& r, std::chrono::steady_clock::time_point now) {
  // Counting also erases, so the caller needs write access to r. A node last seen exactly ten
  // minutes ago still counts.
  std::erase_if(r.LastSeen, [&](const auto& kv) { return now - kv.second > kOnlineWindow; });
  return r.LastSeen.size();
}

}  // namespace witness
