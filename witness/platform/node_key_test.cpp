// The node's key pair on this build's crypto library, and the fixed key
// files and notes that the other build made once: each build must read the
// other's key files, verify the other's notes and sign with the other's keys.
#include "witness/platform/node_key.h"

#include <gtest/gtest.h>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/node_key_text.h"
#include "witness/core/notes/note.h"

namespace witness {
namespace {

// Checks key making and signing against the note code, first with keys made on the spot and then
// with fixed vectors that stand in for the other build. Raw signatures pass through derSignature
// before verifyNoteSignature, so the tests also cover that conversion. Each vector pairs a key
// file with a note signed by the same key, and madeBy only labels failures. The tests share
// nothing but these constants.
struct fixedVector {
  const char* madeBy;
  std::string keyFile;
  std::string note;
};

// Made once by each build's generateNodeKey and signWithNodeKey.
const fixedVector kFixed[] = {
    {"OpenSSL",
     "witness-node-key/v1\n"
     "private 316dc01f88fb776e943e641869ee42c140d4cee1f280afa13f684e64ffd7858b\n"
     "public w/afc96550f862b54f+afc96550+AjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABElrmn7xXZu1YSUVts73"
     "QZAu/1H4quo0WcwM2UGEKuRfF2pEpzWaUIOtx1+fg+YJZQt3GYFznhliT7ljp0LvXRo=\n",
     "witness-checkpoint/v1\n"
     "api.varnel.example\n"
     "day 2024-05-30\n"
     "chain 7c3d5f0e1b2a4c6d8e9f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f\n"
     "time 1717056000\n"
     "\n"
     "— w/afc96550f862b54f r8llUDBFAiEA1j4uSmfI+zhYKVyRSmOPOcoez4luNMzEMV8ns3V7lTgCIGEb+29Iw5aP2"
     "SakDY3Zr0EGzAEy/SYcch4sn/XrBYTd\n"
     "w/afc96550f862b54f+afc96550+AjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABElrmn7xXZu1YSUVts73QZAu/1"
     "H4quo0WcwM2UGEKuRfF2pEpzWaUIOtx1+fg+YJZQt3GYFznhliT7ljp0LvXRo=\n"},
    {"BCrypt",
     "witness-node-key/v1\n"
     "private cff7e4f34c41c4b4171b72fba0326ae5fef2ad48395bfbe17a77ba82b75f0de4\n"
     "public w/5afabb8e2a10fa92+5afabb8e+AjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABFEfWJvHWu21pLIZGy6m"
     "FMrm78aWsYuQoYf/MXlpSyA/IHCp7i0EZ5b9akDEZIKs8/S/9CmXGejxlsMm/HWqzmA=\n",
     "witness-checkpoint/v1\n"
     "api.varnel.example\n"
     "day 2024-05-30\n"
     "chain 7c3d5f0e1b2a4c6d8e9f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f\n"
     "time 1717056000\n"
     "\n"
     "— w/5afabb8e2a10fa92 Wvq7jjBFAiEAqpOvOkD+5erQRS05QyDgrGN1zcJ2IME8LjCiEf4tU98CIFUGREmis1dvkG"
     "WLc/pMS2gmpIPCtGQYPXxx+7h/0UFk\n"
     "w/5afabb8e2a10fa92+5afabb8e+AjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABFEfWJvHWu21pLIZGy6mFMrm78a"
     "WsYuQoYf/MXlpSyA/IHCp7i0EZ5b9akDEZIKs8/S/9CmXGejxlsMm/HWqzmA=\n"},
};

TEST(NodeKey, AFreshKeySignsWhatItsPublicKeyVerifies) {
  auto pair = generateNodeKey();
  ASSERT_TRUE(pair) << pair.error();
  ASSERT_EQ(pair->Private.size(), 32u);
  // The verifying key comes from Point alone, so a signature made with the pair verifies only if
  // the private and public halves belong together.
  auto key = keyFromPoint(pair->Point);
  ASSERT_TRUE(key);
  auto raw = signWithNodeKey(*pair, "text");
  ASSERT_TRUE(raw) << raw.error();
  ASSERT_EQ(raw->size(), kRawSignatureBytes);
  EXPECT_TRUE(verifyNoteSignature(*key, "text", derSignature(*raw)));
  // One added character must be enough to fail, or the check above would prove little.
  EXPECT_FALSE(verifyNoteSignature(*key, "text.", derSignature(*raw)));
  // Signatures are randomised: two differ, both verify.
  auto again = signWithNodeKey(*pair, "text");
  EXPECT_NE(*raw, *again);
  EXPECT_TRUE(verifyNoteSignature(*key, "text", derSignature(*again)));
  EXPECT_NE(generateNodeKey()->Private, pair->Private);

  // Round trip through the key file's text: both halves must come back unchanged.
  auto read = decodeKeyFile(encodeKeyFile(pair->Private, *key));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->Private, pair->Private);
  EXPECT_EQ(read->Public, *key);
}

TEST(NodeKey, ABrokenKeyPairDoesNotSign) {
  nodeKeyPair pair = *generateNodeKey();
  nodeKeyPair shortKey = pair;
  // 31 bytes: the size check refuses this before the library sees the key.
  shortKey.Private.pop_back();
  EXPECT_FALSE(signWithNodeKey(shortKey, "text"));
  nodeKeyPair offCurve = pair;
  // Flips the lowest bit of Y's last byte. The length stays 64, so the size check passes and the
  // library itself has to deal with a point that no longer matches the scalar.
  offCurve.Point[63] ^= 1;
  auto raw = signWithNodeKey(offCurve, "text");
  // A library may sign with the scalar alone; what it signs never verifies
  // under the damaged point.
  if (raw) {
    EXPECT_FALSE(
        verifyNoteSignature(*keyFromPoint(offCurve.Point), "text", derSignature(*raw)));
  }
}

TEST(NodeKey, EachBuildReadsVerifiesAndSignsWithTheOthersKeys) {
  // One of the two vectors comes from the build under test, the other from its counterpart; both
  // take the same path.
  for (const fixedVector& v : kFixed) {
    SCOPED_TRACE(v.madeBy);
    auto file = decodeKeyFile(v.keyFile);
    ASSERT_TRUE(file) << file.error();
    auto found = findNotes(v.note, kCheckpointHeader);
    // Stops here unless there is exactly one note, since found[0] is read from now on.
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].Error, "");
    noteSigCheck c = checkNoteSignatures(found[0].Note, {});
    EXPECT_EQ(c.Status, noteSigStatus::verified);
    // Ties the note to the key file: a signature that verified under some other key would pass the
    // status check alone.
    EXPECT_EQ(c.Key, file->Public);
    EXPECT_TRUE(parseCheckpoint(found[0].Note.Text));

    const nodeKeyPair pair{file->Private, file->Public.Point};
    // Signs the same text again with the stored key. The result is verified rather than compared
    // with the note's signature, because randomised signatures differ each time.
    auto raw = signWithNodeKey(pair, found[0].Note.Text);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_TRUE(verifyNoteSignature(file->Public, found[0].Note.Text, derSignature(*raw)));
  }
}

}  // namespace
}  // namespace witness
