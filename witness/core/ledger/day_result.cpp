/*
 * Derives a day's chain value from the previous one and settles whether the day holds.
 */
#include "witness/core/ledger/day_result.h"

#include <utility>

#include "witness/core/crypto/digest.h"

namespace witness {

dayCheck chainCheck(std::string digest, std::string payloadHash, std::string_view previous,
                    std::optional<std::string_view> listed) {
  dayCheck c;
  c.Digest = std::move(digest);
  c.PayloadHash = std::move(payloadHash);
  c.Previous = std::string(previous);
  // Reads c.Digest, not digest, whose text was moved out above.
  c.Chain = chainValue(previous, c.Digest);
  c.Holds = c.Digest == c.PayloadHash && (!listed || c.Chain == *listed);
  return c;
}

}  // namespace witness
