// Holding other witnesses' checkpoints against this node's remembered days:
// what each note says, whether its signature holds and by whose key, and how
// its day and chain value compare with what this node witnessed. Two
// witnesses agree on all history up to a day exactly when their chain values
// for it are equal. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/note.h"
#include "witness/core/state/seen_days.h"

namespace witness {

enum class noteOutcome {
  same,          // the day is witnessed here with the same chain value
  differs,       // the day is witnessed here with another chain value
  relabelled,    // the chain value is witnessed here under another day
  notWitnessed,  // the day is not witnessed here
  otherOrigin,   // the note is about another platform
  badSignature,  // a signature by a given or known key does not verify
  noKey,         // no signature is by a key given or known
  unreadable,    // not a checkpoint note
};

// One note found in a file, checked and compared.
struct peerNote {
  std::string Source;  // where it was found (a file name), as the caller named it
  std::size_t Line = 0;
  signedNote Note;
  checkpoint Checkpoint;  // what the note says, when it is a checkpoint
  noteSigCheck Sig;
  bool Trusted = false;  // it verifies under a key of the trusted list
  noteOutcome Outcome = noteOutcome::unreadable;
  std::string Error;     // unreadable: why ("中文 / English")
  std::string OurChain;  // same, differs: this node's chain value for the day
  std::string OurDay;    // relabelled: the day (as noteDay writes it) this node holds it under
};

// The notes found in a file's bytes, their signatures checked against the
// keys given with them and the trusted keys (a note that verifies under a
// trusted key is Trusted), not yet compared: Outcome is badSignature, noKey
// or unreadable, or same until comparePeerNotes decides.
std::vector<peerNote> readPeerNotes(std::string_view bytes, const std::string& source,
                                    const std::vector<noteKey>& trusted);

// Decides the outcome of each note whose signature verified, against this
// node's origin and remembered days: another origin first, then the same
// chain value for the day, then the chain value under another day, then
// another chain value, then a day not witnessed.
void comparePeerNotes(std::vector<peerNote>& notes, std::string_view ourOrigin,
                      const seenDays& seen);

// A key that signed two different chain values for one day and origin.
struct selfContradiction {
  std::string KeyName;
  std::string Origin;
  std::string Day;
  std::vector<std::string> Chains;  // each once, in the order found
};
std::vector<selfContradiction> selfContradictions(const std::vector<peerNote>& notes);

// Whether an outcome is a disagreement with this node (differs, relabelled).
bool disagrees(noteOutcome o);
// Whether a note could be compared with this node's days at all (same or a
// disagreement).
bool compared(noteOutcome o);

// How many notes are the same as this node's, disagree with it, or could
// not be compared at all.
struct noteCounts {
  std::size_t Same = 0, Differ = 0, Other = 0;
};
noteCounts countOutcomes(const std::vector<peerNote>& notes);

// The outcome as one line's end, "中文 / English": "一致 / same", ...
std::string outcomeText(const peerNote& n);

// The keys of a trusted-key list: one verifier key text a line; empty lines
// and lines starting with "#" are passed over, and blanks around a key too.
struct trustedKeys {
  std::vector<noteKey> Keys;
  std::vector<std::size_t> BadLines;  // the numbers of lines that hold no key
};
trustedKeys parseTrustedKeys(std::string_view text);

}  // namespace witness
