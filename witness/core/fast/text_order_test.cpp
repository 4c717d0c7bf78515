#include "witness/core/fast/text_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace witness {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Every pair of texts up to 20 bytes long that differ in one byte, in their
// length, or not at all, with bytes of 0x80 and above (which order after
// ASCII): the same order and equality std::string_view gives.
TEST(TextOrder, AgreesWithTheStandardComparison) {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string base = std::string("2024-05-01T00:00:00Z").substr(0, n);
    texts.push_back(base);
    for (std::size_t i = 0; i < n; ++i) {
      for (char c : {'\x00', '0', '9', '\x7f', '\x80', '\xff'}) {
        std::string t = base;
        t[i] = c;
        texts.push_back(t);
      }
    }
  }
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      ASSERT_EQ(sign(compareText(a, b)), sign(std::string_view(a).compare(b))) << a << " | " << b;
      ASSERT_EQ(sameText(a, b), a == b) << a << " | " << b;
    }
  }
}

}  // namespace
}  // namespace witness
