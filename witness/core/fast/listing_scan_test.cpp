#include "witness/core/fast/listing_scan.h"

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
TEST(ListingScan, PlainPagesAsTheReaderBindsThem) {
  const std::string h(64, 'a'), g(64, 'b');
  const std::string fixed = R"({"day":"2024-05-01","payload_hash":")" + h + R"(","chain_hash":")" + g + "\"}";
  const std::string pages[] = {
      "[" + fixed + "," + fixed + "]",
      // A fixed-layout anchor's start, then something else: read in full.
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
    if (p.find("\\u") != std::string::npos) {
      EXPECT_FALSE(scanned) << p;
      continue;
    }
    ASSERT_TRUE(scanned) << p;
    auto doc = readJSON(p, readMode::firstValue);
    ASSERT_TRUE(doc) << p;
    auto bound = bindAnchorViews(*doc);
    ASSERT_TRUE(bound) << p;
    EXPECT_EQ(flat(*scanned), flat(*bound)) << p;
  }
}

// Anchors next to the fixed layout, each followed by fixed-layout anchors so
// that the scan by fixed bytes meets it, and each also at the end of a page: a
// page the scan takes gives what reading and binding give, and the scan takes
// every page of ASCII without escapes or control bytes whose anchors have
// exactly the three names.
TEST(ListingScan, AnchorsNearTheFixedLayoutAsTheReaderBindsThem) {
  const std::string h(64, 'a'), g(64, 'b');
  auto anchorOf = [](const std::string& day, const std::string& payload, const std::string& chain) {
    return R"({"day":")" + day + R"(","payload_hash":")" + payload + R"(","chain_hash":")" + chain +
           "\"}";
  };
  const std::string fixed = anchorOf("2024-05-09", h, g);
  const struct {
    std::string anchor;
    bool scans;
  } cases[] = {
      {anchorOf("2024-05-01", h, g), true},
      {anchorOf("", h, g), true},
      {anchorOf("2024-05-01T00:0", h, g), true},   // 15 bytes of day
      {anchorOf("2024-05-01T00:00", h, g), true},  // 16
      {anchorOf("2024-05-01T00:00:00+08:00", h, g), true},
      {anchorOf("2024-05-01", h.substr(1), g), true},
      {anchorOf("2024-05-01", h + "a", g), true},
      {anchorOf("2024-05-01", h, g.substr(1)), true},
      {anchorOf("2024-05-01", h, g + "b"), true},
      {anchorOf("2024-05-01", h.substr(1) + "\x7f", g), true},
      {anchorOf("a&b?c#d/e <>", h, g), true},
      {R"({"day":"2024-05-01","chain_hash":")" + g + R"(","payload_hash":")" + h + "\"}", true},
      {R"({"day": "2024-05-01","payload_hash":")" + h + R"(","chain_hash":")" + g + "\"}", true},
      {R"({"day":"2024-05-01","payload_hash":")" + h + R"(","chain_hash":")" + g + "\" }", true},
      {R"({"day":"2024-05-01","payload_hash":")" + h + R"(","chain_hash":")" + g + R"(","day":"x"})",
       true},
      {anchorOf("2024-05-01", h, g.substr(1) + "\\u0041"), false},
      {anchorOf("2024-05-01\\\"", h, g), false},
      {anchorOf("2024-05-01", h.substr(1) + "\xc3", g), false},
      {anchorOf("2024-05-01", h, g.substr(1) + "\x1f"), false},
      {R"({"day":"2024-05-01","payload_hash":")" + h + R"(","Chain_hash":")" + g + "\"}", false},
      {R"({"day":"2024-05-01","payload_hash":")" + h + R"(","chain_hash":)" + "1}", false},
  };
  for (const auto& c : cases) {
    for (const std::string& page :
         {"[" + c.anchor + "," + fixed + "," + fixed + "]", "[" + fixed + "," + c.anchor + "]"}) {
      auto scanned = scanListingPage(page);
      EXPECT_EQ(scanned.has_value(), c.scans) << page;
      if (!scanned) continue;
      auto doc = readJSON(page, readMode::firstValue);
      ASSERT_TRUE(doc) << page;
      auto bound = bindAnchorViews(*doc);
      ASSERT_TRUE(bound) << page;
      EXPECT_EQ(flat(*scanned), flat(*bound)) << page;
    }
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
