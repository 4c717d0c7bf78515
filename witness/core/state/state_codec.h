// The witness state and its file form: one compact JSON object with node_id
// and seen, and the lenient reading that takes whatever a damaged or
// hand-edited file still says. Pure: no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "witness/core/state/file_stamp.h"
#include "witness/core/state/seen_days.h"

namespace witness {

// The state file as this node last saved or read it, so that a save with
// nothing changed since need not build the file's text: the NodeID it held
// and how the file system described the file then. Not part of the file.
struct stateFileMark {
  // The file then held exactly encodeState of the state, and its stamp was
  // settled, so that any later write shows in it.
  bool known = false;
  std::string nodeID;
  fileStamp stamp;
  // The store of Seen is the text the file held when it was read, which is
  // encodeState of the state for as long as Seen is unchanged and NodeID is
  // textNodeID.
  bool storeIsText = false;
  std::string textNodeID;
};

// What this node remembers between runs.
struct state {
  std::string NodeID;
  // Day as the anchor list names it -> the chain value computed for it.
  seenDays Seen;
  // Valid while Seen.changed is false and NodeID is the mark's.
  stateFileMark File;
};

// The state file's exact text: {"node_id":...,"seen":{...}} with members of
// seen in byte order of the days, no whitespace, no line end.
std::string encodeState(const state& s);

// Applies the content of a state file to s by the lenient rules: a text that
// is not one well-formed JSON text (a byte-order mark included) or not an
// object contributes nothing; node_id and seen are matched exactly or under
// case folding; a string node_id sets NodeID; an object seen adds its members
// (non-string values as empty chain values); a null seen empties Seen; other
// types change nothing. True when content is one well-formed JSON text whose
// value is an object; false when it contributed nothing for that reason.
// *verbatim, when given, learns whether content is exactly encodeState(s)
// (found cheaply for a file this node wrote into an empty state; false
// whenever that cannot be told without encoding).
bool decodeStateInto(std::string content, state& s, bool* verbatim = nullptr);

}  // namespace witness
