/*
 * Holds the listing scan to the general reader: for a page the scan takes, reading the same bytes
 * and binding them must give the same anchors, and for a page outside its form the scan must give
 * nothing. Both results pass through flat, so one comparison covers the order of the anchors and
 * their three fields.
 */
#include "witness/core/listing_scan.h"

#include <gtest/gtest.h>

#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

using views = std::vector<anchorView>;

std::string flat(const views& v) {
  std::string s;
  for (const anchorView& a : v)
    s += std::string(a.Day) + "|" + std::string(a.PayloadHash) + "|" + std::string(a.ChainHash) + ";";
  return s;
}

// A page the scan takes gives what reading and binding give.
TEST(ListingScan, UsualPagesAsTheReaderBindsThem) {
  // Both hashes are 64 bytes, the length scanUsualAnchor needs; different letters would show the
  // two swapped. The variants below make 63 and 65 bytes, which only scanAnchor takes.
  const std::string h(64, 'a'), g(64, 'b');
  const std::string usual = R"({"day":"2024-05-01","payload_hash":")" + h + R"(","chain_hash":")" + g + "\"}";
  const std::string pages[] = {
      "[" + usual + "," + usual + "]",
      // The usual form's start, then something else: read in full.
      R"([{"day":"d","payload_hash":")" + h + R"(","chain_hash":")" + g + R"(","day":"e"}])",
      R"([{"day":"d","payload_hash":")" + h.substr(1) + R"(","chain_hash":")" + g + "\"}]",
      R"([{"day":"d","payload_hash":")" + h + R"(","chain_hash":")" + g + "c\"}]",
      R"([{"day":"d","payload_hash":")" + h + R"(" ,"chain_hash":")" + g + "\"}]",
      R"([{"day":"d","payload_hash":")" + h + R"(","chain_hash":")" + g.substr(2) + "\\u0041\"}]",
      "[]",
      " [ ] trailing",
      R"([{"day":"2024-05-01","payload_hash":"p1","chain_hash":"c1"},{"chain_hash":"c2","day":"2024-05-02"}])",
      "[\n {\"day\" : \"a b\", \"chain_hash\":\"x\"} ,\t{}\r\n]",
      R"([{"day":"a","day":"b","chain_hash":"c"}])",
      R"([{"day":"a&b?c#d/e","chain_hash":"\u007f"}])",
  };
  for (const std::string& p : pages) {
    auto scanned = scanListingPage(p);
    // Raw strings keep the escape as written, so the scan meets a backslash and gives up;
    // g.substr(2) leaves 62 bytes, putting it inside the 64 that are checked.
    if (p.find("\\u") != std::string::npos) {
      EXPECT_FALSE(scanned) << p;
      continue;
    }
    ASSERT_TRUE(scanned) << p;
    // The scan stops at the closing bracket and ignores " trailing", so the reader must accept
    // bytes after the first value too.
    auto doc = readJSON(p, readMode::firstValue);
    ASSERT_TRUE(doc) << p;
    auto bound = bindAnchorViews(*doc);
    ASSERT_TRUE(bound) << p;
    EXPECT_EQ(flat(*scanned), flat(*bound)) << p;
  }
}

// Every other page is left to the reader: escapes, other names or kinds,
// names that match only under case folding, null, faults.
TEST(ListingScan, AnyOtherPageIsLeftToTheReader) {
  const char* const pages[] = {
      "null",
      "{}",
      R"([null])",
      R"([{"Day":"a"}])",
      R"([{"day":"a","note":"x"}])",
      R"([{"day":1}])",
      R"([{"day":null}])",
      R"([{"day":"a\"b"}])",
      "[{\"day\":\"\xc3\xa9\"}]",
      "[{\"day\":\"a\x01\"}]",
      R"([{"day":"a"})",
      R"([{"day":"a"},])",
      "\xef\xbb\xbf[]",
  };
  for (const char* p : pages) EXPECT_FALSE(scanListingPage(p)) << p;
}

}  // namespace
}  // namespace witness
