// The chart of keys per day, as SVG the browser draws without a script.
#include <algorithm>

#include "witness/board/board_limits.h"
#include "witness/board/board_page.h"

namespace witness {

namespace {

// The drawing's size and its plot area, in pixels.
constexpr int kWidth = 720, kHeight = 200;
// The plot area is 664 wide and 132 high. The room to the left holds the scale's numbers, the room
// above the title and the room below the first and last day.
constexpr int kLeft = 48, kRight = 712, kTop = 28, kBottom = 160;

// Writes a coordinate with at most one decimal, rounded to the nearest tenth: 12.34 becomes 123
// tenths and "12.3", 12.96 becomes 130 tenths and "13". Adding 0.5 before the cut rounds correctly
// for values from 0 up only.
std::string px(double v) {
  const long long tenths = static_cast<long long>(v * 10 + 0.5);
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
  return out;
}

}  // namespace

std::string keysChartSVG(const platformView& p) {
  // Starts at 1 so that the divisions below never divide by zero; a chart of days without keys
  // then shows 1 at the top of its scale.
  std::int64_t most = 1;
  for (const dayTotals& d : p.ChartDays) most = std::max(most, d.Keys);
  // The slot depends on kChartDays and not on the number of days at hand, so a shorter history
  // fills only the left part at the same bar width.
  const double slot = static_cast<double>(kRight - kLeft) / static_cast<double>(kChartDays);
  const double span = kBottom - kTop;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) +
                    "\" role=\"img\" aria-label=\"每天的密钥数 · Keys per day\">\n";
  out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"16\" font-size=\"13\" fill=\"#333\">"
         "每天的密钥数 · Keys per day <tspan fill=\"#b00000\">■ 链值不同 · another chain value"
         "</tspan></text>\n";
  out += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kBottom) + "\" x2=\"" +
         std::to_string(kRight) + "\" y2=\"" + std::to_string(kBottom) + "\" stroke=\"#999\"/>\n";
  out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 4) +
         "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">" + std::to_string(most) + "</text>\n";
  out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kBottom) +
         "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">0</text>\n";
  for (std::size_t i = 0; i < p.ChartDays.size(); ++i) {
    const dayTotals& d = p.ChartDays[i];
    // The first chain's keys make the blue part and all the rest the red one. The smaller of the
    // two numbers is taken so that the red part cannot become negative; a day without chains is
    // drawn all blue.
    const std::int64_t top = d.Chains.empty() ? d.Keys : std::min(d.Keys, d.Chains[0].Keys);
    const std::int64_t other = d.Keys - top;
    // Two pixels stay free on each side of a bar, four between neighbours.
    const double x = kLeft + slot * static_cast<double>(i) + 2;
    const double w = slot - 4;
    // With most = 20, a day of 10 keys of which 4 are on other chains gets hAll = 132 * 10 / 20 =
    // 66 and hOther = 26.4.
    const double hAll = span * static_cast<double>(d.Keys) / static_cast<double>(most);
    const double hOther = span * static_cast<double>(other) / static_cast<double>(most);
    out += "<g><title>" + htmlText(d.Day) + ": " + std::to_string(d.Keys) + "</title>";
    // SVG's y grows downwards, so a bar starts at its top edge: in that example blue runs from
    // 120.4 to 160 and red sits on it from 94 to 120.4.
    out += "<rect x=\"" + px(x) + "\" y=\"" + px(kBottom - (hAll - hOther)) + "\" width=\"" +
           px(w) + "\" height=\"" + px(hAll - hOther) + "\" fill=\"#4a7ab0\"/>";
    if (other > 0)
      out += "<rect x=\"" + px(x) + "\" y=\"" + px(kBottom - hAll) + "\" width=\"" + px(w) +
             "\" height=\"" + px(hOther) + "\" fill=\"#b00000\"/>";
    out += "</g>\n";
  }
  // front() and back() need at least one day; without any, only the frame and the scale are drawn.
  if (!p.ChartDays.empty()) {
    out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kBottom + 16) +
           "\" font-size=\"11\" fill=\"#555\">" + htmlText(p.ChartDays.front().Day) + "</text>\n";
    // The right edge of the last slot in use, so the label stays under its bar when there are
    // fewer than kChartDays days.
    const double lastX = kLeft + slot * static_cast<double>(p.ChartDays.size());
    out += "<text x=\"" + px(lastX) + "\" y=\"" + std::to_string(kBottom + 16) +
           "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">" +
           htmlText(p.ChartDays.back().Day) + "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace witness
