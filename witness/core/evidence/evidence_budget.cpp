/*
 * Decides which kept responses go into an evidence folder and writes the text that explains it.
 * The planner sorts responses into those that must be saved, those that may be and those that
 * cannot, then sets aside room for the fixed parts and the two index texts at their largest. What
 * remains goes to the optional day records. The folder is laid out several times with different
 * choices: the early layouts serve only to measure, and the last one is returned.
 */
#include "witness/core/evidence/evidence_budget.h"

#include <cstdio>

#include "witness/core/evidence/evidence_plan.h"
#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/texts/redact.h"

namespace witness {
namespace {

// The line of finding.txt for a day record left out.
std::string omittedLine(const keptResponse& k, const std::string& baseURL, std::string_view why) {
  return "  " + terminalSafe(k.Day) + " · " + std::to_string(k.Size) + " 字节 bytes · SHA-256 " +
         k.Sha256 + " · " + terminalSafe(shownEvidenceURL(k.Info.URL, baseURL)) + " · " +
         std::string(why);
}

// The responses for which keep holds, each under its name, and a line for
// each day record left out; finding.txt is not written here.
folderPlan planFolder(const std::vector<keptResponse>& responses, const std::string& baseURL,
                      const std::vector<bool>& keep) {
  folderPlan p;
  // Each kind has its own counter, which moves only for a kept response, so names have no gaps and
  // depend on keep. With the second of three plain day records left out, the third becomes
  // day-002.json. Gzipped and plain day records share one counter.
  std::size_t pages = 0, days = 0, refusals = 0;
  for (std::size_t i = 0; i < responses.size(); ++i) {
    const keptResponse& k = responses[i];
    if (!keep[i]) {
      // A record whose bytes were lost gives that reason, even if it would not have fitted either.
      p.Omitted.push_back(omittedLine(k, baseURL, k.Lost.empty() ? kPastLimit : k.Lost));
      continue;
    }
    savedResponse e;
    e.Kind = k.Kind;
    e.Day = k.Day;
    e.File = k.Kind == "listing"   ? numberedFile("listing", ++pages)
             : k.Kind == "refusal" ? numberedFile("refusal", ++refusals, "txt")
             : k.Gzipped           ? numberedFile("day", ++days, "json.gz")
                                   : numberedFile("day", ++days);
    e.Headers = k.Headers;
    e.Failure = k.Failure;
    e.URL = shownEvidenceURL(k.Info.URL, baseURL);
    e.Status = k.Info.Status;
    e.Date = k.Info.Date;
    e.Arrived = utcText(k.Info.Arrived);
    p.Entries.push_back(std::move(e));
    // Runs parallel to Entries: entry j was made from responses[From[j]], which is how a caller
    // finds the bytes to save under its name.
    p.From.push_back(i);
  }
  return p;
}

}  // namespace

std::string shownEvidenceURL(const std::string& url, const std::string& baseURL) {
  if (!url.starts_with(baseURL)) return maskUrlPasswords(url);
  // The base is masked by itself and the rest appended unchanged. A URL that does not start with
  // the base is masked as a whole.
  return maskUrlPasswords(baseURL) + url.substr(baseURL.size());
}

std::string numberedFile(std::string_view prefix, std::size_t n, std::string_view extension) {
  char digits[24];
  // Three digits is a minimum, not a limit: 7 gives 007 and 1000 stays 1000. The buffer has room
  // for the 20 digits of the largest 64-bit number.
  std::snprintf(digits, sizeof digits, "%03zu", n);
  return std::string(prefix) + "-" + digits + "." + std::string(extension);
}

// The problems appear twice, in Chinese with their cause and in English without it. The planner
// measures the length of this text, so wording added here is charged to the budget without further
// change.
std::string evidenceFindingText(const evidenceContext& c, const std::vector<problem>& problems,
                                const std::vector<std::string>& omitted) {
  std::string s;
  s += "Varnel 社区见证节点 · 证据 / community witness node · evidence\n";
  s += "节点版本 / node version: " + std::string(kVersion) + "\n";
  s += "平台 / platform: " + terminalSafe(maskUrlPasswords(c.BaseURL)) + "\n";
  s += "时间 / time: " + dateTimeText(c.Local) + " 本地 local (" +
       utcOffsetText(c.Local.utcOffsetSeconds) + ") · " + utcClockText(c.VerdictTime) + " UTC\n";
  s += "\n发现的问题 (" + std::to_string(problems.size()) + "):\n";
  for (const problem& p : problems) {
    s += terminalSafe(problemText(p)) + "\n";
    if (!p.Cause.empty()) s += "  详情 / detail: " + terminalSafe(p.Cause) + "\n";
  }
  s += "\n";
  if (!omitted.empty()) {
    s += "未保存的日记录 / day records left out (" + std::to_string(omitted.size()) +
         "),每行: 日期 · 字节数 · SHA-256 · 地址 · 原因 / each line: day · bytes · SHA-256 · "
         "URL · why:\n";
    for (const std::string& line : omitted) s += line + "\n";
    s += "\n";
  }
  s += "这个文件夹保存了平台当时返回的原始字节(responses.json 记录每个文件的地址、状态码、\n"
       "Date 头和收到时间),以及本节点当时见证过的链值(witnessed.json)。任何人都可以用\n"
       "witness-verify 离线复核,它只读这个文件夹,不联网:\n"
       "    witness-verify 本文件夹\n"
       "它会从保存的字节重新计算每一天的摘要和链值、检查记账规则、把账本目录与见证过的链值对比,\n"
       "并逐条说明哪些问题是平台自己的字节所显示的,哪些只是本节点的记录所称(锚点被改、锚点消失)。\n"
       "witness-verify 与见证节点一同发布:Windows 版 zip 里 witness.exe 旁边的 witness-verify.exe,\n"
       "Debian 软件包里的 /usr/bin/witness-verify;也可以从节点的源码自己编译(见 README.md)。\n"
       "公开时请把整个文件夹压缩成 zip,连同截图一起发布。\n\n";
  s += "Problems found (" + std::to_string(problems.size()) + "):\n";
  for (const problem& p : problems) s += terminalSafe(problemEnglish(p)) + "\n";
  s += "\n";
  s += "This folder holds the exact bytes the platform served (responses.json records each\n"
       "file's URL, HTTP status, Date header and arrival time) and the chain values this node\n"
       "had witnessed (witnessed.json). Anyone can recheck it offline with witness-verify,\n"
       "which reads only this folder and never touches the network:\n"
       "    witness-verify THIS-FOLDER\n"
       "It recomputes each day's digest and chain value from the saved bytes, runs the row\n"
       "rules, compares the anchor listing with the witnessed chain values, and says for each\n"
       "problem above whether the platform's own bytes show it or only this node's record says\n"
       "so (a changed or vanished anchor).\n"
       "witness-verify comes with the witness node: witness-verify.exe beside witness.exe in the\n"
       "Windows zip, /usr/bin/witness-verify in the Debian package; or build it from the node's\n"
       "source (see README.md). To publish, zip the whole folder and post it with a screenshot.\n";
  return s;
}

std::optional<folderPlan> planEvidenceFolder(const evidenceContext& c,
                                             const std::vector<problem>& problems,
                                             const std::vector<keptResponse>& responses,
                                             const evidenceBudget& b) {
  const std::size_t n = responses.size();
  // always marks what is saved whatever the room, keepable adds the day records whose bytes are
  // still there. Shared may be shorter than responses, or empty; an index past its end counts as
  // not shared.
  std::vector<bool> always(n), keepable(n);
  std::vector<std::size_t> candidates;
  std::vector<std::uint64_t> sizes;
  std::uint64_t fixed = b.FixedBytes;
  for (std::size_t i = 0; i < n; ++i) {
    const keptResponse& k = responses[i];
    // Pages, the few bytes a refusal kept and a day record that is a
    // compared day's current one are always saved.
    always[i] = (i < b.Shared.size() && b.Shared[i]) || k.Kind == "listing" || k.Kind == "refusal";
    keepable[i] = always[i] || k.Lost.empty();
    if (always[i]) {
      // Saved in any case, so its size comes off the room before the optional records compete for
      // it.
      fixed += k.Stored;
    } else if (keepable[i]) {
      candidates.push_back(i);
      // The room a record takes is what it takes on disk: a large one compressed.
      sizes.push_back(k.Stored);
    }
  }
  // Counts responses.json as if each keepable record were saved, and finding.txt as if each
  // optional one were left out. A candidate is thus counted in both texts though it ends up in
  // one, because the choice is not yet known and depends on this sum.
  fixed += encodeResponses(planFolder(responses, c.BaseURL, keepable).Entries).size();
  fixed += evidenceFindingText(c, problems, planFolder(responses, c.BaseURL, always).Omitted).size();
  // Must come before the subtraction below: the values are unsigned, and a fixed part larger than
  // Room would wrap to a huge remainder.
  if (fixed > b.Room) return std::nullopt;
  std::vector<bool> keep = always;
  // With Room 1000 and fixed 400, 600 bytes remain; of records taking 500, 100 and 300, the two
  // smaller fit and the 500 is left out.
  const std::vector<bool> fits = recordsThatFit(sizes, b.Room - fixed);
  // fits follows the order of candidates, not of responses, so each answer is mapped back through
  // the stored index.
  for (std::size_t i = 0; i < candidates.size(); ++i) keep[candidates[i]] = fits[i];
  // Laid out anew, because file numbers and left-out lines depend on the final choice. The finding
  // text comes last, as it lists plan.Omitted.
  folderPlan plan = planFolder(responses, c.BaseURL, keep);
  plan.Finding = evidenceFindingText(c, problems, plan.Omitted);
  return plan;
}

}  // namespace witness
