#include "witness/node/peers_round.h"

#include <algorithm>

#include "witness/core/checkpoint.h"
#include "witness/core/day_check.h"
#include "witness/core/format.h"
#include "witness/core/note_compare.h"
#include "witness/node/alarm.h"
#include "witness/node/archive.h"
#include "witness/node/config.h"
#include "witness/node/dissent_evidence.h"
#include "witness/node/peer_files.h"
#include "witness/node/verdict.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

constexpr std::string_view kDissentHeadline = "⚠ 分歧:你和其他见证节点看到的账本历史不同";
// Remembered days on either side of a dissent's day that its folder lists.
constexpr std::size_t kSeenAround = 3;

std::string shortChain(std::string_view chain) { return std::string(chain.substr(0, 12)) + "…"; }

// What a disagreement says, for the console and the alarm command.
std::string dissentDetail(const peerNote& n) {
  if (n.Outcome == noteOutcome::relabelled)
    return formatText("对方 %s 的链值 %s 在本机是 %s 的链值(历史被换了日期)",
                      {n.Checkpoint.Day, shortChain(n.Checkpoint.Chain), n.OurDay});
  return formatText("%s 本机链值 %s,对方链值 %s",
                    {n.Checkpoint.Day, shortChain(n.OurChain), shortChain(n.Checkpoint.Chain)});
}

void sayKeySetAside(const outputSink& out, const keyFileOutcome& o) {
  if (!o.SetAside.empty()) say(out, kDim, "  密钥文件无法读取,已另存为 %s", {pathArg(o.SetAside)});
}

// This node's key, made on first need.
const loadedKey* keyOnNeed(crossCheck& x, const outputSink& out) {
  if (x.Key) return &*x.Key;
  keyFileOutcome o = openNodeKey(x.Paths.Key, true);
  sayKeySetAside(out, o);
  if (o.Made) say(out, kDim, "  已生成本节点的密钥 %s", {pathArg(x.Paths.Key)});
  x.Key = std::move(o.Key);
  return x.Key ? &*x.Key : nullptr;
}

void keepCheckpoint(crossCheck& x, const outputSink& out, const settings& config,
                    const cycleContext& ctx, long long verdictTime) {
  if (ctx.cleanDay.empty()) return;
  if (!x.Key && fileExists(x.Paths.Key)) {
    keyFileOutcome o = openNodeKey(x.Paths.Key, false);
    sayKeySetAside(out, o);
    x.Key = std::move(o.Key);
  }
  if (!x.Key) return;
  auto kept = keepCheckpointFile(x.Paths.Checkpoint, *x.Key, config.baseURL, ctx.cleanDay,
                                 ctx.cleanChain, verdictTime);
  if (kept || x.CheckpointFailureShown) return;
  x.CheckpointFailureShown = true;
  say(out, kDim, "  检查点文件 %s 写入失败: %s", {pathArg(x.Paths.Checkpoint), kept.error()});
}

// Every note of the files; a file that holds none stands as one unreadable note.
std::vector<peerNote> peersNotes(const std::vector<std::string>& files,
                                 const std::vector<noteKey>& trusted) {
  std::vector<peerNote> all;
  for (const std::string& file : files) {
    auto bytes = readNoteFile(file);
    std::vector<peerNote> notes;
    if (bytes) notes = readPeerNotes(*bytes, file, trusted);
    if (notes.empty()) {
      peerNote n;
      n.Source = file;
      n.Error = bytes ? std::string("没有签名记录 / holds no note") : bytes.error();
      notes.push_back(std::move(n));
    }
    for (peerNote& n : notes) all.push_back(std::move(n));
  }
  return all;
}

// This node's archived records of day and the day before it (as remembered),
// each rechecked from the chain value before it.
std::vector<archivedRecordCopy> archivedAround(const std::string& dir, const seenDays& seen,
                                               std::size_t at) {
  std::vector<archivedRecordCopy> out;
  std::vector<std::pair<std::string, std::string>> wanted = {
      {std::string(seen.dayAt(at)), std::string(seen.chainAt(at))}};
  if (at > 0) wanted.emplace_back(seen.dayAt(at - 1), seen.chainAt(at - 1));
  auto found = findArchived(dir, [&](const archivedMeta& m) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const auto& w) { return m.Day == w.first && m.Chain == w.second; });
  });
  for (const auto& [day, chain] : wanted) {
    for (const archivedRecord& r : found) {
      if (r.Meta.Day != day || r.Meta.Chain != chain) continue;
      auto body = readArchived(r);
      if (!body) continue;
      archivedRecordCopy c{{{}, day, r.Meta.Previous, chain}, *body, false};
      auto check = checkDayText(*body, r.Meta.Previous, chain);
      c.Recomputes = check && check->Holds && check->Chain == chain;
      out.push_back(std::move(c));
      break;
    }
  }
  return out;
}

// The evidence folder of a strong dissent n.
evidenceOutcome saveDissent(crossCheck& x, const outputSink& out, const settings& config,
                            const state& st, const peerNote& n,
                            const std::vector<peerNote>& notes, long long verdictTime) {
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
  if (const loadedKey* key = keyOnNeed(x, out)) {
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
  e.Others.push_back(n);
  for (const peerNote& o : notes)
    if (&o != &n && o.Sig.Status == noteSigStatus::verified &&
        o.Checkpoint.Origin == n.Checkpoint.Origin && o.Checkpoint.Day == n.Checkpoint.Day)
      e.Others.push_back(o);
  e.Records = archivedAround(config.archiveRoot, st.Seen, at);
  for (std::size_t i = at > kSeenAround ? at - kSeenAround : 0;
       i < st.Seen.size() && i <= at + kSeenAround; ++i)
    e.SeenAround.emplace_back(st.Seen.dayAt(i), st.Seen.chainAt(i));
  return saveDissentEvidence(e, config.evidenceRoot);
}

// The yellow block of the strong dissents, then, for each key and day, its
// evidence folder and, once, the alarm command.
void showStrong(crossCheck& x, const outputSink& out, const settings& config, const state& st,
                const std::vector<const peerNote*>& strong, const std::vector<peerNote>& notes,
                long long verdictTime) {
  const std::string rule(56, '~');
  consoleWrite(out, "\a");
  say(out, kYellow, rule);
  say(out, kYellow, kDissentHeadline);
  for (std::size_t i = 0; i < strong.size() && i < kAlarmBlockProblems; ++i)
    say(out, kYellow, "  %s(已信任的见证者 %s)", {dissentDetail(*strong[i]), strong[i]->Sig.Key.Name});
  if (strong.size() > kAlarmBlockProblems)
    say(out, kYellow, "  …共 %d 处分歧", {static_cast<long long>(strong.size())});
  say(out, kYellow, "  本节点无法判断是哪一方被平台欺骗了:平台可能给不同的见证者看了不同的历史。");
  say(out, kYellow, "  请双方都用 witness --export-archive %s 导出这一天的记录逐字节比对,",
      {strong[0]->Checkpoint.Day});
  say(out, kYellow, "  并把双方的签名记录(witness --checkpoint)一起公开。");
  say(out, kYellow, rule);

  std::vector<dissentRecord*> toAlarm;
  std::string message(kDissentHeadline.substr(kDissentHeadline.find("分歧")));
  std::string folder, folderError;
  for (const peerNote* n : strong) {
    dissentRecord* d = findDissent(x.Record, n->Sig.Key.Name, n->Checkpoint.Day);
    if (d == nullptr) continue;
    if (!d->Evidence.empty()) {
      say(out, kDim, "  证据(此前已保存): %s", {pathArg(d->Evidence)});
    } else {
      evidenceOutcome saved = saveDissent(x, out, config, st, *n, notes, verdictTime);
      if (saved.Error.empty()) {
        d->Evidence = saved.Folder;
        x.Record.changed = true;
        say(out, kDim, "  证据已保存: %s", {pathArg(saved.Folder)});
      } else {
        say(out, kDim, "  证据未保存: %s", {saved.Error});
      }
      if (folder.empty() && folderError.empty()) {
        folder = saved.Folder;
        folderError = saved.Error;
      }
    }
    if (d->Alarmed) continue;
    message += (toAlarm.empty() ? ": " : "; ") + dissentDetail(*n) + "(已信任的见证者 " +
               n->Sig.Key.Name + ")";
    toAlarm.push_back(d);
  }
  if (toAlarm.empty()) return;
  if (!startAlarmCommand(out, config, "split", message, folder, folderError)) return;
  for (dissentRecord* d : toAlarm) d->Alarmed = true;
  x.Record.changed = true;
}

void peersRound(crossCheck& x, const outputSink& out, const settings& config, const state& st,
                long long verdictTime) {
  if (!folderExists(x.Paths.Peers)) return;
  const std::vector<std::string> files = filesIn(x.Paths.Peers, ".note");
  if (files.empty()) return;
  const trustedKeys trusted = readTrustedKeys(x.Paths.Trusted);
  std::vector<peerNote> notes = peersNotes(files, trusted.Keys);
  comparePeerNotes(notes, noteOrigin(config.baseURL), st.Seen);
  const noteCounts counts = countOutcomes(notes);
  say(out, kDim, "  见证者互相核对: %d 个一致,%d 个不一致,%d 个无法比对",
      {counts.Same, counts.Differ, counts.Other});
  for (std::size_t line : trusted.BadLines)
    say(out, kDim, "  %s 第 %d 行不是公钥,已忽略", {pathArg(x.Paths.Trusted), static_cast<long long>(line)});
  for (const selfContradiction& c : selfContradictions(notes))
    say(out, kDim, "  见证者 %s 对 %s 签了 %d 个不同的链值,自相矛盾",
        {c.KeyName, c.Day, static_cast<long long>(c.Chains.size())});

  if (!x.RecordRead) {
    auto text = readWholeFile(x.Paths.Crosscheck);
    if (text) x.Record = decodeCrosscheck(std::move(*text));
    x.RecordRead = true;
  }
  std::vector<const peerNote*> strong;
  for (const peerNote& n : notes) {
    if (!disagrees(n.Outcome)) continue;
    dissentRecord* d = findDissent(x.Record, n.Sig.Key.Name, n.Checkpoint.Day);
    if (d == nullptr && (n.Trusted || x.Record.Dissents.size() < kCrosscheckRecordLimit)) {
      x.Record.Dissents.push_back({n.Sig.Key.Name, n.Checkpoint.Day, n.Checkpoint.Chain,
                                   n.OurChain, n.OurDay, n.Trusted, verdictTime, false, {}});
      x.Record.changed = true;
    } else if (d != nullptr && n.Trusted && !d->Trusted) {
      d->Trusted = true;
      x.Record.changed = true;
    }
    if (n.Trusted) {
      // One line and one alarm per key and day, however many notes say so.
      const bool told = std::any_of(strong.begin(), strong.end(), [&](const peerNote* o) {
        return o->Sig.Key.Name == n.Sig.Key.Name && o->Checkpoint.Day == n.Checkpoint.Day;
      });
      if (!told) strong.push_back(&n);
    } else {
      say(out, kDim, "  与未信任的见证者 %s 不一致: %s(已记入 %s)",
          {n.Sig.Key.Name, dissentDetail(n), std::string(kCrosscheckFileName)});
    }
  }
  if (!strong.empty()) showStrong(x, out, config, st, strong, notes, verdictTime);
  if (x.Record.changed && replaceFile(x.Paths.Crosscheck, encodeCrosscheck(x.Record)).empty())
    x.Record.changed = false;
}

}  // namespace

crossCheck startCrossCheck(const outputSink& out, const settings& config) {
  crossCheck x;
  x.Paths = checkpointPathsOf(config);
  if (fileExists(x.Paths.Key)) {
    keyFileOutcome o = openNodeKey(x.Paths.Key, false);
    sayKeySetAside(out, o);
    x.Key = std::move(o.Key);
  }
  return x;
}

void crossCheckRound(crossCheck& x, const outputSink& out, const settings& config,
                     const state& st, const cycleContext& ctx, const cycleResult& r,
                     long long verdictTime) {
  if (r.ok) keepCheckpoint(x, out, config, ctx, verdictTime);
  peersRound(x, out, config, st, verdictTime);
}

}  // namespace witness
