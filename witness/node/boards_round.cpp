#include "witness/node/boards_round.h"

#include <algorithm>
#include <set>

#include "witness/core/notes/board_dissent.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/crosscheck_record.h"
#include "witness/node/board_client.h"
#include "witness/node/board_first_contact.h"
#include "witness/node/checkpoint_note.h"
#include "witness/node/config.h"
#include "witness/node/dissent_screen.h"
#include "witness/node/peer_files.h"
#include "witness/node/round_wait.h"
#include "witness/platform/clock.h"
#include "witness/platform/files.h"
#include "witness/platform/random.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

// Day pages read back in a round, and the time a board's round may take
// (no request starts after it); a first contact may take longer.
constexpr std::size_t kDayPagesPerRound = 12;
constexpr std::int64_t kBoardRoundMillis = 45 * 1000;
constexpr std::int64_t kFirstContactMillis = 120 * 1000;
// Notes and replies a dissent's folder keeps at most.
constexpr std::size_t kCaseNotes = 20;
constexpr std::size_t kCaseReplies = 8;

// What one board's round found.
struct boardVisit {
  std::string Shown;  // the board as lines name it
  int PostStatus = 0;
  bool OwnChecked = false, OwnHeld = false;
  std::vector<boardNote> Notes;
  boardNotesSeen Seen;  // the notes read, each once
  std::int64_t Claimed = -1;  // the board's count of keys for this node's chain value
  bool OursAllRead = false;   // every page of that chain value's notes was read
  bool Contacted = false;     // a first contact was made in the round
  firstContact Contact;
};

// The note's day page of the round, then (when it does not end on its first
// page) each chain value's pages, the other chain values first.
void readDay(boardClient& c, boardVisit& v, std::string_view hash, std::string_view day,
             std::string_view ours, const std::vector<noteKey>& trusted) {
  std::size_t pages = 0;
  auto read = [&](const std::string& path) -> std::optional<boardDayReply> {
    ++pages;
    auto page = getDay(c, path);
    if (page) addBoardNotes(v.Notes, v.Seen, *page, v.Shown, c.Kept.size() - 1, trusted);
    return page;
  };
  const std::string first = boardDayPath(hash, day);
  auto page = read(first);
  if (!page) return;
  std::vector<std::string> chains;
  for (const boardChainCount& k : page->Chains) {
    if (k.Chain == ours) {
      v.Claimed = k.Keys;
    } else {
      chains.push_back(k.Chain);
    }
  }
  if (page->Next.empty()) {
    v.OursAllRead = true;
    return;
  }
  // Then each chain value's pages, a page of each in turn, the other chain
  // values before this node's: a board's notes come the keys it has known
  // longest first, so many fresh keys on one chain value cannot crowd out
  // the old ones on another.
  chains.emplace_back(ours);
  std::vector<std::pair<std::string, std::string>> open;  // chain value, the path of its next page
  for (const std::string& chain : chains) open.emplace_back(chain, boardDayPath(hash, day, chain));
  while (!open.empty() && pages < kDayPagesPerRound) {
    for (auto it = open.begin(); it != open.end() && pages < kDayPagesPerRound;) {
      auto more = read(it->second);
      if (!more) return;
      if (more->Next.empty()) {
        if (it->first == ours) v.OursAllRead = true;
        it = open.erase(it);
        continue;
      }
      if (!followsFrom(more->Next, it->second)) {
        replyUnreadable(c, it->second, "a next link to another page");
        return;
      }
      it->second = more->Next;
      ++it;
    }
  }
}

// One board's round: the post, the day read back, this node's own note looked
// for, and the first contact when it is due.
boardVisit visit(boardClient& c, boardMemoryEntry& memory, const std::string& note,
                 const noteKey& ourKey, const settings& config, const state& st,
                 const cycleContext& ctx, const std::vector<noteKey>& trusted) {
  boardVisit v;
  v.Shown = noteOrigin(c.Base);
  const std::string origin = noteOrigin(config.baseURL);
  const std::string hash = boardOriginHash(origin);
  const std::string day = noteDay(ctx.cleanDay);
  auto status = postNote(c, note);
  if (!status) return v;
  v.PostStatus = *status;
  readDay(c, v, hash, day, ctx.cleanChain, trusted);
  if (!c.Failure.empty() || c.Stopped) return v;
  if (v.PostStatus == 200) {
    auto page = getKey(c, boardKeyPath(ourKey.Name));
    if (!page) return v;
    v.OwnChecked = true;
    v.OwnHeld = holdsOwnNote(*page, ourKey, origin, day, ctx.cleanChain);
  }
  if (memory.FirstContact != historyMark(st.NodeID)) {
    c.Deadline = std::max(c.Deadline, monotonicMillis() + kFirstContactMillis);
    v.Contacted = true;
    v.Contact = makeFirstContact(c, hash, st.Seen, v.Notes, v.Seen, v.Shown, trusted);
  }
  return v;
}

std::string postRefusal(int status) {
  switch (status) {
    case 400: return "看板说格式不对";
    case 403: return "看板说签名不成立";
    case 409: return "看板说你的密钥对这一天签过另一个链值";
    case 413: return "看板说签名记录太大";
    default: return "看板拒绝了";
  }
}

// The keys and names a dissent is told by: trusted keys, or the old ones.
std::string whoOf(const boardDissent& d, const std::vector<boardNote>& notes,
                  const std::string& shown) {
  if (d.Trusted) {
    std::vector<std::string> names;
    for (std::size_t k : d.Notes)
      if (notes[k].Note.Trusted) names.push_back(notes[k].Note.Sig.Key.Name);
    std::string who = "已信任的见证者 " + names[0];
    if (names.size() > 1) who += " 等 " + std::to_string(names.size()) + " 个";
    return who + ",来自看板 " + shown;
  }
  return "看板 " + shown + " 上 " + std::to_string(d.OldKeys) + " 个看板认识 30 天以上的密钥";
}

// Records each disagreeing key of the judgement with its day; returns the
// strong dissents as cases (those shown this round already left out) and
// counts the weak keys.
std::vector<dissentCase> casesOf(crossCheck& x, const boardVisit& v, const boardJudgement& j,
                                 const boardClient& c, int group, std::int64_t now,
                                 std::size_t& weakKeys) {
  std::vector<dissentCase> cases;
  std::set<std::string> weak;
  for (const boardDissent& d : j.Dissents) {
    for (std::size_t k : d.Notes) {
      const peerNote& n = v.Notes[k].Note;
      dissentRecord* r = findDissent(x.Record, n.Sig.Key.Name, d.Day);
      const bool strong = d.Strong;
      if (r == nullptr && (strong || x.Record.Dissents.size() < kCrosscheckRecordLimit)) {
        x.Record.Dissents.push_back({n.Sig.Key.Name, d.Day, d.Theirs, n.OurChain, n.OurDay,
                                     n.Trusted, now, false, {}});
        x.Record.changed = true;
      } else if (r != nullptr && n.Trusted && !r->Trusted) {
        r->Trusted = true;
        x.Record.changed = true;
      }
      if (!strong) weak.insert(n.Sig.Key.Name);
    }
    if (!d.Strong) continue;
    dissentCase cs;
    cs.Lead = v.Notes[d.Notes[0]].Note;
    cs.Who = whoOf(d, v.Notes, v.Shown);
    cs.Board = v.Shown;
    cs.BoardAges = !d.Trusted;
    cs.Group = group;
    std::vector<std::size_t> replies;
    for (std::size_t k : d.Notes) {
      cs.Keys.push_back(v.Notes[k].Note.Sig.Key.Name);
      if (cs.Notes.size() < kCaseNotes) cs.Notes.push_back(v.Notes[k].Note);
      const std::size_t reply = v.Notes[k].Reply;
      if (replies.size() < kCaseReplies && reply < c.Kept.size() &&
          std::find(replies.begin(), replies.end(), reply) == replies.end())
        replies.push_back(reply);
    }
    for (std::size_t r : replies) cs.Replies.push_back(c.Kept[r]);
    const bool told = std::all_of(cs.Keys.begin(), cs.Keys.end(), [&](const std::string& key) {
      return std::find(x.ToldThisRound.begin(), x.ToldThisRound.end(),
                       std::pair<std::string, std::string>(key, d.Day)) != x.ToldThisRound.end();
    });
    if (!told) cases.push_back(std::move(cs));
  }
  weakKeys = weak.size();
  return cases;
}

// The dim lines of one board's round.
void sayVisit(const outputSink& out, const boardVisit& v, const boardJudgement& j,
              std::size_t weakKeys) {
  const std::string& host = v.Shown;
  if (v.PostStatus != 200 && v.PostStatus != 429)
    say(out, kDim, "  看板 %s 没有收下你的签名: %s(HTTP %d)",
        {host, postRefusal(v.PostStatus), static_cast<long long>(v.PostStatus)});
  say(out, kDim, "  社区看板: %d 个节点与你一致(看板 %s)",
      {static_cast<long long>(j.Agreeing.size()), host});
  if (v.OwnChecked && !v.OwnHeld) say(out, kDim, "  看板没有保存你的签名(看板 %s)", {host});
  const long long verified = static_cast<long long>(j.Agreeing.size()) + (v.OwnHeld ? 1 : 0);
  if (v.OursAllRead && v.Claimed > verified)
    say(out, kDim, "  看板 %s 说有 %d 个密钥签了你的链值,本节点只核实了 %d 个",
        {host, static_cast<long long>(v.Claimed), verified});
  if (j.Unverified > 0)
    say(out, kDim, "  看板 %s 给出的 %d 个签名记录无法核实(签名无效或没有公钥),未计入",
        {host, static_cast<long long>(j.Unverified)});
  if (v.Contacted) {
    std::string line = formatText("  与社区看板首次核对(看板 %s): %d 天一致,%d 天看板列出了不同的链值",
                                  {host, static_cast<long long>(v.Contact.Same),
                                   static_cast<long long>(v.Contact.Differ)});
    if (v.Contact.Unchecked > 0)
      line += formatText(",其中 %d 天超出本轮的上限,没有细看",
                         {static_cast<long long>(v.Contact.Unchecked)});
    say(out, kDim, "%s", {line});
  }
  if (weakKeys > 0)
    say(out, kDim, "  社区看板: %d 个新的或未信任的密钥与你不一致(看板 %s),只记入 %s",
        {static_cast<long long>(weakKeys), host, std::string(kCrosscheckFileName)});
}

void readMemory(boardsRun& b) {
  if (b.MemoryRead) return;
  auto text = readWholeFile(b.MemoryPath);
  if (text) b.Memory = decodeBoardMemory(std::move(*text));
  b.MemoryRead = true;
}

}  // namespace

boardsRun startBoards(const settings& config) {
  boardsRun b;
  b.MemoryPath = siblingPath(config.statePath, kBoardsFileName);
  return b;
}

bool boardsDue(const settings& config, const cycleResult& r, const cycleContext& ctx) {
  return !config.boards.empty() && r.ok && !ctx.cleanDay.empty() && ctx.http != nullptr;
}

void boardsRound(boardsRun& b, crossCheck& x, const outputSink& out, const settings& config,
                 const state& st, const cycleContext& ctx, std::int64_t now) {
  auto note = checkpointToPost(x, out, config, ctx, now);
  if (!note || !x.Key) return;
  readMemory(b);
  readCrosscheckRecord(x);
  const trustedKeys trusted = readTrustedKeys(x.Paths.Trusted);
  const std::string origin = noteOrigin(config.baseURL);
  std::vector<dissentCase> cases;
  for (std::size_t i = 0; i < config.boards.size() && !stopRequested(); ++i) {
    boardMemoryEntry& memory = boardEntry(b.Memory, config.boards[i]);
    boardClient c;
    c.Http = ctx.http;
    c.Base = config.boards[i];
    c.Deadline = monotonicMillis() + kBoardRoundMillis;
    boardVisit v = visit(c, memory, *note, x.Key->Public, config, st, ctx, trusted.Keys);
    if (stopRequested()) return;
    if (!c.Failure.empty()) {
      logLine(out, "  看板 / board " + noteOrigin(c.Base) + ": " + c.Detail);
      if (!memory.Unreachable) {
        say(out, kDim, "  社区看板 %s 连不上: %s(恢复之前不再提示)", {noteOrigin(c.Base), c.Failure});
        memory.Unreachable = true;
        b.Memory.changed = true;
      }
      continue;
    }
    if (memory.Unreachable) {
      memory.Unreachable = false;
      b.Memory.changed = true;
    }
    // A key's age is the board's word, by the board's clock: a node whose
    // own clock runs ahead takes no fresh key for an old one.
    boardJudgement j = judgeBoardNotes(v.Notes, origin, st.Seen, x.Key->Public.Name,
                                       noteDay(ctx.cleanDay),
                                       oldKeyCutoff(c.BoardNow != 0 ? c.BoardNow : now));
    std::size_t weakKeys = 0;
    // The dissents a first contact brings share one folder, the earliest day's.
    std::vector<dissentCase> found =
        casesOf(x, v, j, c, v.Contacted ? static_cast<int>(i) + 1 : 0, now, weakKeys);
    sayVisit(out, v, j, weakKeys);
    for (dissentCase& cs : found) cases.push_back(std::move(cs));
    if (v.Contacted && v.Contact.Done && !c.Stopped) {
      memory.FirstContact = historyMark(st.NodeID);
      b.Memory.changed = true;
    }
  }
  std::stable_sort(cases.begin(), cases.end(), [](const dissentCase& l, const dissentCase& r) {
    return l.Lead.Checkpoint.Day < r.Lead.Checkpoint.Day;
  });
  showDissents(x, out, config, st, cases, now);
  if (x.Record.changed && replaceFile(x.Paths.Crosscheck, encodeCrosscheck(x.Record)).empty())
    x.Record.changed = false;
  if (b.Memory.changed && replaceFile(b.MemoryPath, encodeBoardMemory(b.Memory)).empty())
    b.Memory.changed = false;
}

void boardsInPause(boardsRun& b, crossCheck& x, const cycleContext& ctx, const settings& config,
                   const state& st, const cycleResult& r, std::int64_t pauseFrom,
                   const std::function<void(std::int64_t untilMillis)>& idle) {
  if (!boardsDue(config, r, ctx)) return;
  unsigned char random[2] = {0, 0};
  (void)secureRandom(random, sizeof random);
  const std::int64_t delay =
      static_cast<std::int64_t>((random[0] << 8 | random[1]) % (kBoardDelaySeconds * 1000 + 1));
  idle(delay);
  const std::int64_t left = delay - (monotonicMillis() - pauseFrom);
  if (left > 0 && !stopRequested()) waitForNextRound(ctx.out, static_cast<int>((left + 999) / 1000));
  if (stopRequested()) return;
  boardsRound(b, x, ctx.out, config, st, ctx, unixNow());
}

}  // namespace witness
