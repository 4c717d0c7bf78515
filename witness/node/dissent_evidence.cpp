/*
 * Turns a split between this node's chain value for a day and those other witnesses signed into a
 * folder of evidence. The signed notes, board replies and archived records are gathered in memory
 * as name and content pairs, while an index collects the same names. The index is then encoded,
 * and a bilingual finding is written from it and the evidence, so both refer to files by the names
 * they are stored under. Folder count and total size are checked against their limits before the
 * whole set is handed over for writing.
 */
#include "witness/node/dissent_evidence.h"

#include "witness/core/notes/checkpoint.h"
#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/texts/time_text.h"
#include "witness/node/evidence_folder.h"
#include "witness/platform/clock.h"

namespace witness {
namespace {

// Relies on the caller having set Entry.File on each record of e and filled index's name lists,
// since the text cites files by those names. Sections depend on what the evidence holds, so the
// text claims no more than the folder can back up.
std::string findingText(const dissentEvidence& e, const dissentIndex& index) {
  const localTime t = localAt(e.Time);
  // The day is escaped once here because it is used twice: beside this node's value and inside the
  // export command near the end.
  const std::string day = terminalSafe(noteDay(e.Day));
  std::string s;
  s += "Varnel 社区见证节点 · 分歧证据 / community witness node · evidence of a split view\n";
  s += "节点版本 / node version: " + std::string(kVersion) + "\n";
  s += "平台 / platform: " + terminalSafe(index.Origin) + "\n";
  s += "时间 / time: " + dateTimeText(t) + " 本地 local (" + utcOffsetText(t.utcOffsetSeconds) +
       ") · " + utcClockText(e.Time) + " UTC\n\n";
  s += "分歧 / the split (日期 → 链值 / day → chain value):\n";
  s += "  本节点 / this node (" + terminalSafe(e.OurKey.empty() ? "?" : e.OurKey) + "): " + day +
       " → " + e.Ours + "\n";
  for (const peerNote& n : e.Others)
    s += "  对方 / other (" + terminalSafe(n.Sig.Key.Name) +
         (n.Trusted ? ", 已信任 / trusted" : "") + "): " + terminalSafe(n.Checkpoint.Day) + " → " +
         n.Checkpoint.Chain + "\n";
  s += "\n这些字节能证明的 / what these bytes show:\n";
  // An empty note means this node did not sign, so the error text stands where the file name
  // would. The same test in saveDissentEvidence decides whether the note file exists, which keeps
  // the two in step.
  if (!e.OurNote.empty()) {
    s += "  - " + std::string(kThisNodeNoteFileName) +
         ":本节点签名说,平台给它看的这一天的链值是上面本节点的值。\n"
         "    this node signed that the platform showed it the value above for the day.\n";
  } else {
    s += "  - 本节点未能签名 / this node could not sign: " + terminalSafe(e.OurNoteError) + "\n";
  }
  for (const std::string& file : index.OtherNotes)
    s += "  - " + file +
         ":对方的签名有效,它签名说平台给它看的是上面对方的值。\n"
         "    the other witness's signature holds: it signed that it was shown its value above.\n";
  for (const archivedRecordCopy& r : e.Records) {
    const std::string what = terminalSafe(noteDay(r.Entry.Day));
    // A record that does not recompute is still listed, but as possible archive damage and not as
    // support for this node's value.
    if (r.Recomputes) {
      s += "  - " + r.Entry.File + ":本节点存档的 " + what +
           " 的记录,从它之前的链值重新计算,正是本节点见证的链值 " + r.Entry.Chain +
           "。\n    this node's archived record of " + what +
           " recomputes, from the chain value before it, to the value it witnessed.\n";
    } else {
      s += "  - " + r.Entry.File + ":本节点存档的 " + what +
           " 的记录重新计算后不是本节点见证的链值(存档可能已损坏)。\n    this node's archived "
           "record of " + what + " does not recompute to the value it witnessed (the archive may "
           "be damaged).\n";
    }
  }
  if (e.Records.empty())
    s += "  - 本节点的见证存档里没有这一天的记录 / this node's witness archive holds no record of "
         "the day.\n";
  for (const auto& [file, url] : index.BoardReplies)
    s += "  - " + file + ":社区看板 " + terminalSafe(e.Board) + " 的原始回答(" + terminalSafe(url) +
         "),对方的签名记录取自这里。\n    the community board's raw reply the other notes came "
         "from.\n";
  s += "\n这些字节不能证明的 / what these bytes cannot show:\n"
       "  - 平台给谁看了哪一段历史。两个见证节点签名说的历史不同,说明至少有一方看到的历史与另一方\n"
       "    不同,但只凭这些字节无法判断哪一方被欺骗了。\n"
       "    which history the platform served whom. The two witnesses signed different\n"
       "    histories, so at least one was shown a history the other was not, but these bytes\n"
       "    alone cannot tell which side was deceived.\n";
  if (!e.Board.empty()) {
    s += "  - 密钥的年龄:看板回答里的 first_seen(看板第一次见到这个密钥的日子)和 contradicted\n"
         "    (它是否曾自相矛盾)是看板的说法,本节点无法核实。\n"
         "    key ages: first_seen (the day the board first saw the key) and contradicted\n"
         "    (whether it ever contradicted itself) in the board's replies are the board's word,\n"
         "    which this node cannot check.\n";
    // Nested under the board check, so BoardAges has no effect on the text when no board is named.
    if (e.BoardAges)
      s += "    这次分歧算作强分歧,依据的正是看板的这些说法:至少 3 个看板认识 30 天以上、从未自相\n"
           "    矛盾的密钥签了另一段历史。\n"
           "    This split counts as strong on the board's word alone: at least 3 keys the board\n"
           "    says it has known for 30 days or more, none contradicting itself, signed the other\n"
           "    history.\n";
  }
  s += "\n";
  s += "下一步 / what to do:\n"
       "  双方各自运行 witness --export-archive " + day +
       ",把导出的记录逐字节比对,并把双方的签名记录一起公开。\n"
       "  Both witnesses run witness --export-archive " + day +
       ", compare the exported records byte for byte, and publish both notes together.\n\n";
  s += "复核 / to recheck: witness-verify 本文件夹 / THIS-FOLDER\n";
  return s;
}

}  // namespace

evidenceOutcome saveDissentEvidence(const dissentEvidence& e, const std::string& root) {
  // Used for the root, limit and write failures alike: the folder stays empty and the reason goes
  // last.
  auto fail = [](std::string why) { return evidenceOutcome{{}, false, std::move(why)}; };
  if (std::string why = makeEvidenceRoot(root); !why.empty()) return fail(why);

  dissentIndex index;
  index.Version = std::string(kVersion);
  index.Time = e.Time;
  index.Origin = noteOrigin(e.BaseURL);
  index.Day = e.Day;
  index.Ours = e.Ours;
  index.Seen = e.SeenAround;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  if (!e.OurNote.empty()) {
    index.ThisNote = std::string(kThisNodeNoteFileName);
    files.emplace_back(index.ThisNote, e.OurNote);
  }
  // File names count from 1 while i counts from 0, so Others[0] becomes other-1.note.
  for (std::size_t i = 0; i < e.Others.size(); ++i) {
    index.OtherNotes.push_back("other-" + std::to_string(i + 1) + ".note");
    files.emplace_back(index.OtherNotes.back(), formatNote(e.Others[i].Note));
  }
  if (!e.Board.empty()) index.Board = e.Board;
  for (std::size_t i = 0; i < e.Replies.size(); ++i) {
    index.BoardReplies.emplace_back("board-" + std::to_string(i + 1) + ".json", e.Replies[i].URL);
    // A reply without a body still gets an empty file, so the name and URL already put in the
    // index have a file to match.
    files.emplace_back(index.BoardReplies.back().first, e.Replies[i].Body ? *e.Replies[i].Body : "");
  }
  // e is const, and the finding needs the records' file names, so they are set on a copy.
  dissentEvidence withNames = e;
  for (std::size_t i = 0; i < withNames.Records.size(); ++i) {
    archivedRecordCopy& r = withNames.Records[i];
    r.Entry.File = "record-" + std::to_string(i + 1) + ".json";
    // The entry is copied into the index, so its file name has to be set first.
    index.Records.push_back(r.Entry);
    files.emplace_back(r.Entry.File, r.Body);
  }
  // Encoded only after the notes, replies and records have been added, as later additions would be
  // missing from it. With an own note, two others, one reply and one record, this is the sixth
  // file and the finding the seventh.
  files.emplace_back(std::string(kDissentFileName), encodeDissentIndex(index));
  files.emplace_back(std::string(kFindingFileName), findingText(withNames, index));

  const evidenceRootUse use = evidenceRootUseOf(root);
  if (use.Folders >= kMaxEvidenceFolders) return fail(std::string(kEvidenceFoldersFull));
  std::uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.second.size();
  // The sum includes the index and the finding, already in the list. Reaching the byte limit
  // exactly is allowed, whereas a folder count already at its limit is refused.
  if (use.Bytes + bytes > kMaxEvidenceBytes) return fail(std::string(kEvidenceBytesFull));

  std::vector<evidenceFile> toWrite;
  for (const auto& [file, content] : files) toWrite.push_back({file, content, {}});
  auto folder = writeEvidenceFolder(root, compactStamp(localAt(e.Time)), toWrite);
  if (!folder) return fail(folder.error());
  return {*folder, false, {}};
}

}  // namespace witness
