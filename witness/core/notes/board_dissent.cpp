/*
 * Turns board pages that are already parsed into a verdict for one round. Notes are gathered page
 * by page by addBoardNotes, with one seen set shared by the pages, and the whole batch then goes
 * to judgeBoardNotes, which compares the notes, groups the disagreeing ones by day and chain
 * value, and weighs each group. The other functions stand apart from that path: they work out the
 * cutoff day, look for this node's own note on a key page, and filter listed days against the
 * remembered ones.
 */
#include "witness/core/notes/board_dissent.h"

#include <algorithm>
#include <set>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/texts/time_text.h"

namespace witness {

void addBoardNotes(std::vector<boardNote>& into, boardNotesSeen& seen, const boardDayReply& page,
                   const std::string& source, std::size_t reply, const std::vector<noteKey>& trusted) {
  for (const boardDayNote& d : page.Notes) {
    // The pair is marked before the note is checked, so an entry that fails to verify also takes
    // its place and a repeat of it is not read again.
    if (!seen.emplace(d.Key, d.Chain).second) continue;
    std::vector<peerNote> found = readPeerNotes(d.Note, source, trusted);
    boardNote n;
    if (found.empty()) {
      n.Note.Source = source;
      n.Note.Error = "没有签名记录 / holds no note";
    } else {
      // A board keeps one note a post; anything after the first is not its.
      n.Note = std::move(found.front());
    }
    n.FiledKey = d.Key;
    n.FirstSeen = d.FirstSeen;
    n.Contradicted = d.Contradicted;
    n.Reply = reply;
    into.push_back(std::move(n));
  }
}

std::string oldKeyCutoff(std::int64_t unixSeconds) {
  // The first ten characters of the time text are the day: 1719748800 less 2592000 seconds is
  // 1717156800, which gives 2024-05-31.
  return utcText(unixSeconds - std::int64_t{kBoardKeyAgeDays} * 86400).substr(0, 10);
}

boardJudgement judgeBoardNotes(std::vector<boardNote>& notes, std::string_view origin,
                               const seenDays& seen, std::string_view ourKey,
                               std::string_view day, std::string_view oldCutoff) {
  boardJudgement j;
  std::vector<peerNote> checked;
  checked.reserve(notes.size());
  // The notes are moved out into a plain list for the comparison and moved back by index below, so
  // checked must keep its order and nothing may read notes[i].Note in between.
  for (boardNote& n : notes) checked.push_back(std::move(n.Note));
  comparePeerNotes(checked, origin, seen);
  // Keys that signed two chain values for one day in what was read here.
  std::set<std::string> contradicting;
  for (const selfContradiction& c : selfContradictions(checked)) contradicting.insert(c.KeyName);
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i].Note = std::move(checked[i]);

  auto isOld = [&](const boardNote& n) {
    // The board's claims are about the key it files under, so they count only when that key also
    // signed the note. Days compare as text, which works for YYYY-MM-DD, and the cutoff day itself
    // is still old.
    return n.FiledKey == n.Note.Sig.Key.Name && !n.Contradicted && n.FirstSeen <= oldCutoff &&
           !contradicting.contains(n.Note.Sig.Key.Name);
  };
  std::set<std::string> agreeing;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const peerNote& p = notes[i].Note;
    if (p.Sig.Status != noteSigStatus::verified) {
      if (p.Outcome == noteOutcome::badSignature || p.Outcome == noteOutcome::noKey ||
          p.Outcome == noteOutcome::unreadable)
        ++j.Unverified;
      continue;
    }
    if (p.Sig.Key.Name == ourKey) continue;
    if (p.Outcome == noteOutcome::same) {
      if (!day.empty() && p.Checkpoint.Day == day && agreeing.insert(p.Sig.Key.Name).second)
        j.Agreeing.push_back(p.Sig.Key.Name);
      continue;
    }
    if (!disagrees(p.Outcome)) continue;
    auto d = std::find_if(j.Dissents.begin(), j.Dissents.end(), [&](const boardDissent& x) {
      return x.Day == p.Checkpoint.Day && x.Theirs == p.Checkpoint.Chain;
    });
    if (d == j.Dissents.end()) {
      j.Dissents.push_back({p.Checkpoint.Day, p.Checkpoint.Chain, {}, false, 0, false});
      d = j.Dissents.end() - 1;
    }
    // One signer can come in twice, filed under two keys; its first note stands for it, so it adds
    // at most one to OldKeys.
    const bool known = std::any_of(d->Notes.begin(), d->Notes.end(), [&](std::size_t k) {
      return notes[k].Note.Sig.Key.Name == p.Sig.Key.Name;
    });
    if (!known) d->Notes.push_back(i);
  }
  for (boardDissent& d : j.Dissents) {
    auto rank = [&](std::size_t k) { return notes[k].Note.Trusted ? 0 : isOld(notes[k]) ? 1 : 2; };
    std::stable_sort(d.Notes.begin(), d.Notes.end(),
                     [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    for (std::size_t k : d.Notes) {
      d.Trusted = d.Trusted || notes[k].Note.Trusted;
      // A trusted key that is also old is counted here too.
      if (isOld(notes[k])) ++d.OldKeys;
    }
    d.Strong = d.Trusted || d.OldKeys >= kBoardOldKeys;
  }
  std::stable_sort(j.Dissents.begin(), j.Dissents.end(),
                   [](const boardDissent& a, const boardDissent& b) { return a.Day < b.Day; });
  return j;
}

bool holdsOwnNote(const boardKeyReply& page, const noteKey& ours, std::string_view origin,
                  std::string_view day, std::string_view chain) {
  const std::string hash = boardOriginHash(origin);
  for (const boardKeyNote& k : page.Notes) {
    if (k.OriginHash != hash || k.Day != day || k.Chain != chain) continue;
    // The filed fields tested above are only the board's word and pick the candidates; the signed
    // text itself must state the same.
    for (const peerNote& p : readPeerNotes(k.Note, {}, {ours})) {
      if (p.Sig.Status == noteSigStatus::verified && p.Sig.Key == ours &&
          p.Checkpoint.Origin == origin && p.Checkpoint.Day == day && p.Checkpoint.Chain == chain)
        return true;
    }
  }
  return false;
}

void daysToCheck(const boardDaysReply& page, const seenDays& seen,
                 std::vector<boardDayToCheck>& into, std::size_t& same) {
  for (const boardDaysEntry& e : page.Days) {
    // A listed day that this node has not witnessed counts neither way.
    const auto ours = seen.find(dayOfNoteDay(e.Day));
    if (!ours) continue;
    boardDayToCheck c{e.Day, {}};
    for (const boardChainCount& k : e.Chains)
      if (k.Chain != *ours && std::find(c.Chains.begin(), c.Chains.end(), k.Chain) == c.Chains.end())
        c.Chains.push_back(k.Chain);
    if (c.Chains.empty()) {
      ++same;
    } else {
      into.push_back(std::move(c));
    }
  }
}

}  // namespace witness
