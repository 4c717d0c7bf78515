/*
 * Holds the steps of a verification cycle that work on data already fetched. Pages are gathered
 * into a listing, which is reduced to one chain value a day in ascending order; compareSeen walks
 * that beside the remembered days and reports differences. The remaining functions turn results
 * into the message, the time zone text and the heartbeat's JSON.
 */
#include "witness/core/cycle_logic.h"

#include <algorithm>
#include <cstdlib>

#include "witness/core/json_writer.h"

namespace witness {

void appendPage(listing& l, const std::vector<anchor>& page) {
  for (const anchor& a : page) l.anchors.push_back({l.text.keep(a.Day), l.text.keep(a.ChainHash)});
}

listedChains listedChainMap(const std::vector<listedChain>& listed) {
  listedChains m = listed;
  auto byDay = [](const listedChain& x, const listedChain& y) { return x.Day < y.Day; };
  // A listing comes in ascending day order, which needs no sorting; anything
  // else is sorted, keeping the listing's order among repeats of a day.
  auto notAscending = [](const listedChain& x, const listedChain& y) { return !(x.Day < y.Day); };
  // Equal neighbours count as not ascending too, so this early return also means that no day
  // repeats.
  if (std::adjacent_find(m.begin(), m.end(), notAscending) == m.end()) return m;
  std::stable_sort(m.begin(), m.end(), byDay);
  // Of each run of one day, the last (the later listed) is kept.
  std::size_t kept = 0;
  // Entries a=1, b=2, a=3 sort to a=1, a=3, b=2; a=1 is skipped as its right neighbour has the
  // same day, leaving a=3, b=2. As kept never passes i, no unread entry is overwritten.
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i + 1 < m.size() && m[i + 1].Day == m[i].Day) continue;
    m[kept++] = m[i];
  }
  m.resize(kept);
  return m;
}

// Both sides are in ascending day order: one pass over each.
std::vector<std::string> compareSeen(const state& s, const listedChains& listed) {
  std::vector<std::string> problems;
  // This iterator never moves back, so a day out of order on either side would be reported as
  // vanished.
  auto it = listed.begin();
  for (auto [day, remembered] : s.Seen) {
    while (it != listed.end() && it->Day < day) ++it;
    if (it == listed.end() || it->Day != day) {
      problems.push_back(std::string("锚点消失: ").append(day));
    } else if (it->Chain != remembered) {
      problems.push_back(std::string("锚点被改: ").append(day));
    }
  }
  return problems;
}

std::string cycleMessage(const std::vector<std::string>& problems) {
  std::string m;
  // Joining stops once the text is past the limit, so a long list of problems costs no more than
  // its first few.
  for (std::size_t i = 0; i < problems.size() && m.size() <= kMessageLimit; ++i) {
    if (i > 0) m += "; ";
    m += problems[i];
  }
  // The cut counts bytes and can split a UTF-8 character.
  if (m.size() > kMessageLimit) m.resize(kMessageLimit);
  return m;
}

std::string successMessage(std::size_t verifiedDays, std::size_t seenDays) {
  if (verifiedDays > 0)
    return "本轮核验 " + std::to_string(verifiedDays) + " 天 ✓ 账本可信(累计见证 " +
           std::to_string(seenDays) + " 天)";
  return "账本无新增,历史 " + std::to_string(seenDays) + " 天完好";
}

std::string listingStuckText(std::string_view cursor) {
  return "锚点列表翻页不再前进(after=" + std::string(cursor) + " 已请求过),本轮停止拉取";
}

// Members are written in ascending order of their names, the boolean by hand because the helper
// writes only strings; a new member belongs at its sorted place.
std::string encodeHeartbeat(const heartbeat& h) {
  std::string out;
  out.reserve(256 + h.Message.size());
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
  out += h.Ok ? ",\"ok\":true" : ",\"ok\":false";
  member("region", kRegion);
  member("tz", h.Tz);
  member("verified_day", h.VerifiedDay);
  member("version", kVersion);
  out += '}';
  return out;
}

std::string utcOffsetText(long offsetSeconds) {
  long minutes = offsetSeconds / 60;  // truncation drops the seconds toward zero
  // The sign comes from the truncated minutes, so -59 seconds gives "+00:00", while -19800 seconds
  // is -330 minutes and gives "-05:30".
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
  // A value that is set but empty is still used; only an absent one falls back to the offset.
  if (witnessTZ) return witnessTZ->substr(0, 40);
  return utcOffsetText(offsetSeconds);
}

}  // namespace witness
