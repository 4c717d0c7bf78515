/*
 * Assembles a complete HTML page as one string: a fixed head, a heading, chart and table for each
 * platform, and a fixed tail. boardPageHTML takes the platforms and their days in the order given
 * and leaves each table row to dayRow, which chooses between a plain row and a split one. Platform
 * names and days pass through htmlText. Chain values and origin hashes go in as they are, so they
 * must hold no markup characters.
 */
#include "witness/board/board_page.h"

namespace witness {

namespace {

// The tr.split and td.what rules match class names that dayRow writes; renaming one side alone
// loses the red.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"zh-CN\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>见证节点社区看板 · Witness community board</title>\n"
    "<style>\n"
    "body{font-family:\"Noto Sans CJK SC\",\"Noto Sans\",sans-serif;margin:2em auto;max-width:60em;"
    "padding:0 1em;color:#222;background:#fff}\n"
    "h1{font-size:1.5em}h2{font-size:1.15em;margin-top:2em}\n"
    "p.about{color:#555}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{text-align:left;padding:.3em .6em;border-bottom:1px solid #ddd;vertical-align:top}\n"
    "code{font-family:\"Noto Sans Mono CJK SC\",monospace;font-size:.9em;word-break:break-all}\n"
    "tr.split td{color:#b00000;background:#fff0f0}\n"
    "tr.split td.what{font-weight:bold}\n"
    "small{color:#777}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>见证节点社区看板 · Witness community board</h1>\n"
    "<p class=\"about\">各见证节点在这里交换签名的检查点:同一天的链值相同,就说明它们看到的账本历史"
    "相同。看板只转交,不裁决;每个节点只相信自己验证过签名的检查点。<br>\n"
    "Witness nodes swap signed checkpoints here: the same chain value for a day means they saw "
    "the same ledger history. The board relays and never judges; each node believes only the "
    "checkpoints whose signatures it verified itself.</p>\n";

constexpr std::string_view kTail = "</body>\n</html>\n";

// The first 16 hex digits of a chain value, as the node's lines shorten it.
std::string shortChain(std::string_view chain) { return std::string(chain.substr(0, 16)) + "…"; }

void dayRow(std::string& out, const dayTotals& d) {
  const std::string day = htmlText(d.Day);
  // Counts the listed values plus those left out of the list. One listed and none more gives 1, a
  // plain row; one listed and one more gives 2, a split row.
  if (d.Chains.size() + static_cast<std::size_t>(d.MoreChains) <= 1) {
    // Guards Chains[0] when the list is empty; the cell then shows just the ellipsis.
    const std::string chain = d.Chains.empty() ? "" : d.Chains[0].Chain;
    const std::string n = std::to_string(d.Keys);
    out += "<tr><td>" + day + "</td><td>" +
           (d.Keys == 1 ? "1 个密钥 · 1 key" : n + " 个密钥一致 · " + n + " keys agree") +
           "</td><td><code title=\"" + chain + "\">" + shortChain(chain) + "</code></td></tr>\n";
    return;
  }
  out += "<tr class=\"split\"><td>" + day + "</td><td class=\"what\">分歧 · Disagreement</td><td>";
  // Chain values stand in full here, as two that differ only after the 16th character would look
  // alike if shortened.
  for (const chainCount& c : d.Chains)
    out += "<code>" + c.Chain + "</code><br>" + std::to_string(c.Keys) + " 个密钥 · " +
           std::to_string(c.Keys) + (c.Keys == 1 ? " key" : " keys") + "<br>\n";
  if (d.MoreChains > 0)
    out += "另有 " + std::to_string(d.MoreChains) + " 个链值 · " + std::to_string(d.MoreChains) +
           " more chain values\n";
  out += "</td></tr>\n";
}

}  // namespace

std::string htmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the & of a reference just written is not escaped again. Calling
  // this twice on a text would escape it twice. Bytes of multi-byte UTF-8 characters match no case
  // and pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string boardPageHTML(const boardOverview& view) {
  std::string out(kHead);
  if (view.Platforms.empty())
    out += "<p>还没有检查点。· No checkpoints yet.</p>\n";
  for (const platformView& p : view.Platforms) {
    out += "<h2>平台 · Platform: " + htmlText(p.Origin) + " <small>" + p.OriginHash +
           "</small></h2>\n";
    // Inserted without escaping, so keysChartSVG has to return finished markup.
    out += keysChartSVG(p);
    out += "<table>\n<tr><th>日期 · Day</th><th>密钥 · Keys</th><th>链值 · Chain value</th></tr>\n";
    for (const dayTotals& d : p.Latest) dayRow(out, d);
    out += "</table>\n";
  }
  out += kTail;
  return out;
}

}  // namespace witness
