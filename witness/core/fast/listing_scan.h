// A plain listing page read straight from the bytes: an array of anchor
// objects whose members are day, payload_hash and chain_hash with plain
// texts, most of them fixed-layout anchors taken by their fixed bytes. Anything else is left to the reader. Pure: no I/O.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "witness/core/ledger/records.h"

namespace witness {

// The anchors of body, viewing into body, when its first JSON value is an
// array of objects whose members are only "day", "payload_hash" and
// "chain_hash" (names spelled exactly so), each a string of ASCII without
// escapes or control bytes, with JSON whitespace anywhere between tokens. The result is
// then what reading body and binding it as a listing page gives. Nothing for
// any other body (null, escapes, other members or kinds, a fault), which the
// reader then takes.
std::optional<std::vector<anchorView>> scanListingPage(std::string_view body);

}  // namespace witness
