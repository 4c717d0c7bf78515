/*
 * Checks how signed notes are written, found again in surrounding text, refused when malformed,
 * and verified against keys. The tests share one signer, its key and one valid checkpoint text,
 * and most make their cases by altering a copy of the note signed from these. Finding and
 * verifying are tested apart: findNotes reports faults of form, while checkNoteSignatures decides
 * whether the signatures hold.
 */
#include "witness/core/notes/note.h"

#include <gtest/gtest.h>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

// The RFC's key signs as any other.
const testSigner kRfc = testSigner::of(rfc6979Pair());
// Must stay below kRfc: objects at namespace scope in one file are initialized in the order they
// are defined.
const noteKey kKey = kRfc.key;

// Has no empty line inside, since an empty line is what parts the text from its signatures.
const std::string kText =
    "witness-checkpoint/v1\napi.varnel.example\nday 2024-05-01\nchain " + std::string(64, 'a') +
    "\ntime 1714600000\n";

TEST(SignedNote, IsFoundAgainAmongOtherTextAndUnderWindowsLineEnds) {
  const signedNote n = kRfc.sign(kText);
  const std::string file = formatNote(n);
  const std::string sigLine = signatureLine(n.Signatures[0]);
  // The layout is text, empty line, signature line, key line. signatureLine brings its own line
  // feed, verifierKeyText does not.
  EXPECT_EQ(file, kText + "\n" + sigLine + verifierKeyText(kKey) + "\n");
  EXPECT_TRUE(sigLine.starts_with("— " + kKey.Name + " ")) << sigLine;
  EXPECT_LT(file.size(), 512u);

  auto found = findNotes(file, kCheckpointHeader);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Error, "");
  EXPECT_EQ(found[0].Note, n);
  EXPECT_EQ(found[0].Line, 1u);

  // Pasted into a chat: text around it, Windows line ends, a byte-order mark,
  // two notes back to back, the second without its key.
  signedNote bare = n;
  bare.KeyTexts.clear();
  std::string pasted = "\xEF\xBB\xBFhere is mine:\n" + file + formatNote(bare) + "\nthanks!\n";
  std::string crlf;
  // Finding n again from this input means the line ends come back as plain line feeds; the
  // signature covers the text's bytes, so a kept carriage return would break it.
  for (char c : pasted) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  found = findNotes(crlf, kCheckpointHeader);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Note, n);
  EXPECT_EQ(found[0].Line, 2u);
  EXPECT_EQ(found[1].Note, bare);
  EXPECT_EQ(found[1].Error, "");
  EXPECT_TRUE(findNotes("nothing here\n", kCheckpointHeader).empty());
}

TEST(SignedNote, ABrokenNoteIsNamedAndTheSearchGoesOn) {
  // Made for kText but reused below under other texts. That is enough here, because these cases
  // expect errors of form and no signature is checked.
  const std::string sig = signatureLine(kRfc.sign(kText).Signatures[0]);
  const std::string good = kText + "\n" + sig;
  const std::string header = std::string(kCheckpointHeader) + "\n";
  // Among the inputs, 0xff never occurs in UTF-8, and ed a0 80 would encode the surrogate U+D800,
  // which UTF-8 forbids. The text of kNoteTextLimit letters goes over the limit because the header
  // line is added to it.
  struct {
    std::string note, error;
  } cases[] = {
      {kText, "没有签名 / no signature"},
      {kText + "\n", "没有签名 / no signature"},
      {kText + "\nsomething else\n", "没有签名 / no signature"},
      {header + "a\x01z\n\n" + sig, "含控制字符 / holds a control character"},
      {header + "a\x7fz\n\n" + sig, "含控制字符 / holds a control character"},
      {header + "tab\there\n\n" + sig, "含控制字符 / holds a control character"},
      {header + "a\xff\n\n" + sig, "不是 UTF-8 / not UTF-8"},
      {header + "a\xed\xa0\x80\n\n" + sig, "不是 UTF-8 / not UTF-8"},
      {header + std::string(1 << 20, 'x') + "\n\n" + sig, "太长 / too long"},
      {header + std::string(kNoteTextLimit, 'x') + "\n\n" + sig, "太长 / too long"},
      {kText + "\n— w/name\n", "签名行格式不对 / a signature line is malformed"},
      {kText + "\n— w/name !!!!\n", "签名行格式不对 / a signature line is malformed"},
      {kText + "\n— w/name AAAA\n", "签名行格式不对 / a signature line is malformed"},
      {kText + "\n— w/na+me AAAAAAAA\n", "签名行格式不对 / a signature line is malformed"},
      {kText + "\n—  w/name AAAAAAAA\n", "签名行格式不对 / a signature line is malformed"},
  };
  for (const auto& c : cases) {
    // A good note follows each broken one, so two results show that the search recovered instead
    // of swallowing the rest.
    auto found = findNotes(c.note + "\n" + good, kCheckpointHeader);
    ASSERT_EQ(found.size(), 2u) << c.error;
    EXPECT_EQ(found[0].Error, c.error) << c.note.substr(0, 80);
    EXPECT_EQ(found[1].Error, "") << c.note.substr(0, 80);
    EXPECT_EQ(found[1].Note.Text, kText);
  }
  // More signature lines than a note may carry.
  std::string many = kText + "\n";
  // The <= gives one line more than the limit.
  for (std::size_t i = 0; i <= kNoteLinesLimit; ++i) many += sig;
  EXPECT_EQ(findNotes(many, kCheckpointHeader)[0].Error,
            "签名行格式不对 / a signature line is malformed");
}

TEST(SignedNote, TextRules) {
  EXPECT_EQ(noteTextFault(kText), "");
  EXPECT_EQ(noteTextFault("中文 text\n"), "");
  EXPECT_EQ(noteTextFault(""), "没有内容 / empty");
  EXPECT_EQ(noteTextFault("a"), "最后一行没有换行 / the last line has no line feed");
  EXPECT_EQ(noteTextFault("a\n\nb\n"), "含空行 / holds an empty line");
  EXPECT_EQ(noteTextFault("\na\n"), "含空行 / holds an empty line");
  // A carriage return is a fault in the text itself, although findNotes accepts Windows line ends
  // around and in a pasted note.
  EXPECT_EQ(noteTextFault("a\r\n"), "含控制字符 / holds a control character");
}

TEST(SignedNote, SignaturesCheckAgainstTheKeyGivenWithTheNoteOrAKnownOne) {
  const testSigner otherSigner;
  const noteKey other = otherSigner.key;
  const signedNote n = kRfc.sign(kText);

  noteSigCheck c = checkNoteSignatures(n, {});
  EXPECT_EQ(c.Status, noteSigStatus::verified);
  EXPECT_EQ(c.Key, kKey);

  signedNote bare = n;
  bare.KeyTexts.clear();
  EXPECT_EQ(checkNoteSignatures(bare, {}).Status, noteSigStatus::noKey);
  EXPECT_EQ(checkNoteSignatures(bare, {}).SignerName, kKey.Name);
  // Knowing only an unrelated key leaves the status at noKey; it does not turn into bad.
  EXPECT_EQ(checkNoteSignatures(bare, {other}).Status, noteSigStatus::noKey);
  EXPECT_EQ(checkNoteSignatures(bare, {other, kKey}).Status, noteSigStatus::verified);

  signedNote changed = n;
  // Changes one digit and keeps the length, so only the signature can reveal it.
  changed.Text.replace(changed.Text.find("2024-05-01"), 10, "2024-05-02");
  EXPECT_EQ(checkNoteSignatures(changed, {}).Status, noteSigStatus::bad);

  // A key line that is not the key it names spoils the note, even beside a good one.
  signedNote forged = n;
  std::string lie = verifierKeyText(other);
  // The line now pairs kKey's name with the other key's ID and bytes, which parseVerifierKey
  // refuses because the name is not derived from those bytes.
  lie.replace(0, other.Name.size(), kKey.Name);
  forged.KeyTexts.push_back(lie);
  EXPECT_EQ(checkNoteSignatures(forged, {}).Status, noteSigStatus::bad);

  // Someone else's key given under the signer's name and ID cannot stand in.
  signedNote swapped = bare;
  swapped.KeyTexts.push_back(verifierKeyText(other));
  // Name, ID and key line now agree with each other, but the signature was made by kRfc, so the
  // check gets as far as the signature and fails there.
  swapped.Signatures[0].Name = other.Name;
  swapped.Signatures[0].KeyID = other.ID;
  EXPECT_EQ(checkNoteSignatures(swapped, {}).Status, noteSigStatus::bad);

  // Two signers: the first that verifies is named; one failing spoils it.
  signedNote both = n;
  both.Signatures.push_back(otherSigner.sign(kText).Signatures[0]);
  both.KeyTexts.push_back(verifierKeyText(other));
  EXPECT_EQ(checkNoteSignatures(both, {}).Key, kKey);
  // The second signer's line now carries the first signer's signature, which the second key cannot
  // verify.
  both.Signatures[1].Signature = n.Signatures[0].Signature;
  EXPECT_EQ(checkNoteSignatures(both, {}).Status, noteSigStatus::bad);
}

}  // namespace
}  // namespace witness
