// The evidence folder of a strong dissent: written into witness-evidence/
// beside the other evidence folders, under a temporary name renamed once
// complete, within the same limits (100 folders of the node's naming, 1 GiB
// in all), once per key and day. It holds this node's note for the day, the
// other witnesses' notes, this node's archived records of the day and the
// day before, its remembered days around it (dissent.json) and finding.txt,
// which keeps apart what these bytes show (the signatures hold; this node's
// record recomputes to its chain value) from what they cannot show (which
// history the platform served whom). A dissent that a community board showed
// keeps the board's replies too (board-1.json, ...). witness-verify rechecks it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/notes/dissent_index.h"
#include "witness/core/notes/note_compare.h"
#include "witness/node/evidence.h"

namespace witness {

// This node's archived record of a day, with what a recheck of it found.
struct archivedRecordCopy {
  dissentRecordFile Entry;  // File is set when the folder is written
  std::string Body;
  bool Recomputes = false;  // digest and chain value give Entry.Chain from Entry.Previous
};

// A board's reply kept as it came, for the folder of a dissent it showed.
struct boardReplyCopy {
  std::string URL;  // what was asked, password masked
  std::shared_ptr<const std::string> Body;
};

struct dissentEvidence {
  std::string BaseURL;
  std::int64_t Time = 0;  // the round's verdict time
  std::string Day;        // the ledger day
  std::string Ours;       // this node's chain value for it
  std::string OurNote;    // this node's note file for the day, empty when none
  std::string OurNoteError;  // why there is none
  std::string OurKey;        // its key's name
  std::vector<peerNote> Others;  // the other witnesses' notes of the day, the dissenting first
  std::vector<archivedRecordCopy> Records;  // the day first, then the day before
  dayChains SeenAround;
  // The board the other notes came through (as shown), empty for none; its
  // raw replies that served them; and whether the dissent rests on key ages,
  // which are the board's word.
  std::string Board;
  std::vector<boardReplyCopy> Replies;
  bool BoardAges = false;
};

evidenceOutcome saveDissentEvidence(const dissentEvidence& e, const std::string& root);

}  // namespace witness
