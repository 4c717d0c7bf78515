/*
 * Turns finished check results into bilingual text lines; the checking itself has been done by the
 * caller. folderVerdictLines counts the claims by class for its headline, writes a paragraph for
 * each claim through platformParagraph or nodeParagraph, then lists what could not be judged or
 * shown, and ends with the values for experts. recordVerdictLines does the same on a smaller scale
 * for a single record, with no listing to compare against. The helpers append to the caller's
 * vector, so the order of calls is the order of the printed lines.
 */
#include "witness/core/evidence/evidence_verdict.h"

#include <array>
#include <utility>

#include "witness/core/texts/format.h"
#include "witness/core/fast/utf8_chunk.h"

namespace witness {
namespace {

// An unusable folder's reason holds paths and a file's words: room for both.
constexpr std::size_t kReasonBytes = 2000;

std::string shownEnglish(const problem& p) { return shownText(problemEnglish(p)); }

std::string fileURLLine(std::string_view url) {
  return "  文件夹里没有任何内容带有平台的签名;这个地址平台若仍在提供,任何人都可以重新获取比对 / "
         "Nothing in the folder is signed by the platform; anyone may refetch a URL the platform "
         "still serves: " +
         shownText(url);
}

// Writes a claim that the saved bytes prove by themselves. The wording depends on the kind:
// conflict rests on the listing alone, chainMismatch on listing and day record, and whatever else
// arrives here is worded as a broken accounting rule. A new platform-bytes kind therefore needs
// its own branch, or it would be described as a row problem.
void platformParagraph(std::vector<std::string>& out, const evidenceRecheck& r, const claim& c) {
  std::string zh = problemText(c.Problem);
  out.push_back("✗ 平台自己的字节显示 / the platform's own bytes show: " + shownText(zh));
  out.push_back("  " + shownEnglish(c.Problem));
  if (c.Problem.Kind == problemKind::conflict) {
    out.push_back("  平台保存的目录把这一天列出了不止一次,链值各不相同:");
    out.push_back(
        "  The platform's saved listing names this day more than once, with different chain "
        "values:");
    // Prints all the listed values, because the disagreement between them is the finding itself.
    for (const std::string& v : c.Listed) out.push_back("    " + shownText(v));
    out.push_back("  依据:平台自己提供的目录页,不依赖本节点的记录。");
    out.push_back("  This rests on the platform's own listing pages, not on this node's record.");
    out.push_back(
        "  文件夹里没有任何内容带有平台的签名;目录页的地址见 "
        "responses.json,平台若仍在提供,任何人都可以重新获取比对 / "
        "Nothing in the folder is signed by the platform; anyone may refetch the listing pages "
        "(their URLs are in "
        "responses.json) while the platform still serves them.");
    // Returns before r.Days is indexed: a conflict is explained from c.Listed and needs no saved
    // day record.
    return;
  }
  // For the remaining kinds DayIndex must be a valid position in r.Days.
  const savedDayCheck& d = r.Days[c.DayIndex];
  const std::string file = shownText(d.File);
  if (c.Problem.Kind == problemKind::chainMismatch) {
    const std::string before =
        d.PreviousDay.empty() ? std::string("链首 / the chain's start") : shownText(d.PreviousDay);
    // Two different faults share the chainMismatch kind. If the recomputed digest differs from the
    // record's own payload_hash, the record contradicts itself and the listing isn't needed to
    // show it. Otherwise the digest agrees and the difference lies in the chain value, so the text
    // also names the day before, whose value went into the calculation.
    if (d.Check.Digest != d.Check.PayloadHash) {
      out.push_back("  从保存的日记录 " + file +
                    " 重新计算载荷摘要:结果与这份记录自己写的 payload_hash 不同。");
      out.push_back("  The payload digest recomputed from the saved day record " + file +
                    " differs from the payload_hash the record itself states.");
    } else {
      out.push_back("  从保存的日记录 " + file + " 重新计算载荷摘要,再接上目录中前一天(" + before +
                    ")的链值算出链值:结果与平台目录为这一天列出的链值不同。");
      out.push_back(
          "  The payload digest was recomputed from the saved day record " + file +
          ", and the chain value from the listing's value for the day before (" + before +
          "): it differs from the chain value the platform's listing shows for this day.");
    }
    out.push_back("  依据:平台自己提供的目录页和日记录,不依赖本节点的记录。");
    out.push_back(
        "  This rests on the platform's own listing pages and day record, not on this node's "
        "record.");
  } else {
    out.push_back("  保存的日记录 " + file +
                  " 的摘要和链值与平台目录一致,但这一行不符合记账规则。");
    out.push_back("  The saved day record " + file +
                  " matches the platform's listing (digest and chain value), yet this row breaks "
                  "an accounting rule.");
    out.push_back("  依据:平台自己提供的日记录和目录页,不依赖本节点的记录。");
    out.push_back(
        "  This rests on the platform's own day record and listing pages, not on this node's "
        "record.");
  }
  out.push_back(fileURLLine(d.URL));
}

// A day withheld: what the saved listing and the saved refusal show.
void withheldParagraph(std::vector<std::string>& out, const evidenceRecheck& r, const claim& c) {
  // For a withheld day DayIndex counts into r.Refusals, not r.Days. Listed must hold at least one
  // value, since front() is read without a test.
  const savedRefusal& f = r.Refusals[c.DayIndex];
  const std::string file = shownText(f.File), listed = shownText(c.Listed.front());
  const std::string status = std::to_string(f.Status), bytes = std::to_string(f.Bytes);
  out.push_back("  保存的目录列出了这一天,链值 " + listed + "。");
  out.push_back("  The saved listing names this day, with the chain value " + listed + ".");
  // Status 0 stands for a request without any response, so there is no body file or header to
  // point to and only the failure text is shown.
  if (f.Status == 0) {
    out.push_back("  对这一天的请求没有得到回应:" + shownText(f.Failure));
    out.push_back("  The request for this day got no response: " + shownText(f.Failure));
  } else {
    out.push_back("  对这一天的回应:状态 " + status + ",正文开头的 " + bytes + " 字节在 " + file +
                  ",回应头在 responses.json。");
    out.push_back("  The response for this day: status " + status + "; the first " + bytes +
                  " bytes of its body are in " + file + ", its headers in responses.json.");
    // A response can carry a failure text besides its status; it gets a line of its own only when
    // there is one.
    if (!f.Failure.empty()) out.push_back("  " + shownText(f.Failure));
  }
  out.push_back(
      "  这是本节点自己的说法:拒绝给出记录的回应不带平台的签名。请与其他见证节点比对,任何人都可以"
      "重新请求这个地址 / This is this node's own claim: a refusal carries no signature of the "
      "platform's. Compare with other witnesses; anyone may request the URL again: " +
      shownText(f.URL));
}

// Writes a claim that rests on this node's own record, and ends by sending the reader to other
// witnesses, because the platform's bytes alone can't confirm it.
void nodeParagraph(std::vector<std::string>& out, const evidenceRecheck& r, const claim& c) {
  std::string zh = problemText(c.Problem);
  out.push_back("• 本节点的记录称 / this node's record says: " + shownText(zh));
  out.push_back("  " + shownEnglish(c.Problem));
  // A withheld day has its own explanation and closing words, so the comparison of witnessed and
  // listed values below is skipped.
  if (c.Problem.Kind == problemKind::withheld) return withheldParagraph(out, r, c);
  out.push_back("  见证 / witnessed:  " + shownText(c.Witnessed));
  // An empty Listed is reported as a day missing from a complete listing. Claims that an
  // incomplete listing can't settle must therefore not come here; folderVerdictLines reports those
  // from r.Untold.
  if (c.Listed.empty()) {
    out.push_back(
        "  平台现在列出 / the platform now lists: 无,完整的目录里没有这一天 / nothing: the "
        "complete listing does not name this day");
  } else {
    out.push_back("  平台现在列出 / the platform now lists: " + shownText(c.Listed.front()));
  }
  out.push_back(
      "  这是本节点自己的说法:见证过的链值只在本节点的 witnessed.json "
      "里,平台的字节里没有。请与其他见证节点的记录比对。");
  out.push_back(
      "  This is this node's own claim: the witnessed chain value is only in this node's "
      "witnessed.json, "
      "not in the platform's bytes. Compare it with other witnesses' records.");
}

void expertLines(std::vector<std::string>& out, const savedDayCheck& d) {
  out.push_back("  日记录 / day record " + shownText(d.Day) + " (" + shownText(d.File) + "):");
  out.push_back("    载荷摘要 / payload digest: " + d.Check.Digest);
  out.push_back("    记录声称 / record claims:  " + shownText(d.Check.PayloadHash));
  // An empty PreviousDay means that no day precedes this one, so the start of the chain is named
  // instead of leaving a blank.
  out.push_back("    前一天 / day before:       " + (d.PreviousDay.empty()
                                                         ? std::string("链首 / the chain's start")
                                                         : shownText(d.PreviousDay)));
  out.push_back("    前一链值 / previous chain: " + shownText(d.Check.Previous));
  out.push_back("    复算链值 / chain value:    " + d.Check.Chain);
  out.push_back("    目录链值 / listed chain:   " + shownText(d.Listed));
}

}  // namespace

// The limit counts bytes of the raw text, before terminalSafe is applied, and the ellipsis is
// added on top. A text of exactly `limit` bytes is shown whole; with the default, one of 201 bytes
// is cut at 200 or slightly earlier, so that no UTF-8 character is split.
std::string shownText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return terminalSafe(text);
  return terminalSafe(text.substr(0, utf8ChunkLength(text, limit))) + "…";
}

bool looksLikeZip(std::string_view head, std::string_view name) {
  // The second signature is the end-of-directory record, with which an empty archive begins since
  // it has no file entries.
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return true;
  // Without this test the subtraction below would wrap around for names shorter than four
  // characters.
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  // Lowers ASCII letters only and so doesn't depend on the locale: "A.ZIP" gives the tail ".zip"
  // and matches.
  for (char& ch : tail)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return tail == ".zip";
}

std::string unusableLine(std::string_view reason) {
  return "无法使用 / unusable: " + shownText(reason, kReasonBytes);
}

std::vector<std::string> folderVerdictLines(std::string_view folder, const witnessedRecord& w,
                                            const evidenceRecheck& r) {
  std::vector<std::string> out;
  out.push_back("证据文件夹 / evidence folder: " + terminalSafePath(folder));
  out.push_back("节点版本 / node version: " + shownText(w.Version) +
                " · 结论时间 / verdict time: " + utcClockText(w.VerdictTime) + " UTC");
  out.push_back("");

  std::size_t platform = 0, node = 0;
  // The conditional yields the counter itself, not a copy, so the increment lands on one of the
  // two. Every claim that isn't platformBytes counts as the node's.
  for (const claim& c : r.Claims) ++(c.Class == claimClass::platformBytes ? platform : node);
  const std::string np = std::to_string(platform), nn = std::to_string(node);
  // The headline judges the platform's bytes alone. Claims of the node don't take away the ✓; they
  // follow as a separate line, so the reader can tell proof from assertion.
  if (platform > 0) {
    out.push_back("✗ 平台自己的字节前后不一致:显示了 " + np +
                  " 个问题 / the platform's own bytes are inconsistent: they show " + np +
                  " problem(s)");
  } else {
    out.push_back(
        "✓ 平台自己的字节前后一致,没有显示任何问题 / the platform's own bytes are consistent and "
        "show no problem");
  }
  // The wording says "more" only after platform problems. With one platform and two node claims it
  // reads "2 more problem(s)"; with no platform claims, just "2 problem(s)".
  if (node > 0)
    out.push_back("• 本节点的记录称" + std::string(platform > 0 ? "另有 " : "有 ") + nn +
                  " 个问题,需与其他见证节点比对 / this node's record claims " + nn +
                  std::string(platform > 0 ? " more" : "") +
                  " problem(s), to be compared with other witnesses");
  // These are counted apart from the node's claims above, because the saved listing has gaps and
  // can neither support nor refute them.
  if (!r.Untold.empty()) {
    const std::string nu = std::to_string(r.Untold.size());
    out.push_back("• 本节点的记录称有 " + nu +
                  " 个被改或消失的日子,保存的目录不完整,无法判断 / this node's record claims " + nu +
                  " changed or vanished day(s), which the incomplete saved listing cannot judge");
  }
  out.push_back("");

  // Claims keep the order of r.Claims, whatever their class, and each paragraph is closed by a
  // blank line here, not in the helpers.
  for (const claim& c : r.Claims) {
    if (c.Class == claimClass::platformBytes)
      platformParagraph(out, r, c);
    else
      nodeParagraph(out, r, c);
    out.push_back("");
  }

  // Gives the reason for the gap first, then the node's own words for each undecided day, so that
  // silence isn't taken for agreement.
  if (!r.Untold.empty()) {
    out.push_back("? 无法判断:保存的目录不完整(" + r.Listing.GapZh +
                  "),所以对消失或被改的日子不作任何判断 / cannot tell: "
                  "the saved listing is incomplete (" +
                  r.Listing.GapEn + "), so nothing is said about vanished or changed days");
    for (const reportedProblem& p : r.Untold)
      out.push_back("  本节点的记录称 / this node's record says: " + shownText(p.Text) + " / " +
                    shownText(p.English));
    out.push_back("");
  }
  if (!r.NotShown.empty()) {
    out.push_back(
        "? 本节点报告了、但保存的字节没有显示 / reported by the node, not shown by the saved "
        "bytes:");
    for (const reportedProblem& p : r.NotShown)
      out.push_back("  " + shownText(p.Text) + " / " + shownText(p.English));
    out.push_back("");
  }
  for (const savedDayCheck& d : r.Days) {
    // A note is needed only when the node recorded a value before this day and it differs from the
    // one used in the recheck. An empty NodeBefore means there is nothing to compare.
    if (d.NodeBefore.empty() || d.NodeBefore == d.Check.Previous) continue;
    out.push_back("? 注意:witnessed.json 记下的 " + shownText(d.Day) +
                  " 之前的链值与目录的不同;复算用的是目录的值 / note: "
                  "witnessed.json's chain value before " +
                  shownText(d.Day) + " differs from the listing's; the recheck uses the listing's");
    out.push_back("  witnessed.json:       " + d.NodeBefore);
    out.push_back("  目录 / listing:       " + shownText(d.Check.Previous));
    out.push_back("");
  }

  out.push_back("供专家核对 / for experts:");
  const std::string pages = std::to_string(r.Listing.Pages),
                    anchors = std::to_string(r.Listing.Anchors);
  if (r.Listing.Complete) {
    out.push_back("  目录 / listing: 完整," + pages + " 页," + anchors + " 个锚点 / complete, " +
                  pages + " page(s), " + anchors + " anchor(s)");
  } else {
    out.push_back("  目录 / listing: 不完整(" + r.Listing.GapZh + ")," + pages + " 页," + anchors +
                  " 个锚点 / incomplete (" + r.Listing.GapEn + "), " + pages + " page(s), " +
                  anchors + " anchor(s)");
  }
  // Prints the values for each checked day, including days without a claim, so an expert can
  // repeat the calculation.
  for (const savedDayCheck& d : r.Days) expertLines(out, d);
  return out;
}

// Without a listing this can judge only whether the record agrees with itself. The chain value is
// computed from c.Previous and left for the reader to compare.
std::vector<std::string> recordVerdictLines(std::string_view path, const dayCheck& c) {
  std::vector<std::string> out;
  out.push_back("日记录 / day record: " + terminalSafePath(path));
  out.push_back("");
  // The digest is tested first, and a mismatch hides any row problems: a record that contradicts
  // its own hash gets that single verdict. Rows are reported only once the digest agrees.
  if (c.Digest != c.PayloadHash) {
    out.push_back(
        "✗ 记录前后不一致:重新计算的载荷摘要与记录自己写的 payload_hash 不同 / the record is "
        "inconsistent: "
        "the recomputed payload digest differs from the record's own payload_hash");
  } else if (!c.RowProblems.empty()) {
    const std::string n = std::to_string(c.RowProblems.size());
    out.push_back("✗ 记录有 " + n + " 行不符合记账规则 / " + n +
                  " row(s) of the record break an accounting rule:");
    for (const rowProblem& p : c.RowProblems)
      out.push_back("  " + shownText(rowProblemText(p)) + " / " + shownText(rowProblemEnglish(p)));
  } else {
    out.push_back(
        "✓ 记录前后一致:载荷摘要与记录自己写的 payload_hash 相同,每一行都符合记账规则 / the record "
        "is consistent: "
        "its payload digest equals its own payload_hash and every row passes");
  }
  // Printed after every outcome, the good one included, because a consistent record may still
  // differ from what the platform lists.
  out.push_back(
      "  请把下面的复算链值与平台目录为这一天列出的链值比对 / compare the chain value below with "
      "the one the "
      "platform's listing shows for this day");
  out.push_back("");
  out.push_back("供专家核对 / for experts:");
  out.push_back("  载荷摘要 / payload digest: " + c.Digest);
  out.push_back("  记录声称 / record claims:  " + shownText(c.PayloadHash));
  out.push_back("  前一链值 / previous chain: " + c.Previous);
  out.push_back("  复算链值 / chain value:    " + c.Chain);
  return out;
}

}  // namespace witness
