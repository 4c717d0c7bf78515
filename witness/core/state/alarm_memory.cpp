/*
 * Decides after each round whether the owner's alarm should speak, and turns the memory behind
 * that decision into JSON text and back. decideAlarm updates the memory it is given in the same
 * call that returns the step, so the caller has to keep the changed memory for the next round.
 * Told must stay sorted, because the set operations on it depend on that order; decoding restores
 * it.
 */
#include "witness/core/state/alarm_memory.h"

#include <algorithm>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

alarmStep decideAlarm(alarmMemory& m, verdictKind k, const std::vector<problem>& problems,
                      std::string_view today, std::int64_t now, std::uint64_t repeatMinutes) {
  alarmStep step;
  if (k == verdictKind::clean) {
    if (!m.Standing.empty()) {
      step.Recovered = true;
      // A moved-from vector has no guaranteed content, so the clear is what makes the next clean
      // round report nothing.
      step.Gone = std::move(m.Standing);
      m.Standing.clear();
    }
    return step;
  }
  if (k != verdictKind::ledgerProblems) return step;
  // Replaced on every ledger verdict, even one that is not told, so Gone later lists the latest
  // findings.
  m.Standing = problemTexts(problems);
  if (m.Date != today) {
    m.Date = std::string(today);
    m.Told.clear();
  }
  const std::vector<findingKey> keys = findingKeys(problems);
  const bool fresh = !std::includes(m.Told.begin(), m.Told.end(), keys.begin(), keys.end());
  // With a repeat of 15 minutes and a last telling at 1000, second 1899 is not due (899 < 900) and
  // 1900 is.
  const bool due = repeatMinutes > 0 && now - m.LastTold >= static_cast<std::int64_t>(
                                                                repeatMinutes * 60);
  if (!fresh && !due) return step;
  step.Tell = true;
  m.LastTold = now;
  // The union keeps findings told earlier today that no longer show, so one that vanishes and
  // returns the same day is not fresh.
  std::vector<findingKey> all;
  std::set_union(m.Told.begin(), m.Told.end(), keys.begin(), keys.end(), std::back_inserter(all));
  m.Told = std::move(all);
  return step;
}

std::string encodeAlarmMemory(const alarmMemory& m) {
  std::string out = "{\"date\":";
  writeJSONString(out, m.Date, false);
  out += ",\"last_told\":" + std::to_string(m.LastTold) + ",\"standing\":[";
  for (std::size_t i = 0; i < m.Standing.size(); ++i) {
    if (i > 0) out += ',';
    writeJSONString(out, m.Standing[i], false);
  }
  out += "],\"told\":[";
  for (std::size_t i = 0; i < m.Told.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"day\":";
    writeJSONString(out, m.Told[i].second, false);
    out += ",\"kind\":";
    writeJSONString(out, kindName(m.Told[i].first), false);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::optional<alarmMemory> decodeAlarmMemory(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  jsonValue date = root.find("date"), last = root.find("last_told"),
            standing = root.find("standing"), told = root.find("told");
  if (!date.valid() || !date.isString() || !last.valid() || !last.isNumber() ||
      !standing.valid() || !standing.isArray() || !told.valid() || !told.isArray())
    return std::nullopt;
  alarmMemory m;
  m.Date = std::string(date.text());
  m.LastTold = static_cast<std::int64_t>(last.number());
  for (jsonValue s : elements(standing))
    if (s.isString()) m.Standing.emplace_back(s.text());
  for (jsonValue f : elements(told)) {
    if (!f.isObject()) continue;
    jsonValue day = f.find("day"), kind = f.find("kind");
    // A malformed entry is dropped alone, whereas a missing top-level member rejects the whole
    // text.
    if (!day.valid() || !day.isString() || !kind.valid() || !kind.isString()) continue;
    if (auto k = kindNamed(kind.text())) m.Told.emplace_back(*k, std::string(day.text()));
  }
  std::sort(m.Told.begin(), m.Told.end());
  return m;
}

}  // namespace witness
