/*
 * Recognizes evidence folder names, remembers which findings a folder holds and picks the records
 * that fit a size limit. findingKeys reduces problems to sorted, unique keys, and savedOnDate
 * relies on that form when it looks for a folder that already holds them. The saved list passes
 * through encodeSavedFindings and decodeSavedFindings as JSON, and decoding drops what it can't
 * use instead of failing. The functions share no state.
 */
#include "witness/core/evidence/evidence_plan.h"

#include <algorithm>
#include <numeric>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isEvidenceFolderName(std::string_view name) {
  // The length test comes first, so name[8] and both substr calls stay within the name.
  if (name.size() < 15 || !digits(name.substr(0, 8)) || name[8] != '-' ||
      !digits(name.substr(9, 6)))
    return false;
  if (name.size() == 15) return true;
  // A bare trailing "-" fails because digits refuses an empty text. The limit of 24 leaves one to
  // eight digits after the second dash.
  return name[15] == '-' && name.size() <= 24 && digits(name.substr(16));
}

std::vector<findingKey> findingKeys(const std::vector<problem>& problems) {
  std::vector<findingKey> keys;
  for (const problem& p : problems)
    if (isLedgerKind(p.Kind)) keys.emplace_back(p.Kind, p.Day);
  std::sort(keys.begin(), keys.end());
  // std::unique only removes neighbours, so it depends on the sort just before it.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

const savedFinding* savedOnDate(const std::vector<savedFinding>& saved, std::string_view date,
                                const std::vector<findingKey>& keys) {
  if (keys.empty()) return nullptr;
  for (const savedFinding& s : saved) {
    if (!s.Folder.starts_with(date)) continue;
    // Sorted on a copy, since std::includes needs both ranges in order and decoded keys keep the
    // order of the text.
    std::vector<findingKey> held = s.Keys;
    std::sort(held.begin(), held.end());
    if (std::includes(held.begin(), held.end(), keys.begin(), keys.end())) return &s;
  }
  return nullptr;
}

std::string encodeSavedFindings(const std::vector<savedFinding>& saved) {
  std::string out = "{\"saved\":[";
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"findings\":[";
    for (std::size_t k = 0; k < saved[i].Keys.size(); ++k) {
      const auto& [kind, day] = saved[i].Keys[k];
      if (k > 0) out += ',';
      out += "{\"day\":";
      writeJSONString(out, day, false);
      out += ",\"kind\":";
      writeJSONString(out, kindName(kind), false);
      out += '}';
    }
    out += "],\"folder\":";
    writeJSONString(out, saved[i].Folder, false);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::vector<savedFinding> decodeSavedFindings(std::string text) {
  std::vector<savedFinding> out;
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return out;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return out;
  jsonValue list = root.find("saved");
  if (!list.valid() || !list.isArray()) return out;
  for (jsonValue e : elements(list)) {
    if (!e.isObject()) continue;
    jsonValue folder = e.find("folder"), findings = e.find("findings");
    if (!folder.valid() || !folder.isString() || !findings.valid() || !findings.isArray()) continue;
    savedFinding s{std::string(folder.text()), {}};
    for (jsonValue f : elements(findings)) {
      if (!f.isObject()) continue;
      jsonValue day = f.find("day"), kind = f.find("kind");
      if (!day.valid() || !day.isString() || !kind.valid() || !kind.isString()) continue;
      // A finding of an unknown or non-ledger kind is dropped alone; the folder keeps its other
      // keys, and is still listed if none remain.
      if (auto k = kindNamed(kind.text()); k && isLedgerKind(*k))
        s.Keys.emplace_back(*k, std::string(day.text()));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<bool> recordsThatFit(const std::vector<std::uint64_t>& sizes, std::uint64_t room) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::vector<bool> fits(sizes.size(), false);
  for (std::size_t i : order) {
    // Sizes ascend from here, so no later record can fit either. With sizes 300, 10, 200, 20 and
    // room 250, the room falls to 240, 220 and 20, then 300 stops the loop.
    if (sizes[i] > room) break;
    room -= sizes[i];
    fits[i] = true;
  }
  return fits;
}

}  // namespace witness
