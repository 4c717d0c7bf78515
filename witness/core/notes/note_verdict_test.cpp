/*
 * Builds signed notes in memory with fresh keys and compares the status, and some of the lines,
 * that verifyNoteFiles and checkDissentFolder give for them. A case is made by changing one thing
 * in a sound note: its text after signing, its key line, its day or its chain value. Nothing is
 * read from disk, so a failed read is passed in as an unexpected value.
 */
#include "witness/core/notes/note_verdict.h"

#include <gtest/gtest.h>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/test_day_records.h"
#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

const std::string kOrigin = "api.varnel.example";

std::string joinedLines(const noteVerdict& v) {
  std::string all;
  for (const std::string& l : v.Lines) all += l + "\n";
  return all;
}

TEST(NoteVerdict, NotesVerifyUnderTheKeyGivenWithThemOrWithKey) {
  const testSigner alice;
  const std::string good = alice.note({kOrigin, "2024-05-01", std::string(64, 'a'), 1});
  const std::string bare = alice.note({kOrigin, "2024-05-02", std::string(64, 'b'), 1}, false);
  std::string bad = good;
  // The signature covers the text with "time 1", so this edit leaves a well-formed note whose
  // signature no longer matches.
  bad.replace(bad.find("time 1"), 6, "time 2");
  auto status = [](std::vector<namedBytes> files, std::vector<noteKey> keys = {}) {
    return verifyNoteFiles(files, keys).Status;
  };
  EXPECT_EQ(status({{"a", good}}), 0);
  EXPECT_EQ(status({{"a", good}, {"b", bare}}), 0);
  // With no key line and no given key the signature can't be checked, which counts as nothing
  // usable (2), not as a bad signature (1). The case above passes because the key in file "a" also
  // serves file "b".
  EXPECT_EQ(status({{"b", bare}}), 2);
  EXPECT_EQ(status({{"b", bare}}, {alice.key}), 0);
  EXPECT_EQ(status({{"a", good}, {"c", bad}}), 1);
  EXPECT_EQ(status({{"x", std::unexpected("cannot be read")}}), 2);
  // Both signatures hold here; status 1 comes from one key signing two chain values, 'a' and 'c',
  // for the same day.
  const std::string twice = good + alice.note({kOrigin, "2024-05-01", std::string(64, 'c'), 2});
  noteVerdict v = verifyNoteFiles({{"t", twice}}, {});
  EXPECT_EQ(v.Status, 1);
  EXPECT_NE(joinedLines(v).find(alice.key.Name + " 对 2024-05-01 签了 2 个不同的链值,自相矛盾"),
            std::string::npos);
  v = verifyNoteFiles({{"b", bare}}, {alice.key});
  EXPECT_EQ(v.Lines[0], "b:1 · " + kOrigin + " · 2024-05-02 · " + std::string(64, 'b') +
                            ": 签名有效,密钥 " + alice.key.Name + "(--key 给出) / the signature "
                            "verifies under key " + alice.key.Name + " (given with --key)");
}

TEST(NoteVerdict, ADissentFolderStandsOnlyWhenBothNotesHoldAndDisagree) {
  const testSigner me, other;
  const std::string previous(kInitialChainValue);
  const std::string record = ownTestDayRecord(R"({"n":1})");
  std::string body = record;
  auto doc = readJSON(body, readMode::firstValue);
  // Computed from the record's own payload on top of the initial value, so that the record really
  // recomputes to what the index lists. A made-up value would lose the "recomputes" line expected
  // below.
  const std::string ours = chainValue(previous, payloadDigest(rootOf(*doc).find("payload")));
  const std::string theirs(64, 'e');
  // Index and record stay fixed, so a change of status between the cases comes from the two notes
  // alone.
  auto folder = [&](const std::string& mine, const std::string& his) {
    dissentFiles f;
    f.Index = {"v", 1, kOrigin, "2024-05-01", ours, "this-node.note", {"other-1.note"},
               {{"record-1.json", "2024-05-01", previous, ours}}, {{"2024-05-01", ours}}};
    f.ThisNote = mine;
    f.Others.emplace_back("other-1.note", his);
    f.Records.push_back(record);
    return checkDissentFolder("F", std::move(f));
  };
  const std::string mine = me.note({kOrigin, "2024-05-01", ours, 1});
  noteVerdict v = folder(mine, other.note({kOrigin, "2024-05-01", theirs, 1}));
  EXPECT_EQ(v.Status, 3) << joinedLines(v);
  EXPECT_NE(joinedLines(v).find("record-1.json (2024-05-01) recomputes from the chain value"),
            std::string::npos);
  // A relabelled history: the same chain value under another day.
  EXPECT_EQ(folder(mine, other.note({kOrigin, "2024-05-02", ours, 1})).Status, 3);
  // Notes that agree, a note of another platform, a signature that fails,
  // this node's note not saying what the index says: no split shown.
  EXPECT_EQ(folder(mine, other.note({kOrigin, "2024-05-01", ours, 1})).Status, 2);
  EXPECT_EQ(folder(mine, other.note({"other.example", "2024-05-01", theirs, 1})).Status, 2);
  std::string forged = other.note({kOrigin, "2024-05-01", theirs, 1});
  // Its chain value still disagrees with ours, but a note whose signature fails is no evidence, so
  // the result is 2 and not 3.
  forged.replace(forged.find("time 1"), 6, "time 2");
  v = folder(mine, forged);
  EXPECT_EQ(v.Status, 2);
  EXPECT_NE(joinedLines(v).find("签名无效 / the signature does not verify"), std::string::npos);
  // The two notes do disagree ('e' against 'f') and both are properly signed; what fails is that
  // this node's note does not carry the chain value the index gives.
  EXPECT_EQ(folder(me.note({kOrigin, "2024-05-01", theirs, 1}),
                   other.note({kOrigin, "2024-05-01", std::string(64, 'f'), 1}))
                .Status,
            2);
}

}  // namespace
}  // namespace witness
