// The records the witness archive owes (days saved as witnessed while their
// record could not be written: a full disk), fetched again in a later round
// and kept once the archive has room. Each must give the chain value it was
// witnessed with from the one before it, so what is kept is what was
// witnessed. Not pure: it fetches and writes.
#pragma once

#include <cstdint>
#include <string>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/state/standing_findings.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/archive.h"
#include "witness/node/output.h"
#include "witness/platform/http.h"

namespace witness {

// The free space the archive leaves for the state and findings about to be
// saved: the state file's size twice over (the new one is written beside the
// old), with the findings and a little more.
std::uint64_t archiveReserve(const state& st, const standingFindings& f);

// Fetches the records owed that the listing shows with their witnessed
// value (kOwedPerRound at most) and keeps those that give it; a record that
// cannot be had this round waits for the next; one that cannot be kept
// counts toward giving it up (owedNotKept).
void keepOwedRecords(witnessArchive& a, const outputSink& out, httpClient& http,
                     const std::string& baseURL, const listedChains& listed);

}  // namespace witness
