// The check of a day record in any JSON form, part by part, in memory that
// does not grow with the day: the record is laid out (day_layout.h), each
// part is read by the JSON reader on its own, and the payload's canonical text
// is made and hashed piece by piece, never held whole. A part is
//  - the record itself, with the objects and arrays among its members' values
//    standing in as {} and [] (bound as the reader's record is bound),
//  - each of those objects, with the arrays among its members' values
//    standing in as [0], [1], ... in text order (the payload's members, its
//    rates and totals read from it as from the whole payload),
//  - each run of elements of those arrays (kLayoutChunkBytes or so), read
//    element by element; one of the payload's is written in canonical form
//    for the digest and, for a kind's rows, checked by the row rules.
// Every byte of the record is read by the reader in exactly one part, and the
// parts join as one JSON text exactly when the whole reads, so the check is
// the reader's and the canonical writer's (checkDay), byte for byte. A record
// this check does not take (not an object, a payload bound from several
// members or none, a part that does not read, nesting past the reader's
// limit) is left to the reader, which decides it; so is any failure.
// Pure: no I/O, no threads of its own; the runs may be given to threads by
// the caller (laidOutRunner).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "witness/core/ledger/day_check.h"
#include "witness/core/fast/day_layout.h"
#include "witness/core/fast/laid_out_runner.h"

namespace witness {

// The check of body as checkDayText's reader makes it (readDayRecord then
// checkDay), from the chain value `previous`, against the chain value
// `listed` when one is given. Nothing when this check does not take the
// record; the reader then decides it, failure included. `chunkBytes` sizes
// the runs of elements (day_layout.h).
std::optional<dayCheck> checkLaidOutDay(std::string_view body, std::string_view previous,
                                        std::optional<std::string_view> listed,
                                        const laidOutRunner& runner = runInTurn,
                                        std::size_t chunkBytes = kLayoutChunkBytes);

// The same with the layout of body made already (layoutDay, or as the bytes
// arrived): nothing when there is none.
std::optional<dayCheck> checkLaidOutDay(std::string_view body, std::optional<dayLayout> layout,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed,
                                        const laidOutRunner& runner = runInTurn);

}  // namespace witness
