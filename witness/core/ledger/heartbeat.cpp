/*
 * Writes the heartbeat as JSON by hand, in a fixed member order, and renders the time-zone text
 * one of its members carries.
 */
#include "witness/core/ledger/heartbeat.h"

#include <cstdlib>

#include "witness/core/json/json_writer.h"

namespace witness {

std::string encodeHeartbeat(const heartbeat& h) {
  std::string out;
  out.reserve(256 + h.Message.size());
  // Keys are copied unescaped, so they must be plain literals.
  auto member = [&](std::string_view key, std::string_view value, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
    writeJSONString(out, value, true);
  };
  out += '{';
  member("chain_hash", h.ChainHash, true);
  member("message", h.Message);
  member("name", h.Name);
  member("node_id", h.NodeID);
  // A bare boolean, so it can't go through member, which writes text values.
  out += h.Ok ? ",\"ok\":true" : ",\"ok\":false";
  member("region", kRegion);
  member("tz", h.Tz);
  member("verified_day", h.VerifiedDay);
  member("version", kVersion);
  out += '}';
  return out;
}

std::string utcOffsetText(long offsetSeconds) {
  // -59 gives 0 and so a plus sign; -61 gives -1, shown as UTC-00:01.
  long minutes = offsetSeconds / 60;  // truncation drops the seconds toward zero
  char sign = minutes < 0 ? '-' : '+';
  long m = std::labs(minutes);
  char buf[16];
  std::string out = "UTC";
  out += sign;
  buf[0] = static_cast<char>('0' + (m / 60) / 10 % 10);
  buf[1] = static_cast<char>('0' + (m / 60) % 10);
  buf[2] = ':';
  buf[3] = static_cast<char>('0' + (m % 60) / 10);
  buf[4] = static_cast<char>('0' + (m % 60) % 10);
  out.append(buf, 5);
  return out;
}

std::string tzText(const std::optional<std::string>& witnessTZ, long offsetSeconds) {
  // The cut counts bytes, so it may split a multi-byte character.
  if (witnessTZ) return witnessTZ->substr(0, 40);
  return utcOffsetText(offsetSeconds);
}

}  // namespace witness
