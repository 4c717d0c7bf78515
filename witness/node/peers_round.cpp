/*
 * Runs the node's side of the cross-check, with one crossCheck object carrying the key, the
 * dissent record and the told-once flags from round to round. startCrossCheck fills in the paths
 * and any existing key; after that, crossCheckRound renews the checkpoint on a good cycle and then
 * compares the peers' notes on every verdict. Disagreements go into the record, which is read from
 * disk only when there are notes to hold against it and written back only when changed.
 * checkpointToPost is the one path here that may make a key.
 */
#include "witness/node/peers_round.h"

#include <algorithm>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/texts/format.h"
#include "witness/core/notes/note_compare.h"
#include "witness/node/config.h"
#include "witness/node/dissent_screen.h"
#include "witness/node/peer_files.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

void sayKeySetAside(const outputSink& out, const keyFileOutcome& o) {
  if (!o.SetAside.empty()) say(out, kDim, "  密钥文件无法读取,已另存为 %s", {pathArg(o.SetAside)});
}

std::optional<std::string> keepCheckpoint(crossCheck& x, const outputSink& out,
                                          const settings& config, const cycleContext& ctx,
                                          long long verdictTime) {
  if (ctx.cleanDay.empty()) return std::nullopt;
  // The key file may have appeared since the start of the run, so it is looked for again while no
  // key is loaded. Passing false, unlike nodeKeyOnNeed, leaves making a key to the posting path.
  if (!x.Key && fileExists(x.Paths.Key)) {
    keyFileOutcome o = openNodeKey(x.Paths.Key, false);
    sayKeySetAside(out, o);
    x.Key = std::move(o.Key);
  }
  if (!x.Key) return std::nullopt;
  auto kept = keepCheckpointFile(x.Paths.Checkpoint, *x.Key, config.baseURL, ctx.cleanDay,
                                 ctx.cleanChain, verdictTime);
  if (kept) return std::move(*kept);
  // The write is tried again on later calls, but only the first failure of the run is said.
  if (!x.CheckpointFailureShown) {
    x.CheckpointFailureShown = true;
    say(out, kDim, "  检查点文件 %s 写入失败: %s", {pathArg(x.Paths.Checkpoint), kept.error()});
  }
  return std::nullopt;
}

// Every note of the files; a file that holds none stands as one unreadable note.
std::vector<peerNote> peersNotes(const std::vector<std::string>& files,
                                 const std::vector<noteKey>& trusted) {
  std::vector<peerNote> all;
  for (const std::string& file : files) {
    auto bytes = readNoteFile(file);
    std::vector<peerNote> notes;
    if (bytes) notes = readPeerNotes(*bytes, file, trusted);
    // A file that was read but gave no notes and a file that could not be read both become one
    // note with an Error, so neither vanishes from the counts.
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

// Compares all peer notes with the remembered days, says the counts, records new disagreements and
// passes the trusted ones on as cases. A missing folder or one without .note files ends it before
// the record is read or anything is written.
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

  readCrosscheckRecord(x);
  // Holds pointers into notes, so notes must not grow or be reordered from here until the cases
  // are built.
  std::vector<const peerNote*> strong;
  for (const peerNote& n : notes) {
    if (!disagrees(n.Outcome)) continue;
    dissentRecord* d = findDissent(x.Record, n.Sig.Key.Name, n.Checkpoint.Day);
    // The record has one entry per key name and day. The limit holds back only untrusted keys:
    // with the record full, a new dissent from a trusted key is still added.
    if (d == nullptr && (n.Trusted || x.Record.Dissents.size() < kCrosscheckRecordLimit)) {
      x.Record.Dissents.push_back({n.Sig.Key.Name, n.Checkpoint.Day, n.Checkpoint.Chain,
                                   n.OurChain, n.OurDay, n.Trusted, verdictTime, false, {}});
      x.Record.changed = true;
    } else if (d != nullptr && n.Trusted && !d->Trusted) {
      // The key has become trusted since the dissent was recorded; the entry is raised in place
      // and never lowered again here.
      d->Trusted = true;
      x.Record.changed = true;
    }
    if (n.Trusted) {
      // One line and one alarm per key and day, however many notes say so.
      const bool told = std::any_of(strong.begin(), strong.end(), [&](const peerNote* o) {
        return o->Sig.Key.Name == n.Sig.Key.Name && o->Checkpoint.Day == n.Checkpoint.Day;
      });
      // Three notes by one trusted key on the same day give one entry, the first; the other two
      // can still join its case as evidence below.
      if (!told) strong.push_back(&n);
    } else {
      say(out, kDim, "  与未信任的见证者 %s 不一致: %s(已记入 %s)",
          {n.Sig.Key.Name, dissentDetail(n), std::string(kCrosscheckFileName)});
    }
  }
  std::vector<dissentCase> cases;
  for (const peerNote* n : strong) {
    dissentCase c;
    c.Lead = *n;
    c.Who = "已信任的见证者 " + n->Sig.Key.Name;
    c.Keys = {n->Sig.Key.Name};
    // The folder keeps every verified note of the platform and day.
    c.Notes.push_back(*n);
    for (const peerNote& o : notes)
      if (&o != n && o.Sig.Status == noteSigStatus::verified &&
          o.Checkpoint.Origin == n->Checkpoint.Origin && o.Checkpoint.Day == n->Checkpoint.Day)
        c.Notes.push_back(o);
    cases.push_back(std::move(c));
  }
  showDissents(x, out, config, st, cases, verdictTime);
  // Saved after showDissents, so changes it makes to the record go into the same write. The flag
  // is cleared only when replaceFile returns no error text; after a failure the next round that
  // gets this far tries again.
  if (x.Record.changed && replaceFile(x.Paths.Crosscheck, encodeCrosscheck(x.Record)).empty())
    x.Record.changed = false;
}

}  // namespace

// The pointer leads into x.Key, so it holds only while x stays in place and its key is not
// replaced.
const loadedKey* nodeKeyOnNeed(crossCheck& x, const outputSink& out) {
  if (x.Key) return &*x.Key;
  keyFileOutcome o = openNodeKey(x.Paths.Key, true);
  sayKeySetAside(out, o);
  if (o.Made) say(out, kDim, "  已生成本节点的密钥 %s", {pathArg(x.Paths.Key)});
  x.Key = std::move(o.Key);
  return x.Key ? &*x.Key : nullptr;
}

void readCrosscheckRecord(crossCheck& x) {
  if (x.RecordRead) return;
  auto text = readWholeFile(x.Paths.Crosscheck);
  if (text) x.Record = decodeCrosscheck(std::move(*text));
  // Set even when there was no file to read, so the record in memory is never replaced by a later
  // read.
  x.RecordRead = true;
}

std::optional<std::string> checkpointToPost(crossCheck& x, const outputSink& out,
                                            const settings& config, const cycleContext& ctx,
                                            long long verdictTime) {
  // The day is tested first, so no key is made while there is no clean position to sign.
  if (ctx.cleanDay.empty() || nodeKeyOnNeed(x, out) == nullptr) return std::nullopt;
  return keepCheckpoint(x, out, config, ctx, verdictTime);
}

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
  // Emptied before peersRound, so that the list covers this verdict only.
  x.ToldThisRound.clear();
  // The returned note is not needed here; the call is made to keep the file current. The peers are
  // compared below even when the cycle failed.
  if (r.ok) (void)keepCheckpoint(x, out, config, ctx, verdictTime);
  peersRound(x, out, config, st, verdictTime);
}

}  // namespace witness
