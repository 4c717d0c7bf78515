#include "witness/core/json/json_token_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <optional>
#include <cstdio>
#include <random>
#include <string>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/fast/simd16.h"

namespace witness {
namespace {

// The string text the writer makes of what the reader reads from text, or
// nothing when it does not read.
std::optional<std::string> rewritten(const std::string& text) {
  auto doc = readJSON(text, readMode::wholeText);
  if (!doc) return std::nullopt;
  std::string out;
  writeJSONString(out, rootOf(*doc).text(), false);
  return out;
}

// An escape is canonical exactly when the writer writes it for the character
// it stands for: every one-letter escape, and \u with every four hex digits
// in either case.
TEST(TokenRules, CanonicalEscapesAreTheOnesTheWriterWrites) {
  for (int letter = 0; letter < 256; ++letter) {
    const std::string text = std::string("\"\\") + static_cast<char>(letter) + "\"";
    const int n = canonicalEscapeLength(text.data() + 1, text.data() + text.size());
    ASSERT_EQ(n == 2, rewritten(text) == text) << letter;
  }
  char hex[8];
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    for (const char* form : {"%04x", "%04X"}) {
      std::snprintf(hex, sizeof hex, form, unit);
      const std::string text = std::string("\"\\u") + hex + "\"";
      const int n = canonicalEscapeLength(text.data() + 1, text.data() + text.size());
      ASSERT_EQ(n == 6, rewritten(text) == text) << text;
      // Cut anywhere, it cannot be told yet.
      for (std::size_t cut = 2; cut < 7; ++cut)
        ASSERT_EQ(canonicalEscapeLength(text.data() + 1, text.data() + cut), kEscapeCut);
    }
  }
}

// A character beyond ASCII is written as it stands exactly when
// rawCharacterLength takes it, whole.
TEST(TokenRules, RawCharactersAreTheOnesTheWriterLeaves) {
  const char* const samples[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xE2\x80\xA7",
                                 "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAA", "\xED\x9F\xBF",
                                 "\xED\xA0\x80", "\xEF\xBF\xBD", "\xF0\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\xAF", "\x80",
                                 "\xFF", "\xE5\xBC\xA0"};
  for (const char* c : samples) {
    const std::string ch(c);
    std::string written;
    writeJSONString(written, ch, false);
    const bool raw = written == "\"" + ch + "\"";
    ASSERT_EQ(rawCharacterLength(ch.data(), ch.data() + ch.size()) ==
                  static_cast<int>(ch.size()),
              raw)
        << written;
  }
}

// What plainNumber and wholeNumberEnd take is the writer's own text of the
// value they give, and that value is the nearest double, as reading gives.
TEST(TokenRules, PlainNumbersAreTheirOwnCanonicalText) {
  std::mt19937_64 rng(5);
  std::size_t plain = 0;
  for (int n = 0; n < 200000; ++n) {
    // Up to 17 digits, a point anywhere or nowhere, a sign now and then.
    std::string t = n % 5 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 17);
    const int point = static_cast<int>(rng() % (digits + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point && i > 0) t += '.';
      t += static_cast<char>('0' + rng() % (i == 0 && rng() % 4 == 0 ? 1 : 10));
    }
    double read = 0;
    auto [stop, ec] = std::from_chars(t.data(), t.data() + t.size(), read);
    ASSERT_TRUE(ec == std::errc() && stop == t.data() + t.size()) << t;
    std::string written;
    writeNumberText(written, read);
    const bool own = written == t;
    double x = 0;
    if (plainNumber(t.data(), t.data() + t.size(), x)) {
      ++plain;
      ASSERT_TRUE(own) << t;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(read)) << t;
    }
    const std::optional<double> canon = canonicalNumber(t.data(), t.data() + t.size());
    ASSERT_EQ(canon.has_value(), own) << t;
    const std::string followed = t + ",";
    double whole = 0;
    const char* e = wholeNumberEnd(followed.data(), followed.data() + followed.size(), whole);
    if (e != nullptr) {
      ASSERT_TRUE(own && t.find('.') == std::string::npos) << t;
      ASSERT_EQ(e, followed.data() + t.size());
      ASSERT_EQ(std::bit_cast<std::uint64_t>(whole), std::bit_cast<std::uint64_t>(read)) << t;
    } else if (t.find('.') == std::string::npos && t.size() - (t[0] == '-') <= 15 && own) {
      FAIL() << "a plain whole number not taken: " << t;
    }
    // Without a byte after it, a number may go on.
    ASSERT_EQ(wholeNumberEnd(t.data(), t.data() + t.size(), whole), nullptr);
  }
  EXPECT_GT(plain, 50000u);
}

// leadingDigits counts the digits that open a word, whatever follows them.
TEST(TokenRules, LeadingDigitsOfAWord) {
  const char bytes[] = {'0', '5', '9', '/', ':', '\0', '\x80', '\xFA', '\xFF', 'a', '-', '.'};
  std::mt19937 rng(3);
  for (int n = 0; n < 100000; ++n) {
    char w[8];
    for (char& c : w) c = bytes[rng() % sizeof bytes];
    std::size_t want = 0;
    while (want < 8 && isJSONDigit(w[want])) ++want;
    ASSERT_EQ(leadingDigits(loadWord8(w)), want) << std::string(w, 8);
  }
}

}  // namespace
}  // namespace witness
