/*
 * Pins the digest functions to fixed SHA-256 values, then checks that the stream, the chain rule
 * and the hex spelling agree with them. The chain values are written out in full, so a change in
 * what is hashed, or in which order, shows up here.
 */
#include "witness/core/crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace witness {
namespace {

TEST(Digest, Fips180Vectors) {
  struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size();
}

TEST(Digest, StreamInPiecesEqualsOneShot) {
  std::string text;
  // The cast keeps the low eight bits, and as 7 is odd the text runs through all 256 byte values,
  // zero included.
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7);
  sha256StreamPtr s = newSha256();
  // 97 does not divide 5000, so the stream gets 51 full pieces and a last one of 53 bytes.
  for (std::size_t at = 0; at < text.size(); at += 97)
    sha256Update(*s, std::string_view(text).substr(at, 97));
  // An empty piece must leave the digest as it was.
  sha256Update(*s, "");
  EXPECT_EQ(sha256FinishHex(*s), sha256Hex(text));
}

TEST(Digest, WorkedDigestsOfTheEmptyPayloadChain) {
  std::string payload = sha256Hex("{}");
  EXPECT_EQ(payload, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  std::string first = chainValue(kInitialChainValue, payload);
  EXPECT_EQ(first, "09ad20dc4e5df15657fbc2d7fc65ffc996b58412847f5d2b84390ac6b79f8396");
  // The same payload on a second day gives another value, because the previous chain value is
  // hashed with it.
  EXPECT_EQ(chainValue(first, payload),
            "df8ea96e2061f2cf2a14acc3e082c2785427cbf8b9d39f5dbda99fbc1e8c825e");
}

TEST(Digest, ChainValueHashesTheTwoTextsJoined) {
  std::string p = sha256Hex("previous"), d = sha256Hex("day");
  EXPECT_EQ(chainValue(p, d), sha256Hex(p + d));
  // The previous value is hashed as given, even when it is not a digest.
  EXPECT_EQ(chainValue("", d), sha256Hex(d));
  EXPECT_EQ(chainValue("xy", "z"), sha256Hex("xyz"));
}

TEST(Digest, LowerHexWritesHighNibbleFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(lowerHex(bytes, 4), "000fa5ff");
  EXPECT_EQ(lowerHex(bytes, 0), "");
}

}  // namespace
}  // namespace witness
