// The simulated platform's ledger as it is served: each day's ready response
// body and published digests, the listing order, and the pre-rendered anchor
// listing from which pages are cut. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace witness {

// How payload texts are written in day bodies.
enum class payloadFormat { canonical, pretty };

// One day of the chain as the platform publishes it.
struct simDay {
  std::string Day;
  std::string Body;         // the whole response of GET /ledger/days/DAY
  std::string PayloadHash;  // published payload_hash (in the body and the anchor)
  std::string ChainHash;    // published chain_hash
};

struct simLedger {
  std::vector<simDay> Days;          // chain order
  std::vector<std::size_t> Listing;  // indices into Days, in listing order
  payloadFormat Format = payloadFormat::canonical;
  std::uint64_t Seed = 1;            // the generator's seed (new days, pretty key order)
  int Rows = 20;                     // rows per kind of new days
  std::string Start = "2024-05-01";  // the first day's name when the chain is empty

  // Clean copies of days that a tamper switch changed, by index, for reset.
  std::map<std::size_t, simDay> Originals;

  // Derived by reindex(): looked up by the server.
  std::unordered_map<std::string, std::size_t> DayIndex;    // day -> index in Days
  std::unordered_map<std::string, std::size_t> ListingPos;  // day -> position in Listing
  std::string ListingText;  // every listed anchor's JSON object, each followed by ','
  std::vector<std::size_t> ListingOffsets;  // start of each anchor in ListingText, plus the end
};

// Most anchors in one listing page; a full page tells the node to ask again.
inline constexpr std::size_t kAnchorsPerPage = 400;

// The day record body: {"payload":TEXT,"payload_hash":"HASH"} (compact), or the
// same laid out over lines with payload_hash first (pretty).
std::string dayBody(std::string_view payloadText, std::string_view payloadHash, payloadFormat f);

// Recomputes every ChainHash from index `from` on, by the chain rule over the
// published payload hashes, starting from the chain value before `from`.
void relink(simLedger& l, std::size_t from = 0);

// Rebuilds DayIndex, ListingPos, ListingText and ListingOffsets from Days and
// Listing. Call after any change to either.
void reindex(simLedger& l);

// Appends Days.back() to the listing and the derived indexes (cheaper than a
// full reindex when a new day grows the chain).
void indexAppended(simLedger& l);

// The listing page after `cursor`: a JSON array of at most kAnchorsPerPage
// anchors that follow the listed day `cursor`, or the first ones when it is
// empty. An unlisted cursor gives "[]".
std::string anchorsPage(const simLedger& l, std::string_view cursor);

// The body for a day, or nullptr when the ledger has no such day. Days dropped
// from the listing still have bodies.
const std::string* dayBodyOf(const simLedger& l, std::string_view day);

}  // namespace witness
