/*
 * Checks the text of the board's page and of its chart against records built by hand, so no
 * database is involved. Each test fills a platformView or a boardOverview, has it rendered and
 * looks at the string that comes back. The chart is compared whole, while the page is searched for
 * exact fragments, line breaks included.
 */
#include "witness/board/board_page.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

const std::string kA(64, 'a'), kB(64, 'b');

// Keys is passed apart from the chains and not summed from them, so callers keep the two in step:
// 5 goes with 3 and 2.
dayTotals day(std::string d, std::int64_t keys, std::vector<chainCount> chains) {
  dayTotals t;
  t.OriginHash = "0123456789abcdef";
  t.Day = std::move(d);
  t.Keys = keys;
  t.Chains = std::move(chains);
  return t;
}

TEST(boardPage, AChartHasABarADayAndTheOtherChainValuesInRedOnTop) {
  platformView p;
  // The first bar is 4/5 of 132 = 105.6 high and so starts at 160 - 105.6 = 54.4. The second day
  // stacks 3/5 (79.2, from y 80.8) under 2/5 in red (52.8), which reaches y 28, the full 132 above
  // the axis. Its x is one slot further on: 50 + 22.13 = 72.1.
  p.ChartDays = {day("2027-01-14", 4, {{kA, 4}}), day("2027-01-15", 5, {{kA, 3}, {kB, 2}})};
  // 30 slots over 664 px: 22.13 px a slot; 132 px for the most keys (5).
  EXPECT_EQ(keysChartSVG(p),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"200\" viewBox=\"0 0 "
            "720 200\" role=\"img\" aria-label=\"每天的密钥数 · Keys per day\">\n"
            "<text x=\"48\" y=\"16\" font-size=\"13\" fill=\"#333\">每天的密钥数 · Keys per day "
            "<tspan fill=\"#b00000\">■ 链值不同 · another chain value</tspan></text>\n"
            "<line x1=\"48\" y1=\"160\" x2=\"712\" y2=\"160\" stroke=\"#999\"/>\n"
            "<text x=\"42\" y=\"32\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">5</text>\n"
            "<text x=\"42\" y=\"160\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">0</text>\n"
            "<g><title>2027-01-14: 4</title><rect x=\"50\" y=\"54.4\" width=\"18.1\" "
            "height=\"105.6\" fill=\"#4a7ab0\"/></g>\n"
            "<g><title>2027-01-15: 5</title><rect x=\"72.1\" y=\"80.8\" width=\"18.1\" "
            "height=\"79.2\" fill=\"#4a7ab0\"/><rect x=\"72.1\" y=\"28\" width=\"18.1\" "
            "height=\"52.8\" fill=\"#b00000\"/></g>\n"
            "<text x=\"48\" y=\"176\" font-size=\"11\" fill=\"#555\">2027-01-14</text>\n"
            "<text x=\"92.3\" y=\"176\" font-size=\"11\" text-anchor=\"end\" "
            "fill=\"#555\">2027-01-15</text>\n"
            "</svg>\n");
}

TEST(boardPage, DaysShowHowManyKeysAgreeAndADisagreementInRedWithItsChainValues) {
  boardOverview v;
  platformView p;
  p.OriginHash = "0123456789abcdef";
  p.Origin = "api.varnel.example";
  // Newest first, as platformView asks. The three days cover three kinds of row: a split, several
  // keys that agree, and a single key.
  p.Latest = {day("2027-01-15", 5, {{kA, 3}, {kB, 2}}), day("2027-01-14", 4, {{kA, 4}}),
              day("2027-01-13", 1, {{kA, 1}})};
  v.Platforms.push_back(p);
  const std::string html = boardPageHTML(v);
  EXPECT_NE(html.find("<h2>平台 · Platform: api.varnel.example <small>0123456789abcdef</small></h2>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr class=\"split\"><td>2027-01-15</td><td class=\"what\">分歧 · "
                      "Disagreement</td><td><code>" + kA + "</code><br>3 个密钥 · 3 keys<br>\n<code>" +
                      kB + "</code><br>2 个密钥 · 2 keys<br>\n</td></tr>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<tr><td>2027-01-14</td><td>4 个密钥一致 · 4 keys agree</td><td><code title=\"" +
                      kA + "\">aaaaaaaaaaaaaaaa…</code></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<td>1 个密钥 · 1 key</td>"), std::string::npos);
  EXPECT_NE(html.find("tr.split td{color:#b00000"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(boardPage, WhatPlatformsSignIsShownAsTextNeverAsMarkup) {
  boardOverview v;
  platformView p;
  p.OriginHash = "0123456789abcdef";
  p.Origin = "evil.example/<script>alert(\"x\")</script>&'";
  p.Latest = {day("<img src=x onerror=alert(1)>", 1, {{kA, 1}})};
  // The day text is written in two places, a table cell and the title of a chart bar, so both have
  // to escape it.
  p.ChartDays = p.Latest;
  v.Platforms.push_back(p);
  const std::string html = boardPageHTML(v);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("evil.example/&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;"),
            std::string::npos);
  EXPECT_NE(html.find("<title>&lt;img src=x onerror=alert(1)&gt;: 1</title>"), std::string::npos);
}

TEST(boardPage, AnEmptyBoardSaysSo) {
  const std::string html = boardPageHTML(boardOverview{});
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n"));
  // Running on to the closing tags shows that nothing follows the sentence.
  EXPECT_NE(html.find("<p>还没有检查点。· No checkpoints yet.</p>\n</body>\n</html>\n"), std::string::npos);
}

}  // namespace
}  // namespace witness
