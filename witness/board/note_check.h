// What the board makes of a posted body: a checkpoint note whose signature
// verifies under the verifier key it carries, filed under its key, platform,
// day and chain value; or why not, as a malformed note (400) or a signature
// that does not verify (403). Pure: the signature check is the node's own
// (note.h, note_key.h), as is the reading of the checkpoint text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "witness/board/board_records.h"

namespace witness {

enum class noteFault {
  malformed,     // 400
  badSignature,  // 403
};

struct noteRefusal {
  noteFault Fault = noteFault::malformed;
  std::string Reason;  // one line, English
};

// The checked note of body: exactly one checkpoint note with one signature
// and the verifier key of that signature. Body in the result is the note as
// the node's checkpoint file holds it (bare line feeds, no byte-order mark).
// REQUIRES: body is at most kMaxNoteBytes long (the HTTP layer refuses more).
std::expected<postedNote, noteRefusal> checkPostedNote(std::string_view body);

// The origin hash of a platform: the first 16 hex digits of SHA-256 of the
// note's ORIGIN line (its text, without the line feed).
std::string originHash(std::string_view origin);

}  // namespace witness
