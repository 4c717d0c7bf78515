#include "witness/node/evidence.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "witness/core/archived_index.h"
#include "witness/core/cycle_logic.h"
#include "witness/core/format.h"
#include "witness/core/heartbeat.h"
#include "witness/core/redact.h"
#include "witness/node/config.h"
#include "witness/platform/clock.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

fs::path fsPath(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string shownURL(const std::string& url, const std::string& baseURL) {
  if (!url.starts_with(baseURL)) return maskUrlPasswords(url);
  return maskUrlPasswords(baseURL) + url.substr(baseURL.size());
}

std::string numbered(const char* prefix, std::size_t n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s-%03zu.json", prefix, n);
  return buf;
}

std::string findingText(const evidenceRecorder& r, const std::string& baseURL,
                        std::int64_t verdictTime) {
  localTime t = localAt(verdictTime);
  std::string s;
  s += "Varnel 社区见证节点 · 证据 / community witness node · evidence\n";
  s += "节点版本 / node version: " + std::string(kVersion) + "\n";
  s += "平台 / platform: " + terminalSafe(maskUrlPasswords(baseURL)) + "\n";
  s += "时间 / time: " + dateTimeText(t) + " 本地 local (" + utcOffsetText(t.utcOffsetSeconds) +
       ") · " + utcClockText(verdictTime) + " UTC\n";
  s += "\n发现的问题 / problems found (" + std::to_string(r.Problems.size()) + "):\n";
  for (const std::string& p : problemTexts(r.Problems)) s += terminalSafe(p) + "\n";
  s += "\n";
  s += "这个文件夹保存了平台当时返回的原始字节(responses.json 记录每个文件的地址、状态码、\n"
       "Date 头和收到时间),以及本节点当时见证过的链值(witnessed.json)。任何人都可以用\n"
       "witness-verify 离线复核,它只读这个文件夹,不联网:\n"
       "    witness-verify 本文件夹\n"
       "它会从保存的字节重新计算每一天的摘要和链值、检查记账规则、把账本目录与见证过的链值对比,\n"
       "并逐条说明上面的问题能否复现。\n\n";
  s += "This folder holds the exact bytes the platform served (responses.json records each\n"
       "file's URL, HTTP status, Date header and arrival time) and the chain values this node\n"
       "had witnessed (witnessed.json). Anyone can recheck it offline with witness-verify,\n"
       "which reads only this folder and never touches the network:\n"
       "    witness-verify THIS-FOLDER\n"
       "It recomputes each day's digest and chain value from the saved bytes, runs the row\n"
       "rules, compares the anchor listing with the witnessed chain values, and says for each\n"
       "problem above whether the bytes show it.\n";
  return s;
}

struct rootSurvey {
  std::size_t folders = 0;
  std::uint64_t bytes = 0;
  std::string latest;  // greatest folder name, empty when none
};

rootSurvey survey(const fs::path& root) {
  rootSurvey s;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = utf8Of(it->path().filename());
    std::error_code e2;
    if (it->is_directory(e2)) {
      if (!name.starts_with(".")) {
        ++s.folders;
        if (name > s.latest) s.latest = name;
      }
      for (fs::recursive_directory_iterator f(it->path(), e2), fend; !e2 && f != fend;
           f.increment(e2)) {
        std::error_code e3;
        if (f->is_regular_file(e3)) {
          std::uintmax_t n = f->file_size(e3);
          if (!e3) s.bytes += n;
        }
      }
    } else if (it->is_regular_file(e2)) {
      std::uintmax_t n = it->file_size(e2);
      if (!e2) s.bytes += n;
    }
  }
  return s;
}

// True when the latest folder holds the same findings and is less than a day old.
bool sameFindingRecently(const fs::path& root, const std::string& latest,
                         const evidenceRecorder& r, std::int64_t verdictTime) {
  if (latest.empty()) return false;
  fs::path file = root / fsPath(latest) / fsPath(kWitnessedFileName);
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > (std::uintmax_t{64} << 20)) return false;
  auto text = readWholeFile(utf8Of(file));
  if (!text) return false;
  auto prev = decodeWitnessed(std::move(*text));
  if (!prev || prev->Problems != problemTexts(r.Problems)) return false;
  std::int64_t age = verdictTime - prev->VerdictTime;
  return age < kSameFindingSeconds && age > -kSameFindingSeconds;
}

// A name under root that does not exist yet: base, base-2, base-3, ...
fs::path freeName(const fs::path& root, const std::string& base) {
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(root / fsPath(name), ec) && !ec) return root / fsPath(name);
    if (n > 1000) return {};
  }
}

}  // namespace

std::string evidenceRoot() {
  auto exe = executablePath();
  if (!exe) return std::string(kEvidenceDirName);
  return siblingPath(*exe, kEvidenceDirName);
}

std::string saveEvidence(const evidenceRecorder& r, const std::string& baseURL,
                         std::int64_t verdictTime, const std::string& root) {
  fs::path rootPath = fsPath(root);
  std::error_code ec;
  fs::create_directories(rootPath, ec);
  if (ec) return {};

  rootSurvey s = survey(rootPath);
  if (s.folders >= kMaxEvidenceFolders) return {};
  if (sameFindingRecently(rootPath, s.latest, r, verdictTime)) return {};

  // Every file's bytes, named.
  std::vector<savedResponse> index;
  std::vector<std::pair<std::string, const std::string*>> files;
  std::size_t pages = 0, days = 0;
  std::uint64_t total = 0;
  for (const keptResponse& k : r.Responses) {
    savedResponse e;
    e.Kind = k.Kind;
    e.Day = k.Day;
    e.File = k.Kind == "listing" ? numbered("listing", ++pages) : numbered("day", ++days);
    e.URL = shownURL(k.Info.URL, baseURL);
    e.Status = k.Info.Status;
    e.Date = k.Info.Date;
    e.Arrived = utcText(k.Info.Arrived);
    files.emplace_back(e.File, &k.Body);
    total += k.Body.size();
    index.push_back(std::move(e));
  }
  // A rewritten day held against the witness archive: both records and the
  // comparison.
  std::vector<archivedEntry> archivedIndex;
  std::vector<std::string> archivedNames;
  archivedNames.reserve(2 * r.Rewrites.Compared.size());
  for (const comparedDay& d : r.Rewrites.Compared) {
    std::size_t n = archivedIndex.size() + 1;
    archivedNames.push_back(numbered("archived", n));
    archivedNames.push_back(numbered("current", n));
    archivedIndex.push_back({d.Day, archivedNames[2 * n - 2], archivedNames[2 * n - 1],
                             shownURL(d.CurrentURL, baseURL), d.Archived.Chain,
                             d.Archived.Previous, d.Archived.PayloadHash});
    files.emplace_back(archivedNames[2 * n - 2], &d.ArchivedBody);
    files.emplace_back(archivedNames[2 * n - 1], &d.CurrentBody);
    total += d.ArchivedBody.size() + d.CurrentBody.size();
  }
  const std::string archivedText = encodeArchivedIndex(archivedIndex);
  const std::string changes = changesText(r.Rewrites);
  if (!archivedIndex.empty()) {
    files.emplace_back(std::string(kArchivedIndexFileName), &archivedText);
    files.emplace_back(std::string(kChangesFileName), &changes);
    total += archivedText.size() + changes.size();
  }
  witnessedRecord w;
  w.Version = std::string(kVersion);
  w.VerdictTime = verdictTime;
  w.Problems = problemTexts(r.Problems);
  w.Witnessed = r.Witnessed;
  w.ChainBefore = r.ChainBefore;
  std::string responses = encodeResponses(index);
  std::string witnessed = encodeWitnessed(w);
  std::string finding = findingText(r, baseURL, verdictTime);
  total += responses.size() + witnessed.size() + finding.size();
  if (s.bytes + total > kMaxEvidenceBytes) return {};

  std::string name = compactStamp(localAt(verdictTime));
  fs::path partial = freeName(rootPath, "." + name + ".partial");
  if (partial.empty() || !fs::create_directory(partial, ec) || ec) return {};
  auto put = [&](std::string_view file, std::string_view bytes) {
    return replaceFile(utf8Of(partial / fsPath(file)), bytes).empty();
  };
  bool ok = true;
  for (const auto& [file, body] : files) ok = ok && put(file, *body);
  ok = ok && put(kResponsesFileName, responses) && put(kWitnessedFileName, witnessed) &&
       put(kFindingFileName, finding);
  if (!ok) return {};  // the partial folder stays behind under its temporary name
  fs::path final = freeName(rootPath, name);
  if (final.empty()) return {};
  fs::rename(partial, final, ec);
  if (ec) return {};
  return utf8Of(final);
}

}  // namespace witness
