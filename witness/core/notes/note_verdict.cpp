/*
 * Turns signed notes into printable lines and an exit status. verifyNoteFiles judges any number of
 * files, with keys the caller supplies, and also looks for one key signing different chain values
 * for a day. checkDissentFolder judges a folder of evidence: it first establishes this node's own
 * note, then compares the other notes with it, then recomputes the archived records. It collects
 * its findings on the way and writes them after the verdict. Both describe a note through noteHead
 * and sigText, the folder check by way of soleNote when it refuses one.
 */
#include "witness/core/notes/note_verdict.h"

#include "witness/core/notes/checkpoint.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/texts/format.h"
#include "witness/core/notes/note_compare.h"

namespace witness {
namespace {

std::string safe(std::string_view s) { return terminalSafe(s); }

// "FILE:LINE · ORIGIN · DAY · CHAIN": where a note is and what it says.
std::string noteHead(const peerNote& n) {
  std::string s = safe(n.Source) + ":" + std::to_string(n.Line);
  // An unreadable note gets only its place, as its checkpoint fields have nothing reliable to
  // show.
  if (n.Outcome == noteOutcome::unreadable) return s;
  return s + " · " + safe(n.Checkpoint.Origin) + " · " + safe(n.Checkpoint.Day) + " · " +
         n.Checkpoint.Chain;
}

std::string sigText(const peerNote& n) {
  // Prefers the name of the key that was matched. Without one, as when no key is known, it falls
  // back to the name the signature line claims.
  const std::string key = safe(n.Sig.Key.Name.empty() ? n.Sig.SignerName : n.Sig.Key.Name);
  switch (n.Outcome) {
    case noteOutcome::badSignature:
      return "签名无效 / the signature does not verify (" + safe(n.Sig.SignerName) + ")";
    case noteOutcome::noKey:
      return "没有公钥,无法核对 / no key to check it: " + key +
             "(用 --key 给出 / give it with --key)";
    case noteOutcome::unreadable:
      return "无法读取 / unreadable: " + safe(n.Error);
    // Every outcome not listed above is worded as a valid signature, so a new noteOutcome that
    // does not verify needs its own case.
    default:
      return "签名有效,密钥 " + key + (n.Trusted ? "(--key 给出)" : "(随记录附带)") +
             " / the signature verifies under key " + key +
             (n.Trusted ? " (given with --key)" : " (the key given with the note)");
  }
}

// The one note of a note file, checked; nothing when it is not exactly one
// verified checkpoint.
std::optional<peerNote> soleNote(const std::string& name,
                                 const std::expected<std::string, std::string>& bytes,
                                 std::string& why) {
  // why is written only on the paths that return nothing, so callers may read it only then.
  if (!bytes) {
    why = safe(name) + ": " + safe(bytes.error());
    return std::nullopt;
  }
  // No outside keys are passed, so a note in the folder has to bring its own key line to verify.
  std::vector<peerNote> notes = readPeerNotes(*bytes, name, {});
  // Catches both a file without a note and one with several, since either leaves unclear which
  // statement is meant.
  if (notes.size() != 1) {
    why = safe(name) + ": 不是一份签名记录 / not one note";
    return std::nullopt;
  }
  if (notes[0].Sig.Status != noteSigStatus::verified || notes[0].Outcome == noteOutcome::unreadable) {
    why = noteHead(notes[0]) + ": " + sigText(notes[0]);
    return std::nullopt;
  }
  return notes[0];
}

}  // namespace

noteVerdict verifyNoteFiles(const std::vector<namedBytes>& files, const std::vector<noteKey>& given) {
  noteVerdict v;
  std::vector<peerNote> all;
  for (const auto& [name, bytes] : files) {
    // An unreadable file is reported and skipped, and does not by itself make the result bad.
    if (!bytes) {
      v.Lines.push_back(safe(name) + ": " + safe(bytes.error()));
      continue;
    }
    std::vector<peerNote> notes = readPeerNotes(*bytes, name, given);
    if (notes.empty()) v.Lines.push_back(safe(name) + ": 没有签名记录 / holds no note");
    // Notes of all files go into one list, so that a contradiction between two files is found as
    // well as one inside a single file.
    for (peerNote& n : notes) all.push_back(std::move(n));
  }
  bool bad = false, usable = false;
  for (const peerNote& n : all) {
    v.Lines.push_back(noteHead(n) + ": " + sigText(n));
    bad = bad || n.Outcome == noteOutcome::badSignature;
    usable = usable || n.Sig.Status == noteSigStatus::verified;
  }
  // Each signature here may verify by itself; it is the pair of statements under one key that
  // makes the result bad.
  for (const selfContradiction& c : selfContradictions(all)) {
    bad = true;
    v.Lines.push_back(safe(c.KeyName) + " 对 " + safe(c.Day) + " 签了 " +
                      std::to_string(c.Chains.size()) + " 个不同的链值,自相矛盾 / signed " +
                      std::to_string(c.Chains.size()) + " different chain values for " +
                      safe(c.Day) + ": it contradicts itself");
  }
  // Bad outweighs usable: one verified and one failing note give 1, verified notes alone give 0,
  // and nothing but notes without a key, or no notes, gives 2.
  v.Status = bad ? 1 : usable ? 0 : 2;
  return v;
}

noteVerdict checkDissentFolder(std::string_view folder, dissentFiles f) {
  noteVerdict v;
  const dissentIndex& d = f.Index;
  const std::string day = safe(noteDay(d.Day));
  std::vector<std::string> unusable;
  std::vector<std::string> shown;
  std::string why;
  std::optional<peerNote> mine;
  // mine stays set only when the note is named, verifies, and agrees with the index on origin, day
  // and chain value. The middle test also assigns it.
  if (d.ThisNote.empty()) {
    unusable.push_back("文件夹里没有本节点的签名记录 / the folder holds no note of this node");
  } else if (!(mine = soleNote(d.ThisNote, f.ThisNote, why))) {
    unusable.push_back(why);
  } else if (mine->Checkpoint.Origin != d.Origin || mine->Checkpoint.Day != noteDay(d.Day) ||
             mine->Checkpoint.Chain != d.Ours) {
    unusable.push_back(safe(d.ThisNote) + ": 与 dissent.json 所说不符 / not what dissent.json says");
    // soleNote has already filled mine, so it must be cleared or the loop below would compare the
    // others with a note that was just refused.
    mine.reset();
  } else {
    shown.push_back("  本节点的签名记录 " + safe(d.ThisNote) + " 有效(密钥 " +
                    safe(mine->Sig.Key.Name) + "):平台给它看的 " + day + " 的链值是 " + d.Ours);
    shown.push_back("  this node's note " + safe(d.ThisNote) + " verifies (key " +
                    safe(mine->Sig.Key.Name) + "): the platform showed it " + d.Ours + " for " +
                    day);
  }
  bool disagreement = false;
  for (const auto& [name, bytes] : f.Others) {
    std::optional<peerNote> other = soleNote(name, bytes, why);
    // One unusable note is recorded and the rest are still examined.
    if (!other) {
      unusable.push_back(why);
      continue;
    }
    const checkpoint& c = other->Checkpoint;
    const std::string key = safe(other->Sig.Key.Name);
    shown.push_back("  对方的签名记录 " + safe(name) + " 有效(密钥 " + key + "):平台给它看的 " +
                    safe(c.Day) + " 的链值是 " + c.Chain);
    shown.push_back("  the other note " + safe(name) + " verifies (key " + key +
                    "): the platform showed it " + c.Chain + " for " + safe(c.Day));
    // The note is already listed as valid; it just cannot count towards a split without this
    // node's note or when it speaks of another platform.
    if (!mine || c.Origin != d.Origin) continue;
    // Say this node signed chain A for 2024-05-01. Chain B for 2024-05-01 is a split, and so is
    // chain A for 2024-05-02. Chain B for 2024-05-02 is neither, as different days normally have
    // different values.
    if (c.Day == mine->Checkpoint.Day && c.Chain != d.Ours) {
      disagreement = true;
      shown.push_back("    同一天,链值不同 / the same day, another chain value");
    } else if (c.Day != mine->Checkpoint.Day && c.Chain == d.Ours) {
      disagreement = true;
      shown.push_back("    同一链值,日期不同:历史被换了日期 / the same chain value under another "
                      "day: a relabelled history");
    }
  }
  // Index entries and file contents are paired by position, and the loop stops at the end of the
  // shorter list.
  for (std::size_t i = 0; i < d.Records.size() && i < f.Records.size(); ++i) {
    const dissentRecordFile& r = d.Records[i];
    const std::string what = safe(r.File) + " (" + safe(noteDay(r.Day)) + ")";
    if (!f.Records[i]) {
      // This goes to the findings and not to the unusable list, and leaves the verdict alone.
      shown.push_back("  存档记录无法读取 / an archived record cannot be read: " + what + ": " +
                      safe(f.Records[i].error()));
      continue;
    }
    auto c = checkDayText(*f.Records[i], r.Previous, r.Chain);
    // The record must parse, hold, and arrive at the value in the index; failing any of these
    // gives the line in the else branch, with the error text only if parsing failed.
    if (c && c->Holds && c->Chain == r.Chain) {
      shown.push_back("  本节点存档的记录 " + what + " 从之前的链值 " + r.Previous +
                      " 重新计算,得到本节点见证的链值 " + r.Chain);
      shown.push_back("  this node's archived record " + what + " recomputes from the chain "
                      "value before it, " + r.Previous + ", to the value it witnessed, " + r.Chain);
    } else {
      shown.push_back("  本节点存档的记录 " + what + " 重新计算后不是本节点见证的链值 / this "
                      "node's archived record " + what + " does not recompute to the value it "
                      "witnessed" + (c ? std::string() : ": " + safe(c.error())));
    }
  }
  // The later record comes first: the value before entry 0 must be the value entry 1 ends on. With
  // fewer than two there is no link to test.
  if (d.Records.size() == 2 && d.Records[0].Previous != d.Records[1].Chain)
    shown.push_back("  两条存档记录接不上 / the two archived records do not link");
  if (d.Records.empty())
    shown.push_back("  文件夹里没有本节点存档的记录 / the folder holds no archived record of this "
                    "node");
  v.Lines.push_back("分歧证据 / evidence of a split view: " + safe(folder));
  v.Lines.push_back("平台 / platform: " + safe(d.Origin));
  // Only the signed notes decide between 3 and 2. Archived records that fail to recompute or link
  // are shown below but do not change the status.
  if (disagreement && mine) {
    v.Status = 3;
    v.Lines.push_back("结论 / verdict: 两个见证者签名说平台给它们看了不同的历史(退出码 3)/ "
                      "two witnesses signed that the platform showed them different histories "
                      "(exit status 3)");
  } else {
    v.Status = 2;
    v.Lines.push_back("结论 / verdict: 这些签名记录不能说明有分歧(退出码 2)/ these notes do not "
                      "show a split (exit status 2)");
  }
  v.Lines.push_back("");
  v.Lines.push_back("这些字节能证明的 / what these bytes show:");
  // The findings were buffered so that the verdict could stand above them.
  v.Lines.insert(v.Lines.end(), shown.begin(), shown.end());
  for (const std::string& u : unusable) v.Lines.push_back("  无法使用 / unusable: " + u);
  v.Lines.push_back("这些字节不能证明的 / what these bytes cannot show:");
  // Stated whatever the verdict is, because two valid signatures prove that the histories differ
  // but not which one is true.
  v.Lines.push_back("  平台给谁看了哪一段历史:只凭这些字节无法判断哪一方被欺骗了。请比对双方用 "
                    "witness --export-archive " + day + " 导出的记录。");
  v.Lines.push_back("  which history the platform served whom: these bytes alone cannot tell "
                    "which side was deceived; compare both sides' witness --export-archive " +
                    day + ".");
  return v;
}

}  // namespace witness
