#include "witness/core/notes/note_key.h"

#include <gtest/gtest.h>

#include "witness/core/crypto/base64.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/notes/test_notes.h"

namespace witness {
namespace {

// The P-256 key and the SHA-256 signatures over "sample" and "test" of
// RFC 6979, appendix A.2.5: known answers for both crypto libraries.
const std::string kRfcPoint = rfc6979Pair().Point;
const std::string kSampleSig = unhex(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const std::string kTestSig = unhex(
    "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
    "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
// The order n of the curve's base point.
const std::string kOrder =
    unhex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

TEST(NoteKey, NameIdAndVerifierTextComeFromTheSpki) {
  auto key = keyFromPoint(kRfcPoint);
  ASSERT_TRUE(key);
  ASSERT_EQ(key->Spki.size(), kSpkiBytes);
  // The DER SubjectPublicKeyInfo that OpenSSL writes for this key.
  EXPECT_EQ(base64Encode(key->Spki),
            "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEYP7UuiVanTHJYet0xjVtaMBJuJI7Yfps5mliLmDyn7Z5A/4QCLi8"
            "maQa6elWKLxk8vGyDC1+n1F3o8KU1EYimQ==");
  const std::string h = sha256Hex(key->Spki);
  EXPECT_EQ(key->Name, "w/" + h.substr(0, 16));
  EXPECT_EQ(keyIDHex(key->ID), h.substr(0, 8));
  const std::string text = verifierKeyText(*key);
  EXPECT_EQ(text, key->Name + "+" + h.substr(0, 8) + "+" + base64Encode("\x02" + key->Spki));
  EXPECT_EQ(parseVerifierKey(text), *key);
  EXPECT_EQ(keyFromSpki(key->Spki), *key);
}

TEST(NoteKey, AVerifierTextIsTakenOnlyWhenItsNameAndIdAreThoseOfItsKey) {
  const noteKey key = *keyFromPoint(kRfcPoint);
  const noteKey other = *keyFromPoint(std::string(kPointBytes, '\x01'));
  const std::string blob = base64Encode("\x02" + key.Spki);
  const std::string id = keyIDHex(key.ID);
  std::string compressed = key.Spki;
  compressed[26] = 0x02;
  std::string curve = key.Spki;
  curve[22] = 0x08;  // another named curve
  const std::string cases[] = {
      other.Name + "+" + id + "+" + blob,                    // someone else's name
      key.Name + "+" + keyIDHex(key.ID ^ 1) + "+" + blob,    // another key ID
      key.Name + "+" + keyIDHex(other.ID) + "+" + blob,
      key.Name + "+" + std::string(id).replace(0, 1, "X") + "+" + blob,
      key.Name + "+" + id + "+" + base64Encode("\x01" + key.Spki),  // another type
      key.Name + "+" + id + "+" + base64Encode("\x02" + compressed),
      key.Name + "+" + id + "+" + base64Encode("\x02" + curve),
      key.Name + "+" + id + "+" + base64Encode("\x02" + key.Spki + "x"),
      key.Name + "+" + id + "+" + blob.substr(0, blob.size() - 4),
      key.Name + "+" + id + "+" + blob + "\n",
      key.Name + "+" + id,
      key.Name + " " + id + " " + blob,
      "",
  };
  for (const std::string& c : cases) EXPECT_FALSE(parseVerifierKey(c)) << c;
  EXPECT_FALSE(keyFromPoint(kRfcPoint.substr(1)));
}

TEST(NoteKey, DerSignaturesHaveOneAcceptedForm) {
  // r with its high bit set needs a leading zero; s of "test" starts 0x01.
  const std::string der = derSignature(kSampleSig);
  EXPECT_EQ(der.size(), 72u);
  EXPECT_EQ(der.substr(0, 5), std::string("\x30\x46\x02\x21\x00", 5));
  EXPECT_EQ(rawSignature(der), kSampleSig);
  const std::string der2 = derSignature(kTestSig);
  EXPECT_EQ(der2.substr(0, 4), std::string("\x30\x45\x02\x21", 4));
  EXPECT_EQ(der2.substr(37, 2), std::string("\x02\x20", 2));
  EXPECT_EQ(rawSignature(der2), kTestSig);
  // Short values lose their leading zero bytes.
  std::string small(64, '\0');
  small[31] = 5;
  small[63] = 0x7f;
  EXPECT_EQ(derSignature(small), std::string("\x30\x06\x02\x01\x05\x02\x01\x7f", 8));
  EXPECT_EQ(rawSignature(derSignature(small)), small);

  const std::string cases[] = {
      std::string("\x30\x07\x02\x02\x00\x05\x02\x01\x7f", 9),          // a zero not needed
      std::string("\x30\x06\x02\x01\x85\x02\x01\x7f", 8),              // negative
      std::string("\x30\x06\x02\x01\x00\x02\x01\x7f", 8),              // zero
      std::string("\x30\x07\x02\x01\x05\x02\x01\x7f\x00", 9),          // trailing byte
      std::string("\x30\x05\x02\x01\x05\x02\x01\x7f", 8),              // wrong length
      std::string("\x31\x06\x02\x01\x05\x02\x01\x7f", 8),              // not a SEQUENCE
      std::string("\x30\x06\x03\x01\x05\x02\x01\x7f", 8),              // not an INTEGER
      std::string("\x30\x81\x06\x02\x01\x05\x02\x01\x7f", 9),          // long-form length
      std::string("\x30\x03\x02\x01\x05", 5),                          // one INTEGER
      std::string("\x30\x25\x02\x21\x01") + std::string(32, '\x01') + "\x02\x01\x7f",  // 33 bytes
      der + std::string(1, '\0'),
      der.substr(0, der.size() - 1),
      "",
  };
  for (const std::string& c : cases) EXPECT_FALSE(rawSignature(c)) << base64Encode(c);
}

TEST(NoteKey, VerifiesTheKnownAnswersAndNothingElse) {
  const noteKey key = *keyFromPoint(kRfcPoint);
  EXPECT_TRUE(verifyNoteSignature(key, "sample", derSignature(kSampleSig)));
  EXPECT_TRUE(verifyNoteSignature(key, "test", derSignature(kTestSig)));
  EXPECT_FALSE(verifyNoteSignature(key, "test", derSignature(kSampleSig)));
  EXPECT_FALSE(verifyNoteSignature(key, "sample ", derSignature(kSampleSig)));
  std::string flipped = kSampleSig;
  flipped[40] ^= 1;
  EXPECT_FALSE(verifyNoteSignature(key, "sample", derSignature(flipped)));
  // r = n is out of range.
  std::string atOrder = kSampleSig;
  atOrder.replace(0, 32, kOrder);
  EXPECT_FALSE(verifyNoteSignature(key, "sample", derSignature(atOrder)));
  // A point off the curve verifies nothing.
  std::string off = kRfcPoint;
  off[63] ^= 1;
  EXPECT_FALSE(verifyNoteSignature(*keyFromPoint(off), "sample", derSignature(kSampleSig)));
  // A signature not in DER form is refused before the library sees it.
  EXPECT_FALSE(verifyNoteSignature(key, "sample", kSampleSig));
}

}  // namespace
}  // namespace witness
