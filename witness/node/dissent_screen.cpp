/*
 * Puts disagreements over a day's history on the console, saves evidence for those on record and
 * reports the untold ones through one alarm command. showDissents prints the block for the whole
 * list first, then walks the cases: it finds their records in x.Record, reuses a folder or has
 * saveDissent gather chain values, notes and archived records, and collects the records still to
 * be alarmed. Evidence and Alarmed on those records carry the result into later calls, so the
 * caller must have made the records beforehand.
 */
#include "witness/node/dissent_screen.h"

#include <algorithm>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/texts/format.h"
#include "witness/node/alarm.h"
#include "witness/node/archive.h"
#include "witness/node/config.h"
#include "witness/node/verdict.h"

namespace witness {
namespace {

constexpr std::string_view kDissentHeadline = "⚠ 分歧:你和其他见证节点看到的账本历史不同";
// Remembered days on either side of a dissent's day that its folder lists.
constexpr std::size_t kSeenAround = 3;

// Cuts at 12 bytes and adds the ellipsis whatever the length: "0123456789abcdef" becomes
// "0123456789ab…". For display only; comparisons here use the full chain value.
std::string shortChain(std::string_view chain) { return std::string(chain.substr(0, 12)) + "…"; }

// This node's archived records of day and the day before it (as remembered),
// each rechecked from the chain value before it.
std::vector<archivedRecordCopy> archivedAround(const std::string& dir, const seenDays& seen,
                                               std::size_t at) {
  std::vector<archivedRecordCopy> out;
  // Day and chain value are matched as a pair, so that a copy of the same day under another chain
  // value is not taken for the remembered one.
  std::vector<std::pair<std::string, std::string>> wanted = {
      {std::string(seen.dayAt(at)), std::string(seen.chainAt(at))}};
  if (at > 0) wanted.emplace_back(seen.dayAt(at - 1), seen.chainAt(at - 1));
  auto found = findArchived(dir, [&](const archivedMeta& m) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const auto& w) { return m.Day == w.first && m.Chain == w.second; });
  });
  // The outer loop runs over wanted, not found, because Records must list the day first and the
  // day before it second.
  for (const auto& [day, chain] : wanted) {
    for (const archivedRecord& r : found) {
      if (r.Meta.Day != day || r.Meta.Chain != chain) continue;
      auto body = readArchived(r);
      // An unreadable copy is passed over so that a later match can serve; the break below ends
      // the search at the first readable one.
      if (!body) continue;
      archivedRecordCopy c{{{}, day, r.Meta.Previous, chain}, *body, false};
      auto check = checkDayText(*body, r.Meta.Previous, chain);
      // A record that fails the recheck is still kept, with Recomputes left false.
      c.Recomputes = check && check->Holds && check->Chain == chain;
      out.push_back(std::move(c));
      break;
    }
  }
  return out;
}

// The evidence folder of a strong dissent.
evidenceOutcome saveDissent(crossCheck& x, const outputSink& out, const settings& config,
                            const state& st, const dissentCase& c, long long verdictTime) {
  const peerNote& n = c.Lead;
  dissentEvidence e;
  e.BaseURL = config.baseURL;
  e.Time = verdictTime;
  // A relabelled history is shown by this node's note for the day it holds
  // the other's chain value under.
  const bool relabelled = n.Outcome == noteOutcome::relabelled;
  e.Day = dayOfNoteDay(relabelled ? n.OurDay : n.Checkpoint.Day);
  const std::size_t at = st.Seen.search(e.Day);
  if (at == st.Seen.size()) return {{}, false, "本机没有这一天的记录"};
  e.Ours = std::string(st.Seen.chainAt(at));
  // Without a key or a signature the folder is still written; OurNoteError then tells why OurNote
  // is empty.
  if (const loadedKey* key = nodeKeyOnNeed(x, out)) {
    e.OurKey = key->Public.Name;
    auto mine = signCheckpoint(*key, config.baseURL, e.Day, e.Ours, verdictTime);
    if (mine) {
      e.OurNote = formatNote(*mine);
    } else {
      e.OurNoteError = mine.error();
    }
  } else {
    e.OurNoteError = "没有密钥 / no key";
  }
  e.Others = c.Notes;
  e.Board = c.Board;
  e.BoardAges = c.BoardAges;
  e.Replies = c.Replies;
  e.Records = archivedAround(config.archiveRoot, st.Seen, at);
  // at is unsigned, so 3 is subtracted only when at is larger. Position 1 lists 0 to 4, position
  // 10 lists 7 to 13, both cut off at the end of Seen.
  for (std::size_t i = at > kSeenAround ? at - kSeenAround : 0;
       i < st.Seen.size() && i <= at + kSeenAround; ++i)
    e.SeenAround.emplace_back(st.Seen.dayAt(i), st.Seen.chainAt(i));
  return saveDissentEvidence(e, config.evidenceRoot);
}

}  // namespace

// A relabelled history is told by its two days, since both sides hold the same chain value; any
// other outcome by the two chain values for one day.
std::string dissentDetail(const peerNote& n) {
  if (n.Outcome == noteOutcome::relabelled)
    return formatText("对方 %s 的链值 %s 在本机是 %s 的链值(历史被换了日期)",
                      {n.Checkpoint.Day, shortChain(n.Checkpoint.Chain), n.OurDay});
  return formatText("%s 本机链值 %s,对方链值 %s",
                    {n.Checkpoint.Day, shortChain(n.OurChain), shortChain(n.Checkpoint.Chain)});
}

void showDissents(crossCheck& x, const outputSink& out, const settings& config, const state& st,
                  const std::vector<dissentCase>& cases, long long verdictTime) {
  // The block below reads cases[0], so an empty list has to end here, before the bell.
  if (cases.empty()) return;
  const std::string rule(56, '~');
  consoleWrite(out, "\a");
  say(out, kYellow, rule);
  say(out, kYellow, kDissentHeadline);
  for (std::size_t i = 0; i < cases.size() && i < kAlarmBlockProblems; ++i)
    say(out, kYellow, "  %s(%s)", {dissentDetail(cases[i].Lead), cases[i].Who});
  if (cases.size() > kAlarmBlockProblems)
    say(out, kYellow, "  …共 %d 处分歧", {static_cast<long long>(cases.size())});
  if (std::any_of(cases.begin(), cases.end(), [](const dissentCase& c) { return c.BoardAges; })) {
    say(out, kYellow, "  密钥“看板认识 30 天以上、从未自相矛盾”是看板的说法,本节点无法核实;");
    say(out, kYellow, "  它们的签名都已由本节点亲自验证。");
  }
  say(out, kYellow, "  本节点无法判断是哪一方被平台欺骗了:平台可能给不同的见证者看了不同的历史。");
  say(out, kYellow, "  请双方都用 witness --export-archive %s 导出这一天的记录逐字节比对,",
      {cases[0].Lead.Checkpoint.Day});
  say(out, kYellow, "  并把双方的签名记录(witness --checkpoint)一起公开。");
  say(out, kYellow, rule);

  std::vector<dissentRecord*> toAlarm;
  std::string message(kDissentHeadline.substr(kDissentHeadline.find("分歧")));
  std::string folder, folderError;
  std::vector<std::string> folderLines;  // each said once
  std::vector<std::pair<int, std::string>> groupFolders;
  // Compares the whole line, so cases sharing a folder print its path once. The text is passed
  // through %s, which keeps a percent sign in a path from being read as a format.
  auto sayOnce = [&](const char* format, const std::string& text, bool isPath) {
    const std::string line = format + text;
    if (std::find(folderLines.begin(), folderLines.end(), line) != folderLines.end()) return;
    folderLines.push_back(line);
    say(out, kDim, std::string(format) + "%s", {isPath ? pathArg(text) : fmtArg(text)});
  };
  for (const dissentCase& c : cases) {
    // Records are looked up by the day in the other's note, even for a relabelled history, whose
    // folder is about OurDay.
    const std::string& day = c.Lead.Checkpoint.Day;
    std::vector<dissentRecord*> records;
    for (const std::string& key : c.Keys) {
      x.ToldThisRound.emplace_back(key, day);
      if (dissentRecord* d = findDissent(x.Record, key, day)) records.push_back(d);
    }
    // A case with no record has nowhere to remember a folder or an alarm, so it gets neither,
    // though the block has shown it.
    if (records.empty()) continue;
    std::string saved, shared;
    for (const dissentRecord* d : records)
      if (saved.empty()) saved = d->Evidence;
    // Group 0 means no group and matches nothing. If two cases have group 2 and the first has just
    // written a folder, the second takes that one and saveDissent is not called again.
    for (const auto& [group, f] : groupFolders)
      if (c.Group != 0 && group == c.Group) shared = f;
    if (!saved.empty()) {
      sayOnce("  证据(此前已保存): ", saved, true);
    } else if (!shared.empty()) {
      saved = shared;
      sayOnce("  证据已保存: ", saved, true);
    } else {
      evidenceOutcome made = saveDissent(x, out, config, st, c, verdictTime);
      if (made.Error.empty()) {
        saved = made.Folder;
        sayOnce("  证据已保存: ", saved, true);
        if (c.Group != 0) groupFolders.emplace_back(c.Group, saved);
      } else {
        sayOnce("  证据未保存: ", made.Error, false);
      }
      if (folder.empty() && folderError.empty()) {
        folder = made.Folder;
        folderError = made.Error;
      }
    }
    for (dissentRecord* d : records) {
      // Only empty entries are filled: a key that already has a folder keeps it. After a failed
      // save they stay empty, so a later call tries again.
      if (!saved.empty() && d->Evidence.empty()) {
        d->Evidence = saved;
        x.Record.changed = true;
      }
    }
    // One alarmed key means the case has been told. With K1 alarmed and K2 new, K2 is just marked.
    // This follows the folder step, so K2 still gets its evidence path.
    if (std::any_of(records.begin(), records.end(), [](const dissentRecord* d) { return d->Alarmed; })) {
      for (dissentRecord* d : records) {
        if (d->Alarmed) continue;
        d->Alarmed = true;
        x.Record.changed = true;
      }
      continue;
    }
    // The separator depends on toAlarm being empty, so the message must grow before this case's
    // records are added.
    message += (toAlarm.empty() ? ": " : "; ") + dissentDetail(c.Lead) + "(" + c.Who + ")";
    for (dissentRecord* d : records) toAlarm.push_back(d);
  }
  if (toAlarm.empty()) return;
  if (!startAlarmCommand(out, config, "split", message, folder, folderError)) return;
  // Marked only once the command has started; otherwise the records stay unalarmed and the next
  // call tries again.
  for (dissentRecord* d : toAlarm) d->Alarmed = true;
  x.Record.changed = true;
}

}  // namespace witness
