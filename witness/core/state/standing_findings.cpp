/*
 * Remembers the row problems found on each day together with the chain value they were found
 * under, and reports them again while that chain still holds. recordRows replaces or removes a
 * day's finding, standingProblems filters the findings against the remembered and listed chains,
 * and the codec carries them through JSON. Each finding holds rendered texts and, where available,
 * the records behind them, index by index.
 */
#include "witness/core/state/standing_findings.h"

#include <algorithm>
#include <utility>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/problem_fields.h"
#include "witness/core/ledger/records.h"

namespace witness {

void recordRows(standingFindings& f, std::string_view day, std::string_view chain,
                const std::vector<rowProblem>& rowProblems) {
  auto it = f.Days.find(day);
  // No problems means the day is now in order, so its finding goes; changed is set only if there
  // was one.
  if (rowProblems.empty()) {
    if (it == f.Days.end()) return;
    f.Days.erase(it);
    f.changed = true;
    return;
  }
  rowFinding now{std::string(chain), {}, rowProblems};
  for (const rowProblem& r : rowProblems) now.Problems.push_back(rowProblemText(r));
  // An identical finding leaves the changed flag untouched.
  if (it != f.Days.end() && it->second == now) return;
  f.Days.insert_or_assign(std::string(day), std::move(now));
  f.changed = true;
}

std::vector<problem> standingProblems(const standingFindings& f, const seenDays& seen,
                                      const listedChains& listed) {
  std::vector<problem> out;
  auto byDay = [](const listedChain& a, std::string_view d) { return a.Day < d; };
  for (const auto& [day, finding] : f.Days) {
    auto remembered = seen.find(day);
    // A finding counts only for the chain it was made under: one recorded for "aa" is passed over
    // once the node remembers "bb", or the listing below shows it.
    if (!remembered || *remembered != finding.Chain) continue;
    // The binary search requires listed to be in ascending order of Day.
    auto it = std::lower_bound(listed.begin(), listed.end(), std::string_view(day), byDay);
    if (it == listed.end() || it->Day != day || it->Chain != finding.Chain) continue;
    // Decoded findings may have texts without records; the problem is then reported by its text
    // alone.
    const bool records = finding.Rows.size() == finding.Problems.size();
    for (std::size_t i = 0; i < finding.Problems.size(); ++i) {
      out.push_back({problemKind::row, day, finding.Problems[i], {}, {}});
      if (records) out.back().Row = finding.Rows[i];
    }
  }
  return out;
}

std::string encodeFindings(const standingFindings& f) {
  std::string out = f.RecheckRows ? "{\"recheck_rows\":true" : "{";
  for (const auto& [day, finding] : f.Days) {
    // More than the opening brace means that the flag or an earlier day is already written, so a
    // comma is due.
    if (out.size() > 1) out += ',';
    writeJSONString(out, day, true);
    out += ":{\"chain\":";
    writeJSONString(out, finding.Chain, true);
    out += ",\"problems\":[";
    for (std::size_t i = 0; i < finding.Problems.size(); ++i) {
      if (i > 0) out += ',';
      writeJSONString(out, finding.Problems[i], true);
    }
    out += "],\"rows\":[";
    for (std::size_t i = 0; i < finding.Rows.size(); ++i) {
      out += i > 0 ? ",{" : "{";
      writeRowFields(out, finding.Rows[i]);
      out += '}';
    }
    out += "]}";
  }
  return out + "}";
}

std::optional<standingFindings> decodeFindings(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  standingFindings f;
  forEachMemberInOrder(root, [&](std::string_view day, jsonValue v) {
    // The flag shares the object with the days; being a boolean, it falls out at the next test
    // instead of being read as a day.
    if (day == "recheck_rows" && v.isBool()) f.RecheckRows = v.boolean();
    if (!v.isObject()) return;
    jsonValue chain = v.find("chain"), problems = v.find("problems");
    // Skips only this day; the other members are still read.
    if (!chain.valid() || !chain.isString() || !problems.valid() || !problems.isArray()) return;
    rowFinding r{std::string(chain.text()), {}, {}};
    for (jsonValue p : elements(problems))
      if (p.isString()) r.Problems.emplace_back(p.text());
    // The records, when each renders the text beside it.
    if (jsonValue rows = v.find("rows"); rows.valid() && rows.isArray()) {
      for (jsonValue e : elements(rows))
        if (auto row = readRowFields(e)) r.Rows.push_back(std::move(*row));
      // An unreadable record was not added, so the counts differ and all records of the day are
      // dropped rather than paired with the wrong texts. The texts stay.
      bool agree = r.Rows.size() == r.Problems.size();
      for (std::size_t i = 0; agree && i < r.Rows.size(); ++i)
        agree = rowProblemText(r.Rows[i]) == r.Problems[i];
      if (!agree) r.Rows.clear();
    }
    // A day without any text is not kept, just as recordRows stores none without problems.
    if (!r.Problems.empty()) f.Days.insert_or_assign(std::string(day), std::move(r));
  });
  return f;
}

}  // namespace witness
