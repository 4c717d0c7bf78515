// Witnesses that check each other, end to end: a node's checkpoint, its key
// and the comparison of other witnesses' notes by hand; two nodes shown two
// histories by ledger-sim, each seeing the other's note disagree in its
// witness-peers/ folder. Under wine the node under test is the Windows build
// (BCrypt) and the other node and the notes made here come from the Linux
// build (OpenSSL), so each verifies the other's signatures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/node_fixture.h"
#include "tests/two_witnesses.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/crosscheck_record.h"
#include "witness/core/notes/note.h"
#include "witness/core/state/state_codec.h"
#include "witness/platform/http.h"
#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::runResult;
using e2e::writeFile;
using e2e::chainIn;
using e2e::runNative;
using e2e::splitSim;
using e2e::evidenceFolders;

// ANSI faint text. The reset and the line break are part of the result, so expected lines can be
// joined with + and still match the node's output byte for byte.
std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }
// The same for SGR colour 33. Each line carries its own colour and reset, so a block of several
// lines needs one call per line.
std::string yellow(const std::string& s) { return "\x1b[33m" + s + "\x1b[0m\n"; }

// A path below the node's folder as the node shows it.
std::string shown(const std::string& relative) {
  std::string s = relative;
  // Only the separators change: notes/a-same.note becomes notes\a-same.note for the Windows build.
  if (e2e::underWine()) std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The one note in text, checked; fails the test when there is not exactly one
// verified checkpoint.
checkpoint checkedNote(const std::string& text, noteKey* key = nullptr) {
  auto found = findNotes(text, kCheckpointHeader);
  EXPECT_EQ(found.size(), 1u) << text;
  // EXPECT_EQ records a failure but does not leave the function, so this return keeps found[0]
  // from being read when no note was found.
  if (found.size() != 1) return {};
  EXPECT_EQ(found[0].Error, "");
  // Nothing is passed in beside the note, so a verified result has to rest on what the note itself
  // carries.
  noteSigCheck sig = checkNoteSignatures(found[0].Note, {});
  EXPECT_EQ(sig.Status, noteSigStatus::verified) << text;
  if (key != nullptr) *key = sig.Key;
  // A text that does not parse yields an empty checkpoint, so the caller's field checks fail
  // instead of an empty optional being read.
  return parseCheckpoint(found[0].Note.Text).value_or(checkpoint{});
}

using CrosscheckE2E = e2e::nodeFixture;

// The steps share one folder and build on each other: no day yet, days but no key, a key, a longer
// ledger, a damaged key. Their order matters, because the existence of the key is what makes later
// cycles keep the note current.
TEST_F(CrosscheckE2E, ACheckpointIsSignedKeptCurrentAndComparedByHand) {
  const std::string keyPath = e2e::shownPath(dir / "witness-key.txt");
  const std::string notePath = e2e::shownPath(dir / "witness-checkpoint.txt");
  runResult r = run({"--checkpoint"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "还没有见证过任何一天,没有检查点可签 / no day witnessed yet: there is no "
                   "checkpoint to sign\n");
  // The refusal has to come before a key is made. A key left behind here would switch on note
  // keeping and spoil the checks after the first cycle below.
  EXPECT_FALSE(fs::exists(dir / "witness-key.txt"));

  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}});
  ASSERT_EQ(runOnce().status, 0);
  // No key, no note file: nothing of the cross-check is written.
  EXPECT_FALSE(fs::exists(dir / "witness-checkpoint.txt"));
  EXPECT_FALSE(fs::exists(dir / "witness-key.txt"));

  r = run({"--checkpoint"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string made = "已生成本节点的密钥 / made this node's key: " + keyPath + "\n";
  const std::string written = "已写入 / written: " + notePath + "\n";
  // The output must be the made line, the note and the written line. The note is cut out by the
  // lengths of the two outer lines, so any extra line between them ends up in note and fails the
  // comparison with the file.
  ASSERT_TRUE(r.out.starts_with(made) && r.out.ends_with(written)) << r.out;
  const std::string note = r.out.substr(made.size(), r.out.size() - made.size() - written.size());
  EXPECT_EQ(readFileBytes(dir / "witness-checkpoint.txt"), note);
  noteKey key;
  checkpoint c = checkedNote(note, &key);
  EXPECT_EQ(c.Origin, platform.url().substr(7));  // "http://" off
  EXPECT_EQ(c.Day, "2024-05-02");
  EXPECT_EQ(c.Chain, chainIn(dir, "2024-05-02"));
  EXPECT_LT(note.size(), 1024u);
  // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
  // owner alone. The mode is checked for the Linux build only.
  if (!e2e::underWine()) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "witness-key.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // --key prints the key alone, to go straight into someone's trusted.txt.
  r = run({"--key"});
  EXPECT_EQ(r.status, 0);
  // The expected text is built from the key found in the note's signature, which ties the printed
  // key to the one that really signed.
  EXPECT_EQ(r.out, verifierKeyText(key) + "\n");
  // The same day and chain value: the file's note is kept as it is.
  r = run({"--checkpoint"});
  EXPECT_EQ(r.status, 0);
  // The line about a new key is gone because the key now exists. A checkpoint carries a time, so a
  // note signed again later would not have the same bytes.
  EXPECT_EQ(r.out, note + written);

  // The relative name is found from the node's own folder. The :1 in the expected line is the line
  // of the file on which the note begins.
  r = run({"--compare", "witness-checkpoint.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "本机 / this node: " + c.Origin + " · 已见证 2 天 / 2 days witnessed\n" +
                       "witness-checkpoint.txt:1 · 2024-05-02 · " + key.Name + ": 一致 / same\n" +
                       "一致 1 · 不一致 0 · 无法比对 0 / same 1 · differ 0 · cannot compare 0\n");

  // Once a key exists, every clean cycle keeps the note at its walk position.
  {
    // The inner braces release mu before runOnce starts a node that needs the ledger.
    std::lock_guard lock(mu);
    // The first two days stay exactly as they were, so the history is extended and not rewritten,
    // and the cycle counts as clean.
    ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}, {"2024-05-03", "{}"}});
  }
  r = runOnce();
  ASSERT_EQ(r.status, 0);
  // This word opens the cross-check summary line, as the last test shows. Without notes from
  // others the round must not print it.
  EXPECT_EQ(r.out.find("见证者"), std::string::npos);
  checkpoint now = checkedNote(readFileBytes(dir / "witness-checkpoint.txt"));
  EXPECT_EQ(now.Day, "2024-05-03");
  EXPECT_EQ(now.Chain, chainIn(dir, "2024-05-03"));

  // A damaged key file is kept aside, never silently replaced.
  writeFile(dir / "witness-key.txt", "witness-node-key/v1\nprivate 00\n");
  r = run({"--key"});
  EXPECT_EQ(r.status, 0);
  // The match holds iterators into r.out, so r.out must not be assigned again until the last use
  // of m below.
  std::smatch m;
  // The pattern is anchored to the start of the output, and \1 demands that the Chinese and the
  // English half name the same file.
  ASSERT_TRUE(std::regex_search(r.out, m,
                                std::regex("^密钥文件无法读取,已另存为 (witness-key\\.txt\\.unreadable-"
                                           "\\d{8}-\\d{6}) / the key file could not be read and "
                                           "was kept as \\1\n")))
      << r.out;
  EXPECT_EQ(readFileBytes(dir / m[1].str()), "witness-node-key/v1\nprivate 00\n");
  // What follows the matched line is the new key. The final 1 taken off the length is its line
  // break, which is not part of the key text.
  auto fresh = parseVerifierKey(r.out.substr(m[0].length(), r.out.size() - m[0].length() - 1));
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, key);
}

// The folder holds one file for each outcome of a comparison. The letters in front of the names
// fix the order in which the expected output lists them.
TEST_F(CrosscheckE2E, CompareTellsEachNoteInOneLineAndExitsByWhatItFound) {
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}, {"2024-05-03", "{}"}});
  ASSERT_EQ(runOnce().status, 0);
  const std::string origin = platform.url().substr(7);
  // c1 to c3 are this node's real chain values. x has the same shape, 64 hex digits, but belongs
  // to no day here, so it plays the part of a foreign history.
  const std::string c1 = chainIn(dir, "2024-05-01"), c2 = chainIn(dir, "2024-05-02"),
                    c3 = chainIn(dir, "2024-05-03"), x(64, 'e');
  // Only alice's key goes into trusted.txt, so only her verified notes get the trusted mark.
  const testSigner alice, bob;
  fs::create_directories(dir / "notes");
  fs::create_directories(dir / "witness-peers");
  writeFile(dir / "witness-peers" / "trusted.txt", "# alice\n" + verifierKeyText(alice.key) + "\n");
  std::string tampered = alice.note({origin, "2024-05-01", c1, 5});
  // Changed after signing, so the signature no longer fits the text. If the note ever stopped
  // containing "time 5", find would return npos and replace would throw.
  tampered.replace(tampered.find("time 5"), 6, "time 6");
  writeFile(dir / "notes" / "a-same.note",
            alice.note({origin, "2024-05-03", c3, 1}) + "\n" + alice.note({origin, "2024-05-02", c2, 1}));
  // Alice signed c2 for this same day in a-same.note. This note therefore counts as a difference
  // and also causes the closing line that says she contradicts herself.
  writeFile(dir / "notes" / "b-differs.note", alice.note({origin, "2024-05-02", x, 2}));
  // The node's last day is 2024-05-03, so it has no value to hold against this one.
  writeFile(dir / "notes" / "c-later.note", bob.note({origin, "2024-05-09", x, 1}));
  // The chain value of 2024-05-02 under the next day's date. It counts as a difference, and the
  // node names the day it knows the value by.
  writeFile(dir / "notes" / "d-relabelled.note", bob.note({origin, "2024-05-03", c2, 1}));
  // The chain value equals the node's own for that day, yet it must not count as the same, because
  // the origin is another platform.
  writeFile(dir / "notes" / "e-other.note", bob.note({"other.example", "2024-05-01", c1, 1}));
  writeFile(dir / "notes" / "f-bad.note", tampered);
  // The origin holds the terminal sequence that clears the screen. The expected line gives only
  // the place and the reason, so nothing of the note's text reaches the terminal.
  writeFile(dir / "notes" / "g-control.note",
            "witness-checkpoint/v1\n" + origin + "\x1b[2J\nday 2024-05-01\nchain " + c1 +
                "\ntime 1\n\n— w/x AAAAAAAA\n");
  writeFile(dir / "notes" / "h-long.note",
            "witness-checkpoint/v1\n" + std::string(1000000, 'x') + "\n\n— w/x AAAAAAAA\n");
  // The false argument leaves the signer's key out of the note, and bob is not in trusted.txt
  // either, so nothing can check the signature.
  writeFile(dir / "notes" / "i-nokey.note", bob.note({origin, "2024-05-01", c1, 1}, false));
  // In a folder scan this file gets no line at all; named by hand further down, it is reported as
  // holding no note.
  writeFile(dir / "notes" / "readme.txt", "no notes in here\n");

  runResult r = run({"--compare", "notes"});
  // One difference is enough for status 1, even though other notes agree.
  EXPECT_EQ(r.status, 1);
  // The mark is expected only where the signature holds, so the line for f-bad.note uses alice's
  // bare name.
  const std::string a = alice.key.Name + "(已信任 / trusted)", b = bob.key.Name;
  auto at = [](const std::string& file, int line) {
    return shown("notes/" + file) + ":" + std::to_string(line);
  };
  // The totals follow from the lines: same 2 are both notes of a; differ 2 are b and d; cannot
  // compare 6 are c, e, f, g, h and i. The contradiction line is not counted.
  EXPECT_EQ(
      r.out,
      "本机 / this node: " + origin + " · 已见证 3 天 / 3 days witnessed\n" +
          at("a-same.note", 1) + " · 2024-05-03 · " + a + ": 一致 / same\n" +
          at("a-same.note", 10) + " · 2024-05-02 · " + a + ": 一致 / same\n" +
          at("b-differs.note", 1) + " · 2024-05-02 · " + a +
          ": 不一致 / differs: 平台给对方看的是 2024-05-02 或之前的另一段历史 / the platform "
          "showed the other node another history on or before 2024-05-02\n" +
          at("c-later.note", 1) + " · 2024-05-09 · " + b + ": 本机未见证这一天 / not witnessed here\n" +
          at("d-relabelled.note", 1) + " · 2024-05-03 · " + b +
          ": 同一链值在本机是另一天 2024-05-02(历史被换了日期)/ same chain value under another "
          "day here: 2024-05-02 (a relabelled history)\n" +
          at("e-other.note", 1) + " · 2024-05-01 · " + b +
          ": 另一个平台 other.example / another platform: other.example\n" +
          at("f-bad.note", 1) + " · 2024-05-01 · " + alice.key.Name + ": 签名无效 / bad signature\n" +
          at("g-control.note", 1) + ": 无法读取 / unreadable: 含控制字符 / holds a control character\n" +
          at("h-long.note", 1) + ": 无法读取 / unreadable: 太长 / too long\n" +
          at("i-nokey.note", 1) + " · 2024-05-01 · " + b +
          ": 没有签名者的公钥,无法核对 / no key to check the signature\n" +
          alice.key.Name + " 对 2024-05-02 签了 2 个不同的链值,自相矛盾 / signed 2 different chain "
          "values for 2024-05-02: it contradicts itself\n"
          "一致 2 · 不一致 2 · 无法比对 6 / same 2 · differ 2 · cannot compare 6\n");

  // Nothing that verifies: nothing usable.
  r = run({"--compare", "notes/f-bad.note", "notes/i-nokey.note", "notes/readme.txt", "nowhere"});
  EXPECT_EQ(r.status, 2);
  // Paths given by hand are expected back as typed, so shown() is not applied here, even under
  // wine.
  EXPECT_NE(r.out.find("notes/readme.txt: 没有签名记录 / holds no note\n"), std::string::npos);
  EXPECT_NE(r.out.find("nowhere: 找不到 / not found\n"), std::string::npos);
  // Nothing that differs.
  r = run({"--compare", "notes/c-later.note", "notes/e-other.note"});
  // Both notes verify but neither can be compared. That is status 0, whereas status 2 above means
  // that nothing verified at all.
  EXPECT_EQ(r.status, 0) << r.out;
  // witness-peers/ holds no *.note file: the round says nothing of it.
  r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("见证者"), std::string::npos);
}

TEST_F(CrosscheckE2E, TwoNodesShownTwoHistoriesEachShowTheStrongDissent) {
  // Eight days end at 2024-05-08. The views part at 2024-05-06, so 2024-05-05 is the last day on
  // which both nodes hold the same chain value.
  splitSim sim(dir, {"--days", "8", "--rows", "3", "--split-day", "2024-05-06"});
  ASSERT_FALSE(sim.url.empty());
  // Node A is the build under test; node B is always the Linux build.
  const fs::path aDir = dir / "a", bDir = dir / "b";
  fs::create_directories(aDir);
  fs::create_directories(bDir);
  fs::copy_file(exe, aDir / exe.filename());
  fs::copy_file(fs::path(WITNESS_BINARY), bDir / "witness");
  // The alarm command appends the verdict it was given to alarms.txt.
  const std::string posixAlarm = "WITNESS_ALARM_COMMAND=printf '%s ' \"$WITNESS_VERDICT\" >> alarms.txt";
  // The cmd.exe form must leave the same bytes as printf: /v:on lets !WITNESS_VERDICT! be read
  // when the command runs, and set /p prints without a line break. Each alarm adds the verdict and
  // one space, so a second one would give "split split ".
  const std::string alarm =
      e2e::underWine()
          ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =!WITNESS_VERDICT! >> alarms.txt\""
          : posixAlarm;
  const std::vector<std::string> nodeEnv = {"VARNEL_API=" + sim.url, "TZ=UTC", "PATH=/usr/bin:/bin"};
  auto runA = [&](std::vector<std::string> args) {
    std::vector<std::string> with = nodeEnv;
    with.push_back(alarm);
    return e2e::runNode(aDir / exe.filename(), aDir, args, with);
  };
  auto runB = [&](std::vector<std::string> args) {
    std::vector<std::string> with = nodeEnv;
    with.push_back(posixAlarm);
    return runNative(bDir / "witness", bDir, args, with);
  };

  ASSERT_EQ(runA({"--once"}).status, 0);
  ASSERT_EQ(runA({"--checkpoint"}).status, 0);
  // Only B is run while the split view is served. The view goes back to main before A runs again,
  // since A must meet the history it has already recorded.
  sim.view("split");
  ASSERT_EQ(runB({"--once"}).status, 0);
  ASSERT_EQ(runB({"--checkpoint"}).status, 0);
  sim.view("main");
  // Both keys were made by --checkpoint above, so --key prints nothing but the key line, and its
  // output can be written to trusted.txt unchanged.
  const std::string aKey = runA({"--key"}).out, bKey = runB({"--key"}).out;
  const std::string aChain = chainIn(aDir, "2024-05-08"), bChain = chainIn(bDir, "2024-05-08");
  ASSERT_NE(aChain, bChain);
  ASSERT_EQ(chainIn(aDir, "2024-05-05"), chainIn(bDir, "2024-05-05"));
  // The first 18 characters of the key line are the name by which the node's output and its record
  // refer to the key.
  const std::string aName = aKey.substr(0, 18), bName = bKey.substr(0, 18);
  // The key in each tuple belongs to the sender. With the two swapped, neither node would trust
  // the note it receives, and there would be no block and no alarm.
  for (const auto& [from, to, key] :
       {std::tuple{aDir, bDir, aKey}, std::tuple{bDir, aDir, bKey}}) {
    fs::create_directories(to / "witness-peers");
    fs::copy_file(from / "witness-checkpoint.txt", to / "witness-peers" / "peer.note");
    writeFile(to / "witness-peers" / "trusted.txt", key);
  }
  // B's note twice over: one line and one alarm still.
  fs::copy_file(bDir / "witness-checkpoint.txt", aDir / "witness-peers" / "peer-again.note");
  // A witness A does not trust, who disagrees too.
  const testSigner carol;
  // Her day lies within the node's range but her value is made up. As she is not in trusted.txt,
  // she gets one dim line and an entry in the record, with no block and no alarm.
  writeFile(aDir / "witness-peers" / "zz-carol.note",
            carol.note({sim.url.substr(7), "2024-05-07", std::string(64, 'e'), 1}));

  auto block = [](const std::string& ours, const std::string& theirs, const std::string& key) {
    // The block starts with the terminal bell and stands between two rules. Only the first 12
    // digits of each chain value are shown.
    const std::string rule = yellow(std::string(56, '~'));
    return "\a" + rule + yellow("⚠ 分歧:你和其他见证节点看到的账本历史不同") +
           yellow("  2024-05-08 本机链值 " + ours.substr(0, 12) + "…,对方链值 " +
                  theirs.substr(0, 12) + "…(已信任的见证者 " + key + ")") +
           yellow("  本节点无法判断是哪一方被平台欺骗了:平台可能给不同的见证者看了不同的历史。") +
           yellow("  请双方都用 witness --export-archive 2024-05-08 导出这一天的记录逐字节比对,") +
           yellow("  并把双方的签名记录(witness --checkpoint)一起公开。") + rule;
  };
  runResult r = runA({"--once"});
  // A dissent leaves the exit status at 0; the block, the alarm command and the evidence folder
  // are what report it.
  EXPECT_EQ(r.status, 0);
  std::vector<fs::path> folders = evidenceFolders(aDir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  // The summary counts notes, so B's two copies and carol's make 3, while the block appears once
  // for B. The text is searched for as one piece, which also checks the order and that nothing
  // stands between the parts.
  const std::string aBlock =
      dim("  见证者互相核对: 0 个一致,3 个不一致,0 个无法比对") +
      dim("  与未信任的见证者 " + carol.key.Name + " 不一致: 2024-05-07 本机链值 " +
          chainIn(aDir, "2024-05-07").substr(0, 12) + "…,对方链值 eeeeeeeeeeee…(已记入 "
          "witness-crosscheck.json)") +
      block(aChain, bChain, bName) + dim("  证据已保存: " + e2e::shownPath(folders[0]));
  EXPECT_NE(r.out.find(aBlock), std::string::npos) << r.out;
  EXPECT_EQ(readFileBytes(aDir / "alarms.txt"), "split ");

  // The folder: this node's note (signed by the build under test), the
  // other's, the records; witness-verify of the Linux build accepts it.
  for (const char* f : {"finding.txt", "dissent.json", "this-node.note", "other-1.note",
                        "record-1.json", "record-2.json"})
    EXPECT_TRUE(fs::exists(folders[0] / f)) << f;
  EXPECT_EQ(checkedNote(readFileBytes(folders[0] / "this-node.note")).Chain, aChain);
  runResult v = runNative(fs::path(WITNESS_VERIFY_BINARY), dir, {folders[0].string()}, {});
  EXPECT_EQ(v.status, 3) << v.out;
  EXPECT_NE(v.out.find("record-1.json (2024-05-08) recomputes from the chain value before it"),
            std::string::npos)
      << v.out;
  crosscheckRecord rec = decodeCrosscheck(readFileBytes(aDir / "witness-crosscheck.json"));
  // Two entries for three notes: B's copies share one, and carol has the other.
  ASSERT_EQ(rec.Dissents.size(), 2u);
  EXPECT_EQ(rec.Dissents[0].Key, bName);
  EXPECT_TRUE(rec.Dissents[0].Trusted && rec.Dissents[0].Alarmed);
  EXPECT_EQ(rec.Dissents[0].Theirs, bChain);
  EXPECT_EQ(rec.Dissents[1].Key, carol.key.Name);
  EXPECT_FALSE(rec.Dissents[1].Trusted || rec.Dissents[1].Alarmed);

  // The next round shows the block again, but runs the command once only.
  r = runA({"--once"});
  // The path is that of the first folder and the wording changes to saved earlier, so a repeated
  // dissent does not pile up evidence.
  EXPECT_NE(r.out.find(block(aChain, bChain, bName) + dim("  证据(此前已保存): " +
                                                          e2e::shownPath(folders[0]))),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFileBytes(aDir / "alarms.txt"), "split ");
  EXPECT_EQ(evidenceFolders(aDir).size(), 1u);

  // B, shown the split view, sees A's note (signed by the build under test) disagree.
  sim.view("split");
  // B recorded the split history, so that view has to be served again before its next round.
  r = runB({"--once"});
  EXPECT_EQ(r.status, 0);
  folders = evidenceFolders(bDir);
  ASSERT_EQ(folders.size(), 1u) << r.out;
  // Ours and theirs change places. B holds a single note and none from carol, so the block follows
  // the summary directly.
  EXPECT_NE(r.out.find(dim("  见证者互相核对: 0 个一致,1 个不一致,0 个无法比对") +
                       block(bChain, aChain, aName) +
                       dim("  证据已保存: " + folders[0].string())),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFileBytes(bDir / "alarms.txt"), "split ");
  v = runNative(fs::path(WITNESS_VERIFY_BINARY), dir, {folders[0].string()}, {});
  EXPECT_EQ(v.status, 3) << v.out;
}

}  // namespace
}  // namespace witness
