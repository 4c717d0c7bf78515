// Fuzz target: signed notes and the texts around them, as other witnesses
// hand them over. Any bytes are searched for notes; each note found must
// format to text that is found again as the same note, and each signature is
// checked. Each checkpoint text, verifier key, DER signature, base64 text and
// written day that reads must write back to the same bytes, and any bytes
// written as a day must read back. The trusted-key list, witness-crosscheck.json
// and dissent.json are read, and what they give written and read again the same;
// so is witness-boards.json. A board's replies are read, and the notes of a
// day page that reads are checked and judged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "witness/core/crypto/base64.h"
#include "witness/core/notes/board_dissent.h"
#include "witness/core/notes/board_memory.h"
#include "witness/core/notes/board_reply.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/crosscheck_record.h"
#include "witness/core/notes/dissent_index.h"
#include "witness/core/notes/note.h"
#include "witness/core/notes/note_compare.h"
#include "witness/core/notes/note_key.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkLines(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view line = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (auto key = parseVerifierKey(line)) check(verifierKeyText(*key) == line);
    if (auto raw = base64Decode(line)) check(base64Encode(*raw) == line);
    if (auto der = rawSignature(line)) check(derSignature(*der) == line);
    if (isNoteDay(line)) check(noteDay(dayOfNoteDay(line)) == line);
    const std::string written = noteDay(line);
    check(dayOfNoteDay(written) == line);
    if (!written.empty() && written.size() <= kCheckpointDayLimit) check(isNoteDay(written));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const foundNote& f : findNotes(bytes, kCheckpointHeader)) {
    if (!f.Error.empty()) continue;
    check(noteTextFault(f.Note.Text).empty());
    auto again = findNotes(formatNote(f.Note), kCheckpointHeader);
    check(again.size() == 1 && again[0].Error.empty() && again[0].Note == f.Note);
    (void)checkNoteSignatures(f.Note, {});
    if (auto c = parseCheckpoint(f.Note.Text)) check(checkpointText(*c) == f.Note.Text);
  }
  checkLines(bytes);
  (void)noteOrigin(bytes);
  (void)parseTrustedKeys(bytes);
  crosscheckRecord r = decodeCrosscheck(std::string(bytes));
  check(decodeCrosscheck(encodeCrosscheck(r)).Dissents == r.Dissents);
  if (auto d = decodeDissentIndex(std::string(bytes))) {
    auto again = decodeDissentIndex(encodeDissentIndex(*d));
    check(again && *again == *d);
  }
  boardMemory m = decodeBoardMemory(std::string(bytes));
  check(decodeBoardMemory(encodeBoardMemory(m)).Boards == m.Boards);
  if (auto day = readBoardDay(std::string(bytes))) {
    std::vector<boardNote> notes;
    boardNotesSeen read;
    addBoardNotes(notes, read, *day, "board", 0, {});
    const seenDays seen = {{day->Day, std::string(64, '0')}};
    boardJudgement j = judgeBoardNotes(notes, "origin", seen, "w/0000000000000000", day->Day, "2024-01-01");
    for (const boardDissent& d : j.Dissents)
      for (std::size_t k : d.Notes) check(k < notes.size());
    (void)followsFrom(day->Next, "/v1/day/0123456789abcdef/" + day->Day);
  }
  if (auto days = readBoardDays(std::string(bytes))) {
    std::vector<boardDayToCheck> more;
    std::size_t same = 0;
    daysToCheck(*days, seenDays{}, more, same);
    check(more.empty() && same == 0);
  }
  (void)readBoardKey(std::string(bytes));
  return 0;
}
