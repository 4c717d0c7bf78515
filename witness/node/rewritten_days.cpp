/*
 * Explains changed anchors by holding the archived record of a day against the one served now.
 * compareRewrites narrows the problems down to days with a matching archived record, sorts out
 * those whose payload stayed the same, and compares the rest, preferring responses the recorder
 * already holds to a new request. Its result has two lists, compared days and days changed in
 * their chain value only. alarmChangeLines makes a short extract of it and changesText the full
 * report; neither fetches or compares anything again.
 */
#include "witness/node/rewritten_days.h"

#include <algorithm>
#include <map>
#include <set>

#include "witness/core/requests/body_limits.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/texts/format.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/record_changes.h"
#include "witness/core/ledger/records.h"
#include "witness/core/fast/utf8_chunk.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/evidence_recorder.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// The listed payload hash of each of `days`, from the kept listing pages.
std::map<std::string, std::string, std::less<>> listedPayloadHashes(
    const evidenceRecorder* rec, const std::set<std::string, std::less<>>& days) {
  std::map<std::string, std::string, std::less<>> out;
  if (rec == nullptr) return out;
  for (const keptResponse& k : rec->Responses) {
    if (k.Kind != "listing") continue;
    auto doc = readJSON(k.Body, readMode::firstValue);
    if (!doc) continue;
    auto page = bindAnchorViews(*doc);
    if (!page) continue;
    // A day listed on several kept pages ends up with the hash from the last of them.
    for (const anchorView& a : *page)
      if (days.contains(a.Day)) out[std::string(a.Day)] = std::string(a.PayloadHash);
  }
  return out;
}

// The current record of day: the walk's copy when it kept one, else fetched.
std::optional<std::pair<std::string, std::string>> currentRecord(httpClient& http,
                                                                 const std::string& baseURL,
                                                                 const std::string& day,
                                                                 const evidenceRecorder* rec) {
  if (rec != nullptr) {
    for (const keptResponse& k : rec->Responses) {
      // Error responses and bodies marked as lost cannot stand for the current record, so the
      // search goes on to the next kept response.
      if (k.Kind != "day" || k.Day != day || k.Info.Status >= 400 || !k.Lost.empty()) continue;
      std::string bytes = k.Body;
      // Kept on disk while the cycle ran; a large one as its gzip file.
      if (!k.SpoolFile.empty()) {
        auto read = readWholeFile(k.SpoolFile);
        if (!read) continue;
        bytes = std::move(*read);
      }
      if (!k.Gzipped) return std::pair{std::move(bytes), k.Info.URL};
      // When unpacking fails or would pass the limit, the loop goes on; if no kept copy is usable,
      // the day is fetched below.
      if (auto plain = gunzipBytes(bytes, kDayBodyLimit)) return std::pair{std::move(*plain), k.Info.URL};
    }
  }
  std::string url = dayURL(baseURL, day);
  auto resp = httpGet(http, url, kDayBodyLimit);
  if (!resp || resp->status >= 400) return std::nullopt;
  return std::pair{std::move(resp->body), url};
}

// Fills the derived fields of d from its two bodies. If either body cannot be parsed, they all
// stay empty, and the day is still reported, without row details.
void compare(comparedDay& d) {
  auto before = readDayRecord(d.ArchivedBody);
  auto after = readDayRecord(d.CurrentBody);
  if (!before || !after) return;
  d.CurrentDigest = payloadDigest(rootOf(after->Payload));
  payloadChanges c = comparePayloads(rootOf(before->Payload), rootOf(after->Payload));
  d.RowsChinese = rowChangeLines(c, language::chinese, true);
  d.RowsEnglish = rowChangeLines(c, language::english, true);
  d.MembersChinese = memberChangeLines(c, language::chinese);
  d.MembersEnglish = memberChangeLines(c, language::english);
  d.AlarmRows = rowChangeLines(c, language::chinese, false);
}

}  // namespace

rewrittenDays compareRewrites(httpClient& http, const std::string& baseURL,
                              const std::string& archiveDir, const std::vector<problem>& problems,
                              const state& st, const evidenceRecorder* rec) {
  rewrittenDays out;
  std::map<std::string, std::string, std::less<>> witnessed;  // day -> remembered chain value
  // Only days that st still remembers are taken, since the remembered chain value is what picks
  // the right archived record.
  for (const problem& p : problems)
    if (p.Kind == problemKind::changed)
      if (auto chain = st.Seen.find(p.Day)) witnessed.emplace(p.Day, std::string(*chain));
  if (witnessed.empty() || archiveDir.empty()) return out;

  std::map<std::string, archivedRecord, std::less<>> archived;
  // Both day and chain value must match, so an archived record of the same day with another chain
  // value is passed over. If several records match, emplace keeps the first.
  for (archivedRecord& r : findArchived(archiveDir, [&](const archivedMeta& m) {
         auto it = witnessed.find(m.Day);
         return it != witnessed.end() && it->second == m.Chain;
       }))
    archived.emplace(r.Meta.Day, std::move(r));
  if (archived.empty()) return out;

  std::set<std::string, std::less<>> days;
  for (const auto& [day, r] : archived) days.insert(day);
  auto listed = listedPayloadHashes(rec, days);
  for (const auto& [day, r] : archived) {
    auto it = listed.find(day);
    // An equal payload hash in the listing settles the day without reading the archive or making a
    // request. A day missing from the kept pages has no hash to compare and goes on to the full
    // comparison.
    if (it != listed.end() && it->second == r.Meta.PayloadHash) {
      out.ChainOnly.push_back(day);
      continue;
    }
    // Goes on instead of stopping, because later days may still be settled by the listing alone.
    // With five days compared, a sixth changed day is left out of both lists, while a seventh with
    // an equal hash still joins ChainOnly.
    if (out.Compared.size() >= kMaxComparedDays) continue;
    auto body = readArchived(r);
    if (!body) continue;
    auto current = currentRecord(http, baseURL, day, rec);
    if (!current) continue;
    comparedDay d;
    d.Day = day;
    d.Archived = r.Meta;
    d.ArchivedBody = std::move(*body);
    d.CurrentBody = std::move(current->first);
    d.CurrentURL = std::move(current->second);
    compare(d);
    // A payload that is the witnessed one after all changed only its chain value.
    if (!d.CurrentDigest.empty() && d.CurrentDigest == d.Archived.PayloadHash) {
      out.ChainOnly.push_back(day);
      continue;
    }
    out.Compared.push_back(std::move(d));
  }
  return out;
}

// Uses one row allowance for all days together. With 4 rows on the first day and 3 on the second,
// it shows 4 and then 1, and a third day gets its heading only.
std::vector<std::string> alarmChangeLines(const rewrittenDays& r) {
  std::vector<std::string> lines;
  std::size_t shown = 0;
  for (const comparedDay& d : r.Compared) {
    lines.push_back(d.Day + " 的内容与见证存档不同,详见证据文件夹 changes.txt:");
    // When only rates, totals or other fields changed there are no rows, so the member lines take
    // their place and count against the same allowance.
    const auto& rows = d.AlarmRows.empty() ? d.MembersChinese : d.AlarmRows;
    for (const std::string& l : rows) {
      // Leaves only the inner loop, so the days that follow are still named.
      if (shown == kAlarmChangeLines) break;
      // A platform's text can be long; the alarm shows the start of it.
      std::size_t cut = utf8ChunkLength(l, kAlarmChangeLineBytes);
      // The ellipsis comes on top of the byte limit: a line cut at 300 bytes ends up 303 bytes
      // long in UTF-8.
      lines.push_back(cut < l.size() ? l.substr(0, cut) + "…" : l);
      ++shown;
    }
  }
  if (!r.ChainOnly.empty())
    lines.push_back("另有 " + std::to_string(r.ChainOnly.size()) +
                    " 天的内容与见证存档一致,只是链值随之改变");
  return lines;
}

// Writes one section per compared day, in the order of r.Compared, then the days changed in their
// chain value only. files must follow the same order, as entries are matched by index.
std::string changesText(const rewrittenDays& r, const std::vector<archivedEntry>& files) {
  std::string s;
  s += "与见证存档对比 / compared with the witness archive\n\n";
  s += "本节点见证每一天时保存了平台当时返回的原始记录(archived-NNN.json)。下面把它与平台现在\n"
       "返回的记录(current-NNN.json,与证据里的日记录相同时就是那个 day-NNN.json;很大的记录\n"
       "存为 .json.gz)逐行对比:按行的编号配对,列出新增、删除的行和每个改动的字段\n"
       "(旧值 → 新值),以及改动的费率和合计。金额以元显示。\n"
       "When this node witnessed each day it kept the record the platform served\n"
       "(archived-NNN.json). Below it is compared with the record the platform serves now\n"
       "(current-NNN.json, or the folder's day-NNN.json when that is the same record; a very\n"
       "large record is kept as .json.gz), row by row: rows are paired by their id, and the\n"
       "rows added and removed, every changed field (old → new), and the rates and totals that\n"
       "changed are listed. Amounts are shown in yuan.\n";
  for (std::size_t i = 0; i < r.Compared.size(); ++i) {
    const comparedDay& d = r.Compared[i];
    char num[32];
    // Numbers start at 1 and are padded to three digits: index 0 gives 001 and index 11 gives 012.
    std::snprintf(num, sizeof num, "%03zu", i + 1);
    s += "\n== " + terminalSafe(d.Day) + " ==\n";
    s += "见证时的链值 / witnessed chain value: " + d.Archived.Chain + "\n";
    s += "见证时的前一链值 / previous chain value then: " + d.Archived.Previous + "\n";
    s += "见证时的摘要 / payload digest then: " + d.Archived.PayloadHash + "\n";
    s += "现在的摘要 / payload digest now: " +
         (d.CurrentDigest.empty() ? std::string("(无法读取 / unreadable)") : d.CurrentDigest) +
         "\n";
    // When files has no entry for this day, the name is built from the number, so the report
    // always names both records.
    const std::string archived = i < files.size() ? files[i].Archived : "archived-" + std::string(num) + ".json";
    const std::string current = i < files.size() ? files[i].Current : "current-" + std::string(num) + ".json";
    s += "存档记录 / archived record: " + archived + "\n";
    s += "现在的记录 / current record: " + current + "\n";
    // A title is written only when it has lines below it. Each line passes through terminalSafe
    // because it can carry text served by the platform.
    auto list = [&](const char* title, const std::vector<std::string>& lines) {
      if (lines.empty()) return;
      s += title;
      for (const std::string& l : lines) s += "  " + terminalSafe(l) + "\n";
    };
    list("行的变化:\n", d.RowsChinese);
    list("费率、合计和其他字段的变化:\n", d.MembersChinese);
    list("Rows changed:\n", d.RowsEnglish);
    list("Rates, totals and other fields changed:\n", d.MembersEnglish);
    // Testing the Chinese lists is enough, since the English ones are made from the same changes.
    // Both are empty when a body could not be parsed.
    if (d.RowsChinese.empty() && d.MembersChinese.empty())
      s += "(两份记录的内容无法逐行对比 / the two records could not be compared row by row)\n";
  }
  if (!r.ChainOnly.empty()) {
    s += "\n以下 " + std::to_string(r.ChainOnly.size()) +
         " 天的内容与见证存档一致,只是链值随之改变(哈希链从上面被改的一天起重新计算):\n";
    s += "The following " + std::to_string(r.ChainOnly.size()) +
         " days hold the payload that was witnessed; only their chain value changed (the chain "
         "was recomputed from the day changed above):\n";
    for (const std::string& d : r.ChainOnly) s += "  " + terminalSafe(d) + "\n";
  }
  return s;
}

}  // namespace witness
