/*
 * Checks the judging of board notes with notes made by test signers, against three remembered days
 * that each have a chain value of their own. The helper filed puts the board's claims beside a
 * signed note, and judge runs one page through addBoardNotes and judgeBoardNotes for the round of
 * 2024-05-03. The test that needs reply numbers and note indices calls those two itself, and the
 * key page, day listing and cutoff are tested directly.
 */
#include "witness/core/notes/board_dissent.h"

#include <gtest/gtest.h>

#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

const std::string kOrigin = "api.varnel.example";
// kX and kY belong to no remembered day, so signing either one disagrees, while kA signed for a
// later day is this node's own value under the wrong date.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c'), kX(64, 'e'), kY(64, 'f');
const seenDays kSeen = {{"2024-05-01", kA}, {"2024-05-02", kB}, {"2024-05-03", kC}};
// As text kOld < kCutoff < kFresh, so a key first seen on kOld is old and one first seen on kFresh
// is not.
const std::string kOld = "2024-04-01", kFresh = "2024-06-29", kCutoff = "2024-05-31";

// A day page entry of the signer's note, as a board files it.
boardDayNote filed(const testSigner& s, const std::string& day, const std::string& chain,
                   const std::string& firstSeen, bool contradicted = false) {
  // The last number shows up in the note's text as "time 1", which the agreement test searches for
  // when it alters a signed note.
  return {s.key.Name, chain, firstSeen, contradicted, s.note({kOrigin, day, chain, 1})};
}

boardJudgement judge(const std::vector<boardDayNote>& page, const std::vector<noteKey>& trusted = {},
                     std::string_view ourKey = "w/0000000000000000") {
  std::vector<boardNote> notes;
  boardNotesSeen seen;
  boardDayReply r;
  r.Notes = page;
  addBoardNotes(notes, seen, r, "board.example", 0, trusted);
  return judgeBoardNotes(notes, kOrigin, kSeen, ourKey, "2024-05-03", kCutoff);
}

TEST(BoardDissent, AgreementCountsVerifiedKeysOfTheDayOnce) {
  const testSigner us, alice, bob, mallory;
  std::string tampered = mallory.note({kOrigin, "2024-05-03", kC, 1});
  // The length stays the same, but the text changes after signing, so the signature no longer fits
  // it.
  tampered.replace(tampered.find("time 1"), 6, "time 2");
  boardJudgement j = judge({filed(us, "2024-05-03", kC, kFresh), filed(alice, "2024-05-03", kC, kFresh),
                            filed(alice, "2024-05-03", kC, kFresh), filed(bob, "2024-05-03", kC, kOld),
                            filed(bob, "2024-05-02", kB, kOld),  // another day agrees, not counted
                            {mallory.key.Name, kC, kOld, false, tampered},
                            {"w/00000000000000a1", kC, kOld, false, mallory.note({kOrigin, "2024-05-03", kC, 1}, false)},
                            {"w/00000000000000a2", kC, kOld, false, "<b>not a note</b>"}},
                           {}, us.key.Name);
  // Alice's repeat is dropped by the seen set, the note by us is skipped as our own key, and bob
  // counts for his note of 2024-05-03 alone. The order is the page's.
  EXPECT_EQ(j.Agreeing, (std::vector<std::string>{alice.key.Name, bob.key.Name}));
  // The altered note, the one made with the false argument and the text that is no note make the
  // three.
  EXPECT_EQ(j.Unverified, 3u);
  EXPECT_TRUE(j.Dissents.empty());
}

// What makes a disagreement strong: a trusted key, or three old keys that
// never contradicted themselves signing the same other chain value.
TEST(BoardDissent, StrongIsATrustedKeyOrThreeOldKeysAndAnythingElseIsWeak) {
  const testSigner t, o1, o2, o3, f1, other;
  // old is the expected OldKeys. A first-seen day equal to kCutoff still counts, so three old keys
  // give 3 and reach kBoardOldKeys; putting a fresh, flagged or self-contradicting key in place of
  // one leaves 2.
  struct {
    const char* what;
    std::vector<boardDayNote> page;
    bool strong, trusted;
    std::size_t old;
  } cases[] = {
      {"a trusted key, however fresh", {filed(t, "2024-05-03", kX, kFresh)}, true, true, 0},
      {"three old keys",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld), filed(o3, "2024-05-03", kX, kCutoff)},
       true, false, 3},
      {"two old keys and a fresh one",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld), filed(f1, "2024-05-03", kX, kFresh)},
       false, false, 2},
      {"the board says one of them contradicted itself",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld),
        filed(o3, "2024-05-03", kX, kOld, true)},
       false, false, 2},
      {"one of them is seen here signing two chain values for the day",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld), filed(o3, "2024-05-03", kX, kOld),
        filed(o3, "2024-05-03", kY, kOld)},
       false, false, 2},
      {"one note is filed under another key's name",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld),
        {o1.key.Name, kX, kOld, false, o3.note({kOrigin, "2024-05-03", kX, 1})}},
       false, false, 2},
      {"one key signs the same note twice",
       {filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kX, kOld)},
       false, false, 2},
  };
  for (const auto& c : cases) {
    boardJudgement j = judge(c.page, {t.key});
    ASSERT_FALSE(j.Dissents.empty()) << c.what;
    // Where a case has both kX and kY, they are of one day and kX is met first, so the stable sort
    // leaves it at index 0.
    const boardDissent& d = j.Dissents[0];
    EXPECT_EQ(d.Day, "2024-05-03") << c.what;
    EXPECT_EQ(d.Theirs, kX) << c.what;
    EXPECT_EQ(d.Strong, c.strong) << c.what;
    EXPECT_EQ(d.Trusted, c.trusted) << c.what;
    EXPECT_EQ(d.OldKeys, c.old) << c.what;
  }
  // Three old keys, each with a history of its own, are three weak dissents.
  boardJudgement apart = judge({filed(o1, "2024-05-03", kX, kOld), filed(o2, "2024-05-03", kY, kOld),
                                filed(o3, "2024-05-03", kA, kOld)});
  // A group is one day with one chain value, so these keys do not add up: each group has one old
  // key, under the threshold of 3.
  ASSERT_EQ(apart.Dissents.size(), 3u);
  for (const boardDissent& d : apart.Dissents) EXPECT_FALSE(d.Strong);
}

TEST(BoardDissent, TheNotesOfADissentAreTrustedKeysFirstThenOldOnesByDay) {
  const testSigner t, o1, f1;
  std::vector<boardNote> notes;
  boardDayReply r;
  // Listed against the expected order: fresh at 0, old at 1, trusted at 2, and the note of the
  // earlier day last, so both the sort within a dissent and the sort by day have work to do.
  r.Notes = {filed(f1, "2024-05-03", kX, kFresh), filed(o1, "2024-05-03", kX, kOld),
             filed(t, "2024-05-03", kX, kFresh), filed(f1, "2024-05-02", kA, kFresh)};
  boardNotesSeen seen;
  addBoardNotes(notes, seen, r, "board.example", 4, {t.key});
  // The same page read again adds nothing.
  addBoardNotes(notes, seen, r, "board.example", 5, {t.key});
  ASSERT_EQ(notes.size(), 4u);
  boardJudgement j = judgeBoardNotes(notes, kOrigin, kSeen, "w/0000000000000000", "", kCutoff);
  ASSERT_EQ(j.Dissents.size(), 2u);
  // 2024-05-02 signed with this node's chain value of 2024-05-01: a relabelled history.
  EXPECT_EQ(j.Dissents[0].Day, "2024-05-02");
  EXPECT_EQ(notes[j.Dissents[0].Notes[0]].Note.Outcome, noteOutcome::relabelled);
  EXPECT_EQ(notes[j.Dissents[0].Notes[0]].Note.OurDay, "2024-05-01");
  EXPECT_EQ(j.Dissents[1].Notes, (std::vector<std::size_t>{2, 1, 0}));
  // Still 4 and not 5, since the second read left the entries of the first as they were.
  EXPECT_EQ(notes[2].Reply, 4u);
  EXPECT_EQ(notes[2].Note.Source, "board.example");
  EXPECT_TRUE(j.Agreeing.empty());  // no day of its own to count for
}

TEST(BoardDissent, AKeyPageHoldsOwnNoteOnlyWhenItVerifiesAndStatesTheDay) {
  const testSigner us, other;
  const std::string hash = boardOriginHash(kOrigin);
  const std::string mine = us.note({kOrigin, "2024-05-03", kC, 9});
  std::string tampered = mine;
  tampered.replace(tampered.find("time 9"), 6, "time 8");
  // Each false case breaks one condition: the signature, the filed day, the filed origin hash, the
  // signer, and last the chain value inside a note that is filed under the right one.
  struct {
    boardKeyNote entry;
    bool holds;
  } cases[] = {
      {{hash, "2024-05-03", kC, mine}, true},
      {{hash, "2024-05-03", kC, tampered}, false},
      {{hash, "2024-05-02", kC, mine}, false},
      {{"0123456789abcdef", "2024-05-03", kC, mine}, false},
      {{hash, "2024-05-03", kC, other.note({kOrigin, "2024-05-03", kC, 9})}, false},
      {{hash, "2024-05-03", kC, us.note({kOrigin, "2024-05-03", kX, 9})}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(holdsOwnNote({{c.entry}, ""}, us.key, kOrigin, "2024-05-03", kC), c.holds) << c.entry.Note;
}

TEST(BoardDissent, TheDaysToLookAtAreWitnessedDaysListedWithAnotherChainValue) {
  boardDaysReply page;
  page.Days = {{"2024-04-30", {{kX, 4}}},
               {"2024-05-01", {{kA, 3}}},
               {"2024-05-02", {{kB, 5}, {kX, 2}, {kY, 1}, {kX, 1}}},
               {"2024-05-03", {{kX, 1}}}};
  std::vector<boardDayToCheck> days;
  std::size_t same = 0;
  daysToCheck(page, kSeen, days, same);
  // This is 2024-05-01, listed with kA alone. 2024-04-30 is not in kSeen, so it adds to neither
  // result.
  EXPECT_EQ(same, 1u);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].Day, "2024-05-02");
  // kB is this node's own value and the second kX is a repeat, so four entries leave two, in the
  // listing's order.
  EXPECT_EQ(days[0].Chains, (std::vector<std::string>{kX, kY}));
  EXPECT_EQ(days[1].Chains, (std::vector<std::string>{kX}));
}

TEST(BoardDissent, AKeyIsOldWhenFirstSeenThirtyDaysBefore) {
  // Noon and midnight of 2024-06-30 give the same cutoff, because the time of day is dropped after
  // the subtraction.
  EXPECT_EQ(oldKeyCutoff(1719748800), "2024-05-31");  // 2024-06-30T12:00:00Z
  EXPECT_EQ(oldKeyCutoff(1719705600), "2024-05-31");  // 2024-06-30T00:00:00Z
}

}  // namespace
}  // namespace witness
