// Signed notes: a text and the signature lines that vouch for it, written and
// found again in files that people pass from hand to hand. Pure: no I/O (the
// signature check comes from the system's crypto library, note_key.h).
//
// The format, shared by the node, witness-verify and the community board:
//
//     TEXT          one or more lines, each ending in a line feed
//     (empty line)
//     — NAME BASE64(KEYID ‖ SIGNATURE)      one or more signature lines
//     NAME+KEYID+BASE64(0x02 ‖ SPKI)         zero or more verifier key lines
//
// The text is valid UTF-8 without control characters (but the line feeds)
// and without an empty line; it is what is signed, byte for byte. A
// signature line is U+2014 EM DASH, a space, the key's name, a space and the
// base64 of the key ID (4 bytes, big-endian) followed by the DER signature.
// Up to here this is the signed-note format. The verifier key lines that
// follow are this system's addition: they carry the public key of each
// signer beside the note, so that anyone can check the signature from the
// file alone (a key is taken only when its name and key ID are those of its
// SPKI, note_key.h); strip them and a plain signed note is left. One note
// with one key stays well under 1 KiB, which is what a board takes in one
// POST.
//
// A file may hold several notes. Each one starts at a line that is exactly
// its text's first line (for a checkpoint, "witness-checkpoint/v1"); lines
// outside notes are passed over, so a note pasted among other text is still
// found. A note ends after its last signature or key line: at an empty
// line, the end of the file, the next note's first line, or any line of
// another form. A UTF-8 byte-order mark at the start and a carriage return
// before each line feed are passed over, as a note saved with Notepad has
// them; the text checked is always the one with bare line feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/notes/note_key.h"

namespace witness {

// The start of a signature line: U+2014 EM DASH and a space.
inline constexpr std::string_view kSignaturePrefix = "\xE2\x80\x94 ";
// Bytes of a note's text at most.
inline constexpr std::size_t kNoteTextLimit = 640;
// Signature lines and key lines a note may carry, each.
inline constexpr std::size_t kNoteLinesLimit = 8;

struct noteSignature {
  std::string Name;       // the key's name
  std::uint32_t KeyID = 0;
  std::string Signature;  // DER
  bool operator==(const noteSignature&) const = default;
};

struct signedNote {
  std::string Text;                      // every line with its line feed
  std::vector<noteSignature> Signatures;
  std::vector<std::string> KeyTexts;     // verifier key lines given with it, as written
  bool operator==(const signedNote&) const = default;
};

// The note's lines as written to a file: its text, an empty line, its
// signature lines and its key lines, each ending in a line feed.
std::string formatNote(const signedNote& n);

// The signature line of sig, with its line feed.
std::string signatureLine(const noteSignature& sig);

// One note found in a file: the note, or why what starts like one is not one.
struct foundNote {
  std::size_t Line = 0;  // the line its first line is on, from 1
  std::string Error;     // empty when Note holds the note ("中文 / English" otherwise)
  signedNote Note;
};

// Every note in bytes whose text starts with the line firstLine, in order.
// A note that breaks the format is found with the reason, and the search
// goes on after it.
std::vector<foundNote> findNotes(std::string_view bytes, std::string_view firstLine);

// Whether text can be a note's text: not empty, at most kNoteTextLimit bytes,
// each line ending in a line feed, no empty line, valid UTF-8 without control
// characters but the line feeds. The reason ("中文 / English") when it cannot,
// else empty.
std::string noteTextFault(std::string_view text);

// How the signatures of a note check out against the keys given with it and
// the keys known to the caller.
enum class noteSigStatus {
  verified,  // a known key's signature verifies, and no known key's fails
  bad,       // a known key's signature does not verify, or a given key is
             // not the key it names
  noKey,     // no signature is by a key that is given or known
};

struct noteSigCheck {
  noteSigStatus Status = noteSigStatus::noKey;
  noteKey Key;              // verified: the first key whose signature verifies
  std::string SignerName;   // the name of the first signature (for noKey and bad)
};

// Checks every signature of n whose name and key ID are those of a key in
// known or of a key line given with n.
noteSigCheck checkNoteSignatures(const signedNote& n, const std::vector<noteKey>& known);

}  // namespace witness
