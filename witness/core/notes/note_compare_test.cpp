/*
 * Runs notes made by test signers through reading, comparing and the search for contradictions.
 * The first test holds a table of one-note files, each aimed at one outcome, against the three
 * days of kSeen. The second mixes two signers in one file and looks at trust and contradictions
 * without comparing first, and the third reads a key list with bad lines in it.
 */
#include "witness/core/notes/note_compare.h"

#include <gtest/gtest.h>

#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

const std::string kOrigin = "api.varnel.example";
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c'), kD(64, 'd');

// The third day is spelled with spaces, which notes carry as "%20", so the cases using it cover
// the conversion in both directions.
const seenDays kSeen = {{"2024-05-01", kA}, {"2024-05-02", kB}, {"2024 05 03", kC}};

TEST(NoteCompare, EachNoteIsHeldAgainstTheRememberedDays) {
  const testSigner alice, bob;
  // Changed after signing and to the same length, the text is still a well-formed checkpoint, so
  // it takes the signature check to catch it.
  std::string tampered = alice.note({kOrigin, "2024-05-01", kA, 1});
  tampered.replace(tampered.find("time 1"), 6, "time 2");
  // A relabelled note for 2024-05-02 leaves both ourChain and ourDay, but one for 2024-05-09 only
  // ourDay, as nothing is held for that day. In the handwritten notes "AAAAAAAA" decodes to six
  // bytes, a zero key ID and two bytes of signature: enough to parse, with no key to match.
  struct {
    std::string file;
    noteOutcome outcome;
    std::string ourChain, ourDay, text;
  } cases[] = {
      {alice.note({kOrigin, "2024-05-01", kA, 1}), noteOutcome::same, kA, "", "一致 / same"},
      {alice.note({kOrigin, "2024%2005%2003", kC, 1}), noteOutcome::same, kC, "", "一致 / same"},
      {alice.note({kOrigin, "2024-05-02", kD, 1}), noteOutcome::differs, kB, "",
       "不一致 / differs: 平台给对方看的是 2024-05-02 或之前的另一段历史 / the platform showed "
       "the other node another history on or before 2024-05-02"},
      {alice.note({kOrigin, "2024-05-09", kD, 1}), noteOutcome::notWitnessed, "", "",
       "本机未见证这一天 / not witnessed here"},
      {alice.note({kOrigin, "2024-05-02", kA, 1}), noteOutcome::relabelled, kB, "2024-05-01",
       "同一链值在本机是另一天 2024-05-01(历史被换了日期)/ same chain value under another day "
       "here: 2024-05-01 (a relabelled history)"},
      {alice.note({kOrigin, "2024-05-09", kC, 1}), noteOutcome::relabelled, "", "2024%2005%2003",
       "同一链值在本机是另一天 2024%2005%2003(历史被换了日期)/ same chain value under another "
       "day here: 2024%2005%2003 (a relabelled history)"},
      {alice.note({"other.example", "2024-05-01", kA, 1}), noteOutcome::otherOrigin, "", "",
       "另一个平台 other.example / another platform: other.example"},
      {tampered, noteOutcome::badSignature, "", "", "签名无效 / bad signature"},
      {bob.note({kOrigin, "2024-05-01", kA, 1}, false), noteOutcome::noKey, "", "",
       "没有签名者的公钥,无法核对 / no key to check the signature"},
      {"witness-checkpoint/v1\n" + kOrigin + "\nday 2024-05-01\nchain " + kA +
           "\ntime 1\n\n— w/x AAAAAAAA\n",
       noteOutcome::noKey, "", "", "没有签名者的公钥,无法核对 / no key to check the signature"},
      {"witness-checkpoint/v1\napi.\x01varnel\nday 1\nchain " + kA + "\ntime 1\n\n— w/x AAAAAAAA\n",
       noteOutcome::unreadable, "", "", "无法读取 / unreadable: 含控制字符 / holds a control character"},
      {"witness-checkpoint/v1\n" + std::string(1 << 20, 'x') + "\n\n— w/x AAAAAAAA\n",
       noteOutcome::unreadable, "", "", "无法读取 / unreadable: 太长 / too long"},
      {"witness-checkpoint/v1\n" + kOrigin + "\nday 2024-05-01\nchain " + kA +
           "\n\n— w/x AAAAAAAA\n",
       noteOutcome::unreadable, "", "",
       "无法读取 / unreadable: 不是检查点的五行 / not the five lines of a checkpoint"},
  };
  for (const auto& c : cases) {
    // With no trusted keys, a signature can verify only by the key line in its own note, and
    // Trusted stays false.
    std::vector<peerNote> notes = readPeerNotes(c.file, "f.note", {});
    // ASSERT rather than EXPECT, since notes[0] is read below.
    ASSERT_EQ(notes.size(), 1u) << c.text;
    comparePeerNotes(notes, kOrigin, kSeen);
    EXPECT_EQ(notes[0].Outcome, c.outcome) << c.text;
    EXPECT_EQ(notes[0].OurChain, c.ourChain) << c.text;
    EXPECT_EQ(notes[0].OurDay, c.ourDay) << c.text;
    EXPECT_EQ(outcomeText(notes[0]), c.text);
    EXPECT_EQ(notes[0].Source, "f.note");
    EXPECT_FALSE(notes[0].Trusted);
  }
}

TEST(NoteCompare, TrustIsTheKeyItselfAndAKeyThatSignsTwoChainsForADayContradictsItself) {
  const testSigner alice, bob;
  // Alice signs two chain values for 2024-05-01. Her note for the other origin forms a group of
  // its own, and so do bob's, so none of them adds to the contradiction.
  const std::string file = alice.note({kOrigin, "2024-05-01", kA, 1}) +
                           alice.note({kOrigin, "2024-05-01", kD, 2}) +
                           alice.note({kOrigin, "2024-05-01", kA, 3}) +
                           alice.note({"other.example", "2024-05-01", kB, 1}) +
                           bob.note({kOrigin, "2024-05-01", kA, 1}) +
                           bob.note({kOrigin, "2024-05-02", kD, 1});
  std::vector<peerNote> notes = readPeerNotes(file, "f", {alice.key});
  ASSERT_EQ(notes.size(), 6u);
  // Bob's two notes verify as well, by the key lines they carry, but he is not on the trusted
  // list.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(notes[i].Trusted, i < 4) << i;
  // The first note takes eight lines: five of text, the empty line, one signature line and one key
  // line.
  EXPECT_EQ(notes[1].Line, 9u);
  const std::vector<selfContradiction> c = selfContradictions(notes);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].KeyName, alice.key.Name);
  EXPECT_EQ(c[0].Day, "2024-05-01");
  // kA was signed twice but is listed once.
  EXPECT_EQ(c[0].Chains, (std::vector<std::string>{kA, kD}));

  // A key line naming alice's key but carrying bob's is no trusted note.
  std::string forged = bob.note({kOrigin, "2024-05-01", kD, 1}, false) +
                       verifierKeyText(bob.key).replace(0, bob.key.Name.size(), alice.key.Name) +
                       "\n";
  // The spliced key line is refused because its name does not belong to the rest, so the check
  // ends as bad before bob's own signature is tried.
  EXPECT_EQ(readPeerNotes(forged, "f", {alice.key})[0].Outcome, noteOutcome::badSignature);
}

TEST(NoteCompare, TrustedKeysAreReadOneALine) {
  const testSigner alice, bob;
  // Also covers a byte-order mark, carriage returns, blanks on both sides of a key and a last line
  // without a line feed.
  const std::string text = "\xEF\xBB\xBF# alice\r\n  " + verifierKeyText(alice.key) +
                           "  \r\n\nnot a key\n" + verifierKeyText(bob.key) + "x\n" +
                           verifierKeyText(bob.key);
  trustedKeys t = parseTrustedKeys(text);
  EXPECT_EQ(t.Keys, (std::vector<noteKey>{alice.key, bob.key}));
  // The comment, alice's key and the empty line count as 1 to 3.
  EXPECT_EQ(t.BadLines, (std::vector<std::size_t>{4, 5}));
}

}  // namespace
}  // namespace witness
