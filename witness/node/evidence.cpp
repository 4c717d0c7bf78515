#include "witness/node/evidence.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "witness/core/archived_index.h"
#include "witness/core/digest.h"
#include "witness/core/cycle_logic.h"
#include "witness/core/evidence_plan.h"
#include "witness/core/format.h"
#include "witness/core/heartbeat.h"
#include "witness/core/redact.h"
#include "witness/node/config.h"
#include "witness/platform/clock.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPastLimit = "超出 1 GiB 上限 / past the 1 GiB limit";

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

std::string numbered(const char* prefix, std::size_t n, const char* extension = "json") {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s-%03zu.%s", prefix, n, extension);
  return buf;
}

// finding.txt; `omitted` holds a line for each day record left out.
std::string findingText(const evidenceRecorder& r, const std::string& baseURL,
                        std::int64_t verdictTime, const std::vector<std::string>& omitted) {
  localTime t = localAt(verdictTime);
  std::string s;
  s += "Varnel 社区见证节点 · 证据 / community witness node · evidence\n";
  s += "节点版本 / node version: " + std::string(kVersion) + "\n";
  s += "平台 / platform: " + terminalSafe(maskUrlPasswords(baseURL)) + "\n";
  s += "时间 / time: " + dateTimeText(t) + " 本地 local (" + utcOffsetText(t.utcOffsetSeconds) +
       ") · " + utcClockText(verdictTime) + " UTC\n";
  s += "\n发现的问题 (" + std::to_string(r.Problems.size()) + "):\n";
  for (const problem& p : r.Problems) {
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
  s += "Problems found (" + std::to_string(r.Problems.size()) + "):\n";
  for (const problem& p : r.Problems) s += terminalSafe(problemEnglish(p)) + "\n";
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

// The node's own folders under root (see isEvidenceFolderName): how many,
// and the bytes of the files in them.
struct rootSurvey {
  std::size_t folders = 0;
  std::uint64_t bytes = 0;
};

rootSurvey survey(const fs::path& root) {
  rootSurvey s;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!isEvidenceFolderName(utf8Of(it->path().filename())) || !it->is_directory(e2)) continue;
    ++s.folders;
    for (fs::recursive_directory_iterator f(it->path(), e2), fend; !e2 && f != fend;
         f.increment(e2)) {
      std::error_code e3;
      if (f->is_regular_file(e3)) {
        std::uintmax_t n = f->file_size(e3);
        if (!e3) s.bytes += n;
      }
    }
  }
  return s;
}

std::vector<savedFinding> readSavedFindings(const fs::path& file) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > (std::uintmax_t{1} << 20)) return {};
  auto text = readWholeFile(utf8Of(file));
  if (!text) return {};
  return decodeSavedFindings(std::move(*text));
}

// The line of finding.txt for a day record left out.
std::string omittedLine(const keptResponse& k, const std::string& baseURL, std::string_view why) {
  return "  " + terminalSafe(k.Day) + " · " + std::to_string(k.Size) + " 字节 bytes · SHA-256 " +
         k.Sha256 + " · " + terminalSafe(shownURL(k.Info.URL, baseURL)) + " · " + std::string(why);
}

// What goes into a folder: the responses kept, in order, and a line for each
// day record left out.
struct folderPlan {
  std::vector<savedResponse> Entries;
  std::vector<std::size_t> From;  // the index in r.Responses of each entry
  std::vector<std::string> Omitted;
};

// The plan that keeps the responses of r for which keep holds.
folderPlan planFolder(const evidenceRecorder& r, const std::string& baseURL,
                      const std::vector<bool>& keep) {
  folderPlan p;
  std::size_t pages = 0, days = 0, refusals = 0;
  for (std::size_t i = 0; i < r.Responses.size(); ++i) {
    const keptResponse& k = r.Responses[i];
    if (!keep[i]) {
      p.Omitted.push_back(omittedLine(k, baseURL, k.Lost.empty() ? kPastLimit : k.Lost));
      continue;
    }
    savedResponse e;
    e.Kind = k.Kind;
    e.Day = k.Day;
    e.File = k.Kind == "listing"   ? numbered("listing", ++pages)
             : k.Kind == "refusal" ? numbered("refusal", ++refusals, "txt")
             : k.Gzipped           ? numbered("day", ++days, "json.gz")
                                   : numbered("day", ++days);
    e.Headers = k.Headers;
    e.Failure = k.Failure;
    e.URL = shownURL(k.Info.URL, baseURL);
    e.Status = k.Info.Status;
    e.Date = k.Info.Date;
    e.Arrived = utcText(k.Info.Arrived);
    p.Entries.push_back(std::move(e));
    p.From.push_back(i);
  }
  return p;
}

// The files of one rewritten day compared with its archived record: the
// archived and the current record, each as its gzip file when large; the
// current one, when it is a day record the folder holds anyway (the walk's
// copy), only named: that record is then saved whatever the room.
struct comparedFiles {
  std::string Archived, Current;
  std::string ArchivedBytes, CurrentBytes;  // what goes into the files
  std::optional<std::size_t> SharedWith;    // the day record in r.Responses that is the current one
};

comparedFiles comparedFilesOf(const comparedDay& d, std::size_t n, const evidenceRecorder& r) {
  comparedFiles f;
  auto put = [n](const char* prefix, const std::string& body, std::string& name,
                 std::string& bytes) {
    const bool large = body.size() >= kEvidenceGzipBytes;
    name = numbered(prefix, n, large ? "json.gz" : "json");
    bytes = large ? gzipBytes(body) : body;
  };
  put("archived", d.ArchivedBody, f.Archived, f.ArchivedBytes);
  const std::string digest = sha256Hex(d.CurrentBody);
  for (std::size_t i = 0; i < r.Responses.size(); ++i) {
    const keptResponse& k = r.Responses[i];
    if (k.Kind == "day" && k.Day == d.Day && k.Lost.empty() && k.Size == d.CurrentBody.size() &&
        k.Sha256 == digest) {
      f.SharedWith = i;
      f.Current = "day-000000.json.gz";  // its file's name once the folder is planned
      return f;
    }
  }
  put("current", d.CurrentBody, f.Current, f.CurrentBytes);
  return f;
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

evidenceOutcome saveEvidence(const evidenceRecorder& r, const std::string& baseURL,
                             std::int64_t verdictTime, const std::string& root) {
  auto fail = [](std::string why) { return evidenceOutcome{{}, false, std::move(why), false}; };
  fs::path rootPath = fsPath(root);
  std::error_code ec;
  fs::create_directories(rootPath, ec);
  if (ec) return fail("无法创建证据文件夹(" + ec.message() + ")");

  // The same findings saved earlier today: that folder holds them.
  const std::string name = compactStamp(localAt(verdictTime));
  const std::string today = name.substr(0, 8);
  const std::vector<findingKey> keys = findingKeys(r.Problems);
  const fs::path index = rootPath / fsPath(kSavedFindingsFileName);
  std::vector<savedFinding> saved = readSavedFindings(index);
  if (const savedFinding* f = savedOnDate(saved, today, keys);
      f && isEvidenceFolderName(f->Folder)) {
    fs::path earlier = rootPath / fsPath(f->Folder);
    if (fs::is_directory(earlier, ec)) return {utf8Of(earlier), true, {}, false};
  }

  rootSurvey s = survey(rootPath);
  if (s.folders >= kMaxEvidenceFolders) return fail("已有 100 个证据文件夹,达到上限");
  const std::uint64_t room = s.bytes < kMaxEvidenceBytes ? kMaxEvidenceBytes - s.bytes : 0;

  // What must be saved: the pages, the two indexes and finding.txt, counted
  // at their largest (every day record listed in responses.json, and every
  // one left out in finding.txt). The day records fill what room is left,
  // smallest first; one that could not be spooled is left out. A rewritten day
  // held against the witness archive adds both records and the comparison.
  // Each large record compressed, and a current record that is a day record
  // the folder holds anyway named, not saved twice.
  std::vector<comparedFiles> archivedFiles;
  std::uint64_t archivedBytes = 0;
  auto indexOf = [&] {
    std::vector<archivedEntry> entries;
    for (std::size_t k = 0; k < archivedFiles.size(); ++k) {
      const comparedDay& d = r.Rewrites.Compared[k];
      entries.push_back({d.Day, archivedFiles[k].Archived, archivedFiles[k].Current,
                       shownURL(d.CurrentURL, baseURL), d.Archived.Chain, d.Archived.Previous,
                       d.Archived.PayloadHash});
    }
    return entries;
  };
  for (const comparedDay& d : r.Rewrites.Compared) {
    archivedFiles.push_back(comparedFilesOf(d, archivedFiles.size() + 1, r));
    archivedBytes += archivedFiles.back().ArchivedBytes.size() + archivedFiles.back().CurrentBytes.size();
  }
  if (!archivedFiles.empty()) {
    // Counted with the longest name a shared file may get.
    archivedBytes += encodeArchivedIndex(indexOf()).size() + changesText(r.Rewrites, indexOf()).size();
  }
  witnessedRecord w;
  w.Version = std::string(kVersion);
  w.VerdictTime = verdictTime;
  w.Problems = problemTexts(r.Problems);
  w.Findings = r.Problems;
  w.Witnessed = r.Witnessed;
  w.ChainBefore = r.ChainBefore;
  const std::string witnessed = encodeWitnessed(w);
  const std::size_t n = r.Responses.size();
  std::vector<bool> pagesOnly(n), keepable(n);
  std::vector<std::size_t> candidates;
  std::vector<std::uint64_t> sizes;
  std::uint64_t fixed = witnessed.size() + archivedBytes;
  for (const comparedFiles& f : archivedFiles)
    if (f.SharedWith) pagesOnly[*f.SharedWith] = true;
  for (std::size_t i = 0; i < n; ++i) {
    const keptResponse& k = r.Responses[i];
    // Pages, the few bytes a refusal kept and a day record that is a
    // compared day's current one are always saved.
    pagesOnly[i] = pagesOnly[i] || k.Kind == "listing" || k.Kind == "refusal";
    keepable[i] = pagesOnly[i] || k.Lost.empty();
    if (pagesOnly[i]) {
      fixed += k.Stored;
    } else if (keepable[i]) {
      candidates.push_back(i);
      // The room a record takes is what it takes on disk: a large one compressed.
      sizes.push_back(k.Stored);
    }
  }
  fixed += encodeResponses(planFolder(r, baseURL, keepable).Entries).size();
  fixed += findingText(r, baseURL, verdictTime, planFolder(r, baseURL, pagesOnly).Omitted).size();
  if (fixed > room) return fail("证据文件夹合计已达 1 GiB 上限");
  std::vector<bool> keep = pagesOnly;
  std::vector<bool> fits = recordsThatFit(sizes, room - fixed);
  for (std::size_t c = 0; c < candidates.size(); ++c) keep[candidates[c]] = fits[c];
  const folderPlan plan = planFolder(r, baseURL, keep);
  for (comparedFiles& f : archivedFiles) {
    if (!f.SharedWith) continue;
    for (std::size_t e = 0; e < plan.From.size(); ++e)
      if (plan.From[e] == *f.SharedWith) f.Current = plan.Entries[e].File;
  }
  const std::vector<archivedEntry> archivedIndex = indexOf();
  const std::string archivedText = encodeArchivedIndex(archivedIndex);
  const std::string changes = changesText(r.Rewrites, archivedIndex);

  fs::path partial = freeName(rootPath, "." + name + ".partial");
  if (partial.empty() || !fs::create_directory(partial, ec) || ec)
    return fail("写入失败(无法创建文件夹" + (ec ? ": " + ec.message() : std::string()) + ")");
  std::string err;
  auto put = [&](std::string_view file, std::string_view bytes) {
    if (err.empty()) err = replaceFile(utf8Of(partial / fsPath(file)), bytes);
  };
  for (std::size_t e = 0; e < plan.Entries.size() && err.empty(); ++e) {
    const keptResponse& k = r.Responses[plan.From[e]];
    const std::string file = utf8Of(partial / fsPath(plan.Entries[e].File));
    err = k.SpoolFile.empty() ? replaceFile(file, k.Body) : moveFile(k.SpoolFile, file);
  }
  put(kResponsesFileName, encodeResponses(plan.Entries));
  put(kWitnessedFileName, witnessed);
  put(kFindingFileName, findingText(r, baseURL, verdictTime, plan.Omitted));
  if (!archivedIndex.empty()) {
    for (const comparedFiles& f : archivedFiles) {
      put(f.Archived, f.ArchivedBytes);
      if (!f.SharedWith) put(f.Current, f.CurrentBytes);
    }
    put(kArchivedIndexFileName, archivedText);
    put(kChangesFileName, changes);
  }
  fs::path final;
  if (err.empty()) {
    final = freeName(rootPath, name);
    if (final.empty()) {
      err = "没有可用的文件夹名";
    } else {
      fs::rename(partial, final, ec);
    }
    if (err.empty() && ec) err = ec.message();
  }
  if (!err.empty()) {
    fs::remove_all(partial, ec);
    return fail("写入失败(" + err + ")");
  }

  // Remember what this folder holds, beside the others saved today.
  std::erase_if(saved, [&](const savedFinding& f) { return !f.Folder.starts_with(today); });
  saved.push_back({utf8Of(final.filename()), keys});
  (void)replaceFile(utf8Of(index), encodeSavedFindings(saved));
  return {utf8Of(final), false, {}, !plan.Omitted.empty()};
}

}  // namespace witness
