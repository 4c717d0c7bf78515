/*
 * Keeps a simulated ledger's derived data in step with its days and serves pages and bodies from
 * it. Days feed the chain hashes, and days plus listing order feed the lookup maps and one
 * prebuilt listing text. After a change, relink has to run before reindex or indexAppended, since
 * anchors copy the hashes. Pages are then cut out of the prebuilt text by offset.
 */
#include "tools/ledger_sim/ledger.h"

#include <algorithm>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_writer.h"

namespace witness {

// Inserts payloadText and payloadHash as they are, without escaping, so the first must already be
// JSON.
std::string dayBody(std::string_view payloadText, std::string_view payloadHash, payloadFormat f) {
  std::string out;
  out.reserve(payloadText.size() + 110);
  if (f == payloadFormat::canonical) {
    out += "{\"payload\":";
    out += payloadText;
    out += ",\"payload_hash\":\"";
    out += payloadHash;
    out += "\"}";
  } else {
    out += "{\n  \"payload_hash\": \"";
    out += payloadHash;
    out += "\",\n  \"payload\": ";
    out += payloadText;
    out += "\n}\n";
  }
  return out;
}

// Continues from the hash of the day before from, which must already be right. A from beyond the
// end changes nothing.
void relink(simLedger& l, std::size_t from) {
  std::string chain(from == 0 || from > l.Days.size() ? std::string(kInitialChainValue)
                                                      : l.Days[from - 1].ChainHash);
  for (std::size_t i = from; i < l.Days.size(); ++i) {
    chain = chainValue(chain, l.Days[i].PayloadHash);
    l.Days[i].ChainHash = chain;
  }
}

// Each entry ends in a comma and its end is recorded, so ListingOffsets[k] is where entry k starts
// and there is one more offset than entries.
static void appendAnchor(simLedger& l, const simDay& d) {
  l.ListingText += "{\"day\":";
  writeJSONString(l.ListingText, d.Day, false);
  l.ListingText += ",\"payload_hash\":\"";
  l.ListingText += d.PayloadHash;
  l.ListingText += "\",\"chain_hash\":\"";
  l.ListingText += d.ChainHash;
  l.ListingText += "\"},";
  l.ListingOffsets.push_back(l.ListingText.size());
}

// Rebuilds everything from Days and Listing. Each listing value must be a valid position in Days;
// if a day name repeats, the later one wins in the maps.
void reindex(simLedger& l) {
  l.DayIndex.clear();
  l.DayIndex.reserve(l.Days.size());
  for (std::size_t i = 0; i < l.Days.size(); ++i) l.DayIndex[l.Days[i].Day] = i;
  l.ListingPos.clear();
  l.ListingPos.reserve(l.Listing.size());
  l.ListingText.clear();
  l.ListingText.reserve(l.Listing.size() * 170);
  l.ListingOffsets.assign(1, 0);
  for (std::size_t pos = 0; pos < l.Listing.size(); ++pos) {
    const simDay& d = l.Days[l.Listing[pos]];
    l.ListingPos[d.Day] = pos;
    appendAnchor(l, d);
  }
}

// Needs a newly added, already chained day at the back of Days; with no days, i would wrap around.
void indexAppended(simLedger& l) {
  std::size_t i = l.Days.size() - 1;
  l.DayIndex[l.Days[i].Day] = i;
  l.ListingPos[l.Days[i].Day] = l.Listing.size();
  l.Listing.push_back(i);
  if (l.ListingOffsets.empty()) l.ListingOffsets.push_back(0);
  appendAnchor(l, l.Days[i]);
}

std::string anchorsPage(const simLedger& l, std::string_view cursor) {
  std::size_t from = 0;
  if (!cursor.empty()) {
    auto it = l.ListingPos.find(std::string(cursor));
    if (it == l.ListingPos.end()) return "[]";
    from = it->second + 1;
  }
  std::size_t n = l.Listing.size();
  if (from >= n) return "[]";
  std::size_t to = std::min(n, from + kAnchorsPerPage);
  // With offsets 0, 170, 340, 510, from 1 and to 3 copy 339 bytes starting at 170, leaving off the
  // last comma.
  std::size_t a = l.ListingOffsets[from], b = l.ListingOffsets[to];
  std::string out;
  out.reserve(b - a + 1);
  out += '[';
  out.append(l.ListingText, a, b - a - 1);  // drop the last ','
  out += ']';
  return out;
}

// The pointer refers into l.Days, so it must not be kept across an append.
const std::string* dayBodyOf(const simLedger& l, std::string_view day) {
  auto it = l.DayIndex.find(std::string(day));
  return it == l.DayIndex.end() ? nullptr : &l.Days[it->second].Body;
}

}  // namespace witness
