/*
 * Takes a posted body through its refusals in order: exactly one note, one signature with one key,
 * a checkpoint text and a key that parse, and last the signature itself. The first check that
 * fails gives the refusal, and only a signature that does not verify is told apart from a
 * malformed note. The postedNote is then filled from the parsed values.
 */
#include "witness/board/note_check.h"

#include "witness/core/notes/board_reply.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/note.h"
#include "witness/core/notes/note_key.h"

namespace witness {

namespace {

std::unexpected<noteRefusal> malformed(std::string reason) {
  return std::unexpected(noteRefusal{noteFault::malformed, std::move(reason)});
}

}  // namespace

std::expected<postedNote, noteRefusal> checkPostedNote(std::string_view body) {
  std::vector<foundNote> found = findNotes(body, kCheckpointHeader);
  if (found.empty())
    return malformed("the body holds no checkpoint note (its first line is " +
                     std::string(kCheckpointHeader) + ")");
  if (found.size() > 1)
    return malformed("the body holds " + std::to_string(found.size()) + " notes; post one at a time");
  if (!found[0].Error.empty()) return malformed(found[0].Error);
  const signedNote& n = found[0].Note;
  // Both counts must be one, as KeyTexts[0] is read below and taken as the signer's key.
  if (n.Signatures.size() != 1 || n.KeyTexts.size() != 1)
    return malformed("a note for the board carries one signature and the verifier key of its signer");
  auto cp = parseCheckpoint(n.Text);
  if (!cp) return malformed(cp.error());
  // The parsed key is dropped here: the step only gives an unreadable key its own reason before
  // the signature is checked.
  if (auto key = parseVerifierKey(n.KeyTexts[0]); !key) return malformed(key.error());
  const noteSigCheck check = checkNoteSignatures(n, {});
  if (check.Status == noteSigStatus::noKey)
    return malformed("the verifier key given is not the key of the note's signature");
  if (check.Status == noteSigStatus::bad)
    return std::unexpected(noteRefusal{noteFault::badSignature,
                                       "the signature of " + check.SignerName + " does not verify"});
  postedNote p;
  p.KeyName = check.Key.Name;
  p.Verifier = verifierKeyText(check.Key);
  p.Origin = cp->Origin;
  p.OriginHash = originHash(cp->Origin);
  p.Day = cp->Day;
  p.Chain = cp->Chain;
  p.Time = cp->Time;
  // Written anew from the parsed note, not copied from body.
  p.Body = formatNote(n);
  return p;
}

std::string originHash(std::string_view origin) { return boardOriginHash(origin); }

}  // namespace witness
