/*
 * Checks each known pair in both directions, then texts that decoding must refuse.
 */
#include "witness/core/crypto/base64.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(Base64, EncodesAndTakesOnlyTheOnePaddedForm) {
  struct {
    std::string bytes, text;
  } known[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"\xff\xfe\xfd", "//79"}, {std::string("\0\0", 2), "AAA="}};
  for (const auto& k : known) {
    EXPECT_EQ(base64Encode(k.bytes), k.text);
    EXPECT_EQ(base64Decode(k.text), k.bytes) << k.text;
  }
  // "Zh==" decodes to 0x661000: the bits below its one byte are not zero, so it is refused
  // although "Zg==" is accepted.
  for (std::string_view bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zm 9v", "Zm9v\n", "Zg==Zg==",
                               "=Zg=", "Zm-v", "Zm_v"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace witness
