// The node and the community boards, end to end: the real board (SQLite) for
// the honest cases, a scripted one that lies, a board out of reach, two nodes
// shown two histories meeting on one board, keys the board has known for a
// month (its clock set back for the test), and a new node facing a rewritten
// past at its first contact. Under wine the node under test is the Windows
// build, posting through WinHTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/board_support.h"
#include "tests/node_fixture.h"
#include "tests/two_witnesses.h"
#include "witness/board/board_http.h"
#include "witness/board/test_notes.h"
#include "witness/core/notes/board_reply.h"
#include "witness/core/notes/crosscheck_record.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/notes/note.h"

namespace witness::e2e {
namespace {

std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }
std::string yellow(const std::string& s) { return "\x1b[33m" + s + "\x1b[0m\n"; }
std::string jsonText(std::string_view s) {
  std::string out;
  writeJSONString(out, s, false);
  return out;
}

// A board serves a day page up to a second old: what was posted since shows
// once this has passed.
void letPagesAge() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

// The key that signed the one note in text.
noteKey signerOf(const std::string& text) {
  auto found = findNotes(text, kCheckpointHeader);
  EXPECT_EQ(found.size(), 1u) << text;
  if (found.empty()) return {};
  return checkNoteSignatures(found[0].Note, {}).Key;
}

// The yellow block of strong dissents: a line each, then what to do about day.
std::string splitBlock(const std::vector<std::string>& lines, const std::string& day,
                       bool boardAges = false) {
  const std::string rule = yellow(std::string(56, '~'));
  std::string s = "\a" + rule + yellow("⚠ 分歧:你和其他见证节点看到的账本历史不同");
  for (const std::string& l : lines) s += yellow("  " + l);
  if (boardAges)
    s += yellow("  密钥“看板认识 30 天以上、从未自相矛盾”是看板的说法,本节点无法核实;") +
         yellow("  它们的签名都已由本节点亲自验证。");
  return s + yellow("  本节点无法判断是哪一方被平台欺骗了:平台可能给不同的见证者看了不同的历史。") +
         yellow("  请双方都用 witness --export-archive " + day + " 导出这一天的记录逐字节比对,") +
         yellow("  并把双方的签名记录(witness --checkpoint)一起公开。") + rule;
}

std::string splitLine(const std::string& day, const std::string& ours, const std::string& theirs,
                      const std::string& who) {
  return day + " 本机链值 " + ours.substr(0, 12) + "…,对方链值 " + theirs.substr(0, 12) + "…(" + who + ")";
}

struct NodeBoardsE2E : nodeFixture {
  const std::string x = std::string(64, 'e'), y = std::string(64, 'f');
  std::string alarmEnv = underWine()
      ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =!WITNESS_VERDICT! >> alarms.txt\""
      : "WITNESS_ALARM_COMMAND=printf '%s ' \"$WITNESS_VERDICT\" >> alarms.txt";

  std::string origin() { return platform.url().substr(7); }
  void useBoards(const std::string& list) { env.push_back("WITNESS_BOARDS=" + list); }
  fs::path boardDir() {
    fs::create_directories(dir / "board");
    return dir / "board";
  }
  // A real board of its own on SQLite, new keys from loopback without limit.
  boardProcess realBoard(std::vector<std::string> boardEnv = {}) {
    return startBoard(boardDir(), {"--db", "sqlite:board.sqlite", "--new-keys-per-address", "0"},
                      std::move(boardEnv));
  }
  void post(int port, const std::string& note) {
    httpReply r = boardRequest(port, "POST", "/v1/checkpoint", note);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::string chain(std::size_t i) { return ledger.anchors.at(i).ChainHash; }
};

TEST_F(NodeBoardsE2E, AnHonestBoardTellsHowManyAgreeAndKeepsTheNodesNote) {
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}, {"2024-05-03", "{}"}});
  boardProcess b = realBoard();
  const std::string h = "127.0.0.1:" + std::to_string(b.port);
  useBoards("http://" + h + "/");
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  // The key made for the board, what the board's notes say, and the first
  // contact: the one day it lists is this node's own note.
  EXPECT_TRUE(r.out.ends_with(dim("  已生成本节点的密钥 " + shownPath(dir / "witness-key.txt")) +
                              dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
                              dim("  与社区看板首次核对(看板 " + h + "): 1 天一致,0 天看板列出了不同的链值")))
      << r.out;
  // The board holds the node's checkpoint file as it is; the platform heard of no board.
  const std::string note = readFileBytes(dir / "witness-checkpoint.txt");
  const noteKey key = signerOf(note);
  EXPECT_NE(boardRequest(b.port, "GET", "/v1/key/" + key.Name).body.find(jsonText(note)), std::string::npos);
  for (const fakeRequest& q : platform.requests()) EXPECT_FALSE(q.target.starts_with("/v1/")) << q.target;

  // Two keys agree, a fresh one does not, and one note is of another platform.
  const testSigner alice, bob, carol, dave;
  post(b.port, signedCheckpoint(alice, origin(), "2024-05-03", chain(2), 1));
  post(b.port, signedCheckpoint(bob, origin(), "2024-05-03", chain(2), 2));
  post(b.port, signedCheckpoint(carol, origin(), "2024-05-03", x, 3));
  post(b.port, signedCheckpoint(dave, "other.example", "2024-05-03", y, 3));
  letPagesAge();
  r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板: 2 个节点与你一致(看板 " + h + ")") +
                              dim("  社区看板: 1 个新的或未信任的密钥与你不一致(看板 " + h +
                                  "),只记入 witness-crosscheck.json")))
      << r.out;
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
  crosscheckRecord rec = decodeCrosscheck(readFileBytes(dir / "witness-crosscheck.json"));
  ASSERT_EQ(rec.Dissents.size(), 1u);
  EXPECT_EQ(rec.Dissents[0], (dissentRecord{carol.key.Name, "2024-05-03", x, chain(2), "", false,
                                            rec.Dissents[0].FirstSeen, false, ""}));
  // The note is the same: the board holds it already.
  EXPECT_EQ(readFileBytes(dir / "witness-checkpoint.txt"), note);
}

// A scripted board that says what a test tells it, around the node's own
// note as it was posted.
struct scriptedBoard {
  fakePlatform server;
  std::mutex mu;
  std::string posted;  // the node's note
  std::function<fakeReply(const fakeRequest&, const std::string& posted)> answer;

  void start() {
    server.start([this](const fakeRequest& q) {
      std::lock_guard lock(mu);
      if (q.method == "POST") posted = q.body;
      return answer(q, posted);
    });
  }
};

// A day page's JSON: chains with the keys the board claims, then the notes.
struct servedNote {
  std::string key, chain, firstSeen, note;
  bool contradicted = false;
};
std::string dayJSON(const std::string& day, const std::vector<std::pair<std::string, int>>& chains,
                    const std::vector<servedNote>& notes) {
  std::string s = "{\"origin\":\"0123456789abcdef\",\"platform\":null,\"day\":" + jsonText(day) + ",\"keys\":1,\"chains\":[";
  for (std::size_t i = 0; i < chains.size(); ++i)
    s += (i ? "," : "") + std::string("{\"chain\":\"") + chains[i].first + "\",\"keys\":" +
         std::to_string(chains[i].second) + "}";
  s += "],\"more_chains\":0,\"notes\":[";
  for (std::size_t i = 0; i < notes.size(); ++i)
    s += (i ? "," : "") + std::string("{\"key\":") + jsonText(notes[i].key) + ",\"chain\":\"" +
         notes[i].chain + "\",\"first_seen\":\"" + notes[i].firstSeen + "\",\"contradicted\":" +
         (notes[i].contradicted ? "true" : "false") + ",\"note\":" + jsonText(notes[i].note) + "}";
  return s + "],\"next\":null}\n";
}
std::string keyJSON(const std::string& originHash, const std::string& day, const std::string& chain,
                    const std::string& note) {
  std::string s = "{\"key\":\"w/0000000000000000\",\"first_seen\":null,\"contradicted\":false,\"notes\":[";
  if (!note.empty())
    s += "{\"origin\":\"" + originHash + "\",\"day\":\"" + day + "\",\"chain\":\"" + chain + "\",\"note\":" +
         jsonText(note) + "}";
  return s + "],\"next\":null}\n";
}

TEST_F(NodeBoardsE2E, ALyingBoardIsBelievedOnlyForTheNotesThatVerify) {
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{}"}});
  const std::string c2 = chain(1), hash = boardOriginHash(origin());
  const testSigner alice, mallory, nobody;
  fs::create_directories(dir / "witness-peers");
  writeFile(dir / "witness-peers" / "trusted.txt", verifierKeyText(mallory.key) + "\n");
  std::string forged = signedCheckpoint(mallory, origin(), "2024-05-02", x, 1);
  forged.replace(forged.find("time 1"), 6, "time 2");
  const servedNote agrees{alice.key.Name, c2, "2024-01-01", signedCheckpoint(alice, origin(), "2024-05-02", c2, 1)};
  struct lie {
    const char* what;
    std::function<std::string(const std::string& ours)> day;  // the day page, around the node's note
    bool keepsOurs;                                           // the key page holds the node's note
    std::string lines;                                        // what the node says after its verdict
    std::string date = {};                                    // the board's clock, when it says one
  };
  const testSigner o1, o2, o3;
  auto old = [&](const testSigner& k) {
    return servedNote{k.key.Name, y, "2024-01-01", signedCheckpoint(k, origin(), "2024-05-02", y, 1)};
  };
  scriptedBoard board;
  board.start();
  const std::string h = "127.0.0.1:" + std::to_string(board.server.port());
  const lie lies[] = {
      {"honest", [&](const std::string& ours) { return dayJSON("2024-05-02", {{c2, 2}}, {agrees, {"", c2, "2024-05-02", ours}}); },
       true, ""},
      {"inflates the count",
       [&](const std::string& ours) { return dayJSON("2024-05-02", {{c2, 40}}, {agrees, {"", c2, "2024-05-02", ours}}); },
       true,
       dim("  社区看板: 1 个节点与你一致(看板 " + h + ")") +
           dim("  看板 " + h + " 说有 40 个密钥签了你的链值,本节点只核实了 2 个")},
      {"drops the node's note", [&](const std::string&) { return dayJSON("2024-05-02", {{c2, 1}}, {agrees}); },
       false,
       dim("  社区看板: 1 个节点与你一致(看板 " + h + ")") + dim("  看板没有保存你的签名(看板 " + h + ")")},
      {"serves a forged note of a trusted key and one without its key",
       [&](const std::string& ours) {
         return dayJSON("2024-05-02", {{c2, 2}, {x, 2}},
                        {agrees, {"", c2, "2024-05-02", ours}, {mallory.key.Name, x, "2024-01-01", forged},
                         {nobody.key.Name, x, "2024-01-01", nobody.note({origin(), "2024-05-02", x, 1}, false)}});
       },
       true,
       dim("  社区看板: 1 个节点与你一致(看板 " + h + ")") +
           dim("  看板 " + h + " 给出的 2 个签名记录无法核实(签名无效或没有公钥),未计入")},
      {"names three keys first seen two weeks before its own today",
       [&](const std::string& ours) {
         return dayJSON("2024-05-02", {{c2, 1}, {y, 3}}, {{"", c2, "2024-05-02", ours}, old(o1), old(o2), old(o3)});
       },
       true,
       dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
           dim("  社区看板: 3 个新的或未信任的密钥与你不一致(看板 " + h + "),只记入 witness-crosscheck.json"),
       "Mon, 15 Jan 2024 12:00:00 GMT"},
  };
  useBoards("http://" + h);
  for (const lie& l : lies) {
    board.answer = [&](const fakeRequest& q, const std::string& posted) {
      const std::string ours = posted;
      if (q.method == "POST") return fakeReply{.body = "{\"result\":\"stored\"}\n"};
      if (q.target.starts_with("/v1/days/")) return fakeReply{.body = "{\"days\":[],\"next\":null}\n"};
      if (q.target.starts_with("/v1/key/"))
        return fakeReply{.body = keyJSON(hash, "2024-05-02", c2, l.keepsOurs ? ours : "")};
      if (q.target == "/v1/day/" + hash + "/2024-05-02") {
        std::string page = l.day(ours);
        // The node's own note is filed under its key.
        const std::string name = signerOf(ours).Name;
        for (std::size_t at; (at = page.find("\"key\":\"\"")) != std::string::npos;)
          page.replace(at, 8, "\"key\":\"" + name + "\"");
        fakeReply reply{.body = page};
        if (!l.date.empty()) reply.headers = {{"Date", l.date}};
        return reply;
      }
      return fakeReply{.status = 404};
    };
    runResult r = runOnce();
    EXPECT_EQ(r.status, 0) << l.what;
    if (l.lines.empty()) continue;  // the first round: the key made, the first contact
    const std::string tail = r.out.substr(r.out.rfind("✓"));
    EXPECT_EQ(tail.substr(tail.find('\n') + 1), l.lines) << l.what;
  }
  EXPECT_FALSE(fs::exists(dir / "witness-evidence"));
}

TEST_F(NodeBoardsE2E, ABoardOutOfReachIsOneDimLinePerOutage) {
  ledger = makeLedger({{"2024-05-01", "{}"}});
  fakePlatform gone;
  const int closed = gone.start([](const fakeRequest&) { return fakeReply{}; });
  gone.stop();
  scriptedBoard board;
  bool up = false;
  board.answer = [&](const fakeRequest& q, const std::string& posted) {
    if (!up) return fakeReply{.status = 503};
    if (q.method == "POST") return fakeReply{};
    if (q.target.starts_with("/v1/days/")) return fakeReply{.body = "{\"days\":[],\"next\":null}\n"};
    if (q.target.starts_with("/v1/key/"))
      return fakeReply{.body = keyJSON(boardOriginHash(origin()), "2024-05-01", chain(0), posted)};
    return fakeReply{.body = dayJSON("2024-05-01", {}, {})};
  };
  board.start();
  const std::string down = "127.0.0.1:" + std::to_string(closed),
                    h = "127.0.0.1:" + std::to_string(board.server.port());
  useBoards("http://" + down + ",http://" + h);
  const std::string outage = dim("  社区看板 " + down + " 连不上: 服务器拒绝连接(恢复之前不再提示)") +
                             dim("  社区看板 " + h + " 连不上: 看板的服务器出错(HTTP 503)(恢复之前不再提示)");
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(outage)) << r.out;
  // The next run, the same outage: nothing more, never an alarm.
  r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("社区看板"), std::string::npos) << r.out;
  // Back: its lines; gone again: one line again.
  {
    std::lock_guard lock(board.mu);
    up = true;
  }
  r = runOnce();
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
                              dim("  与社区看板首次核对(看板 " + h + "): 0 天一致,0 天看板列出了不同的链值")))
      << r.out;
  {
    std::lock_guard lock(board.mu);
    up = false;
  }
  r = runOnce();
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板 " + h + " 连不上: 看板的服务器出错(HTTP 503)(恢复之前不再提示)")))
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "witness-evidence"));
}

TEST_F(NodeBoardsE2E, TwoNodesShownTwoHistoriesMeetOnOneBoardAndEachShowsTheStrongDissent) {
  splitSim sim(dir, {"--days", "8", "--rows", "3", "--split-day", "2024-05-06"});
  ASSERT_FALSE(sim.url.empty());
  boardProcess b = realBoard();
  const std::string h = "127.0.0.1:" + std::to_string(b.port);
  // Node A is the build under test; node B is always the Linux build. Each
  // trusts the other's key.
  const fs::path aDir = dir / "a", bDir = dir / "b";
  fs::create_directories(aDir / "witness-peers");
  fs::create_directories(bDir / "witness-peers");
  fs::copy_file(exe, aDir / exe.filename());
  fs::copy_file(fs::path(WITNESS_BINARY), bDir / "witness");
  const std::vector<std::string> nodeEnv = {"VARNEL_API=" + sim.url, "TZ=UTC", "PATH=/usr/bin:/bin",
                                            "WITNESS_BOARDS=http://" + h};
  auto runA = [&](std::vector<std::string> args) {
    std::vector<std::string> with = nodeEnv;
    with.push_back(alarmEnv);
    return runNode(aDir / exe.filename(), aDir, args, with);
  };
  auto runB = [&](std::vector<std::string> args) {
    std::vector<std::string> with = nodeEnv;
    with.push_back("WITNESS_ALARM_COMMAND=printf '%s ' \"$WITNESS_VERDICT\" >> alarms.txt");
    return runNative(bDir / "witness", bDir, args, with);
  };
  const std::string aKey = runA({"--key"}).out, bKey = runB({"--key"}).out;
  writeFile(aDir / "witness-peers" / "trusted.txt", bKey);
  writeFile(bDir / "witness-peers" / "trusted.txt", aKey);
  const std::string aName = aKey.substr(0, 18), bName = bKey.substr(0, 18);

  runResult r = runA({"--once"});
  ASSERT_EQ(r.status, 0) << r.out;
  sim.view("split");
  r = runB({"--once"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string aChain = chainIn(aDir, "2024-05-08"), bChain = chainIn(bDir, "2024-05-08");
  ASSERT_NE(aChain, bChain);
  // B's first round: A's note is on the board for the same day, by a key B trusts.
  std::vector<fs::path> folders = evidenceFolders(bDir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  EXPECT_TRUE(r.out.ends_with(
      dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
      dim("  与社区看板首次核对(看板 " + h + "): 0 天一致,1 天看板列出了不同的链值") +
      splitBlock({splitLine("2024-05-08", bChain, aChain, "已信任的见证者 " + aName + ",来自看板 " + h)},
                 "2024-05-08") +
      dim("  证据已保存: " + folders[0].string())))
      << r.out;
  EXPECT_EQ(readFileBytes(bDir / "alarms.txt"), "split ");

  // A, shown the main view, sees B's note in its next round.
  sim.view("main");
  letPagesAge();
  r = runA({"--once"});
  EXPECT_EQ(r.status, 0);
  folders = evidenceFolders(aDir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  EXPECT_TRUE(r.out.ends_with(
      dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
      splitBlock({splitLine("2024-05-08", aChain, bChain, "已信任的见证者 " + bName + ",来自看板 " + h)},
                 "2024-05-08") +
      dim("  证据已保存: " + shownPath(folders[0]))))
      << r.out;
  EXPECT_EQ(readFileBytes(aDir / "alarms.txt"), "split ");
  // Its folder: both notes, the records, the board's reply that served B's
  // note, and a finding that says the key ages are the board's word.
  for (const char* f : {"finding.txt", "dissent.json", "this-node.note", "other-1.note", "record-1.json",
                        "board-1.json"})
    EXPECT_TRUE(fs::exists(folders[0] / f)) << f;
  EXPECT_NE(readFileBytes(folders[0] / "board-1.json").find(jsonText(readFileBytes(bDir / "witness-checkpoint.txt"))),
            std::string::npos);
  const std::string finding = readFileBytes(folders[0] / "finding.txt");
  EXPECT_NE(finding.find("key ages: first_seen (the day the board first saw the key) and contradicted"),
            std::string::npos)
      << finding;
  runResult v = runNative(fs::path(WITNESS_VERIFY_BINARY), dir, {folders[0].string()}, {});
  EXPECT_EQ(v.status, 3) << v.out;
  // The next round shows the block again and runs the command no more.
  r = runA({"--once"});
  EXPECT_NE(r.out.find(dim("  证据(此前已保存): " + shownPath(folders[0]))), std::string::npos) << r.out;
  EXPECT_EQ(readFileBytes(aDir / "alarms.txt"), "split ");
}

// A real board on dir's database at port, its clock shifted by shift seconds.
boardProcess boardAt(const fs::path& dir, int port, long long shift = 0) {
  std::vector<std::string> env;
  if (shift != 0) env.push_back(std::string(kClockShiftVariable) + "=" + std::to_string(shift));
  return startBoard(dir, {"--db", "sqlite:board.sqlite", "--new-keys-per-address", "0", "--listen",
                          "127.0.0.1:" + std::to_string(port)},
                    env);
}

TEST_F(NodeBoardsE2E, FiveHundredFreshKeysAreWeakAndThreeKeysOfAMonthAreStrong) {
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}, {"2024-05-03", "{}"}});
  env.push_back(alarmEnv);
  std::optional<boardProcess> b;
  b.emplace(realBoard());
  const int port = b->port;
  const std::string h = "127.0.0.1:" + std::to_string(port);
  useBoards("http://" + h);
  for (int i = 0; i < 500; ++i) post(port, signedCheckpoint(newSigner(), origin(), "2024-05-03", y, i));
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  const std::string weak =
      dim("  社区看板: 500 个新的或未信任的密钥与你不一致(看板 " + h + "),只记入 witness-crosscheck.json");
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
                              dim("  与社区看板首次核对(看板 " + h + "): 0 天一致,1 天看板列出了不同的链值") +
                              weak))
      << r.out;
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "alarms.txt"));
  EXPECT_EQ(decodeCrosscheck(readFileBytes(dir / "witness-crosscheck.json")).Dissents.size(), 500u);

  // Three keys that the board, its clock set 40 days back, keeps as first
  // seen then sign this node's day with its previous day's chain value: a
  // relabelled history, strong on the board's word about their age.
  b.reset();
  const testSigner o1, o2, o3;
  {
    boardProcess old = boardAt(boardDir(), port, -40 * 86400);
    for (const testSigner* o : {&o1, &o2, &o3})
      post(port, signedCheckpoint(*o, origin(), "2024-05-03", chain(1), 1));
  }
  b.emplace(boardAt(boardDir(), port));
  r = runOnce();
  EXPECT_EQ(r.status, 0);
  std::vector<fs::path> folders = evidenceFolders(dir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  EXPECT_TRUE(r.out.ends_with(
      dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") + weak +
      splitBlock({"对方 2024-05-03 的链值 " + chain(1).substr(0, 12) + "… 在本机是 2024-05-02 的链值(历史被换了日期)(看板 " +
                  h + " 上 3 个看板认识 30 天以上的密钥)"},
                 "2024-05-03", true) +
      dim("  证据已保存: " + shownPath(folders[0]))))
      << r.out;
  EXPECT_EQ(readFileBytes(dir / "alarms.txt"), "split ");
  const std::string finding = readFileBytes(folders[0] / "finding.txt");
  EXPECT_NE(finding.find("This split counts as strong on the board's word alone"), std::string::npos) << finding;
  EXPECT_TRUE(fs::exists(folders[0] / "other-3.note"));
}

TEST_F(NodeBoardsE2E, ANewNodeFacingARewrittenPastFindsItAtFirstContact) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int d = 1; d <= 8; ++d) days.emplace_back("2024-05-0" + std::to_string(d), "{\"n\":" + std::to_string(d) + "}");
  const testLedger before = makeLedger(days);
  boardProcess b = realBoard();
  const std::string h = "127.0.0.1:" + std::to_string(b.port);
  // Witnesses trusted here each signed a day of the history the platform
  // showed before.
  std::vector<testSigner> signers(6);
  std::string trusted;
  for (int d = 3; d <= 8; ++d) {
    const testSigner& s = signers[d - 3];
    post(b.port, signedCheckpoint(s, origin(), days[d - 1].first, before.anchors[d - 1].ChainHash, d));
    trusted += verifierKeyText(s.key) + "\n";
  }
  fs::create_directories(dir / "witness-peers");
  writeFile(dir / "witness-peers" / "trusted.txt", trusted);
  // The platform rewrote the past from 2024-05-05 on before this node first looked.
  for (int d = 5; d <= 8; ++d) days[d - 1].second = "{\"n\":" + std::to_string(d) + ",\"rewritten\":true}";
  {
    std::lock_guard lock(mu);
    ledger = makeLedger(days);
  }
  env.push_back(alarmEnv);
  useBoards("http://" + h);
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  std::vector<fs::path> folders = evidenceFolders(dir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  std::vector<std::string> lines;
  for (int d = 5; d <= 8; ++d)
    lines.push_back(splitLine(days[d - 1].first, chain(d - 1), before.anchors[d - 1].ChainHash,
                              "已信任的见证者 " + signers[d - 3].key.Name + ",来自看板 " + h));
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
                              dim("  与社区看板首次核对(看板 " + h + "): 2 天一致,4 天看板列出了不同的链值") +
                              splitBlock(lines, "2024-05-05") + dim("  证据已保存: " + shownPath(folders[0]))))
      << r.out;
  EXPECT_EQ(readFileBytes(dir / "alarms.txt"), "split ");
  // The folder is that of the day the histories part.
  EXPECT_NE(readFileBytes(folders[0] / "dissent.json").find("\"day\":\"2024-05-05\""), std::string::npos);

  // The first contact is made once: the next round looks at its own day.
  r = runOnce();
  EXPECT_TRUE(r.out.ends_with(dim("  社区看板: 0 个节点与你一致(看板 " + h + ")") +
                              splitBlock({lines.back()}, "2024-05-08") +
                              dim("  证据(此前已保存): " + shownPath(folders[0]))))
      << r.out;
  EXPECT_EQ(readFileBytes(dir / "alarms.txt"), "split ");
  EXPECT_EQ(evidenceFolders(dir).size(), 1u);
}

}  // namespace
}  // namespace witness::e2e
