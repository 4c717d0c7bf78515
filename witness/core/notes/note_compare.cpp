/*
 * Turns other witnesses' files into peerNotes and sorts these by how they stand against this
 * node's days. readPeerNotes fills in what a note shows on its own; comparePeerNotes must run
 * after it, as it replaces the provisional outcome of a verified note. The counting and text
 * functions read the outcome left there, while selfContradictions needs only signatures and
 * checkpoints and so works without the comparison.
 */
#include "witness/core/notes/note_compare.h"

#include <optional>
#include <unordered_map>

namespace witness {

std::vector<peerNote> readPeerNotes(std::string_view bytes, const std::string& source,
                                    const std::vector<noteKey>& trusted) {
  std::vector<peerNote> out;
  for (foundNote& f : findNotes(bytes, kCheckpointHeader)) {
    peerNote p;
    p.Source = source;
    p.Line = f.Line;
    // Outcome starts as unreadable, so this exit and the next need only set Error.
    if (!f.Error.empty()) {
      p.Error = std::move(f.Error);
      out.push_back(std::move(p));
      continue;
    }
    p.Note = std::move(f.Note);
    auto c = parseCheckpoint(p.Note.Text);
    if (!c) {
      p.Error = c.error();
      out.push_back(std::move(p));
      continue;
    }
    p.Checkpoint = std::move(*c);
    p.Sig = checkNoteSignatures(p.Note, trusted);
    switch (p.Sig.Status) {
      case noteSigStatus::bad:
        p.Outcome = noteOutcome::badSignature;
        break;
      case noteSigStatus::noKey:
        p.Outcome = noteOutcome::noKey;
        break;
      case noteSigStatus::verified:
        // Compared by comparePeerNotes; until then nothing is known of the day.
        p.Outcome = noteOutcome::notWitnessed;
        // The SPKI decides, not the name: a note can verify by the key line it brings along and
        // still not be trusted.
        for (const noteKey& k : trusted)
          if (k.Spki == p.Sig.Key.Spki) p.Trusted = true;
        break;
    }
    out.push_back(std::move(p));
  }
  return out;
}

void comparePeerNotes(std::vector<peerNote>& notes, std::string_view ourOrigin,
                      const seenDays& seen) {
  // Chain value -> day, made the first time a note needs it.
  std::optional<std::unordered_map<std::string_view, std::string_view>> dayOfChain;
  for (peerNote& n : notes) {
    if (n.Sig.Status != noteSigStatus::verified || n.Checkpoint.Chain.empty()) continue;
    // Cleared so that another call with other remembered days keeps nothing from the one before.
    n.OurChain.clear();
    n.OurDay.clear();
    if (n.Checkpoint.Origin != ourOrigin) {
      n.Outcome = noteOutcome::otherOrigin;
      continue;
    }
    // Notes spell a day differently from seen: "2024%2005%2003" is looked up as "2024 05 03".
    const auto ours = seen.find(dayOfNoteDay(n.Checkpoint.Day));
    if (ours) n.OurChain = std::string(*ours);
    if (ours && *ours == n.Checkpoint.Chain) {
      n.Outcome = noteOutcome::same;
      continue;
    }
    // This walks all of seen, so a note that already matched its day never causes it. For a chain
    // value held under two days, try_emplace keeps the first one met.
    if (!dayOfChain) {
      dayOfChain.emplace();
      for (auto [day, chain] : seen) dayOfChain->try_emplace(chain, day);
    }
    // Asked before differs: a note that gives 2024-05-02 the chain value held here for 2024-05-01
    // is relabelled, though its own day differs too. OurChain then still holds this node's value
    // for 2024-05-02.
    if (auto it = dayOfChain->find(n.Checkpoint.Chain); it != dayOfChain->end()) {
      n.Outcome = noteOutcome::relabelled;
      n.OurDay = noteDay(it->second);
      continue;
    }
    n.Outcome = ours ? noteOutcome::differs : noteOutcome::notWitnessed;
  }
}

std::vector<selfContradiction> selfContradictions(const std::vector<peerNote>& notes) {
  std::vector<selfContradiction> out;
  for (const peerNote& n : notes) {
    if (n.Sig.Status != noteSigStatus::verified || n.Checkpoint.Chain.empty()) continue;
    // Points into out and is good for this round only, since a later push_back may move the
    // elements.
    selfContradiction* c = nullptr;
    for (selfContradiction& x : out)
      if (x.KeyName == n.Sig.Key.Name && x.Origin == n.Checkpoint.Origin &&
          x.Day == n.Checkpoint.Day)
        c = &x;
    if (c == nullptr) {
      out.push_back({n.Sig.Key.Name, n.Checkpoint.Origin, n.Checkpoint.Day, {}});
      c = &out.back();
    }
    bool known = false;
    for (const std::string& chain : c->Chains) known = known || chain == n.Checkpoint.Chain;
    if (!known) c->Chains.push_back(n.Checkpoint.Chain);
  }
  // A group opens with one chain value, so only a second, different one makes a contradiction: A,
  // D, A stays as {A, D}, while A, A is dropped.
  std::erase_if(out, [](const selfContradiction& c) { return c.Chains.size() < 2; });
  return out;
}

bool disagrees(noteOutcome o) { return o == noteOutcome::differs || o == noteOutcome::relabelled; }

bool compared(noteOutcome o) { return o == noteOutcome::same || disagrees(o); }

// Each note lands in exactly one count, so the three add up to notes.size(). A bad signature or an
// unreadable note goes to Other.
noteCounts countOutcomes(const std::vector<peerNote>& notes) {
  noteCounts c;
  for (const peerNote& n : notes) {
    if (n.Outcome == noteOutcome::same) {
      ++c.Same;
    } else if (disagrees(n.Outcome)) {
      ++c.Differ;
    } else {
      ++c.Other;
    }
  }
  return c;
}

std::string outcomeText(const peerNote& n) {
  const std::string& day = n.Checkpoint.Day;
  // Without a default, the compiler can warn when a new outcome has no text here.
  switch (n.Outcome) {
    case noteOutcome::same:
      return "一致 / same";
    case noteOutcome::differs:
      return "不一致 / differs: 平台给对方看的是 " + day + " 或之前的另一段历史 / the platform "
             "showed the other node another history on or before " + day;
    case noteOutcome::relabelled:
      return "同一链值在本机是另一天 " + n.OurDay + "(历史被换了日期)/ same chain value under "
             "another day here: " + n.OurDay + " (a relabelled history)";
    case noteOutcome::notWitnessed:
      return "本机未见证这一天 / not witnessed here";
    case noteOutcome::otherOrigin:
      return "另一个平台 " + n.Checkpoint.Origin + " / another platform: " + n.Checkpoint.Origin;
    case noteOutcome::badSignature:
      return "签名无效 / bad signature";
    case noteOutcome::noKey:
      return "没有签名者的公钥,无法核对 / no key to check the signature";
    case noteOutcome::unreadable:
      return "无法读取 / unreadable: " + n.Error;
  }
  return {};
}

trustedKeys parseTrustedKeys(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  trustedKeys t;
  // The step also runs on continue, so blank and comment lines are counted and BadLines holds the
  // line numbers of the whole file.
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // Trimming comes before the tests below, so a line of blanks counts as empty and an indented
    // "#" line as a comment.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto k = parseVerifierKey(line)) {
      t.Keys.push_back(std::move(*k));
    } else {
      t.BadLines.push_back(number);
    }
  }
  return t;
}

}  // namespace witness
