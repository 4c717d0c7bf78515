/*
 * Renders problems in Chinese and English and converts kinds to and from their stored names.
 * problemText works from Day and Detail alone, while problemEnglish prefers the row record or
 * Cause and falls back on Detail, which may hold Chinese.
 */
#include "witness/core/ledger/problems.h"

#include <utility>

namespace witness {
namespace {

// Read in both directions, so names must stay unique. Renaming one makes kindNamed refuse files
// that hold the old name.
constexpr std::pair<problemKind, std::string_view> kKindNames[] = {
    {problemKind::vanished, "vanished"},
    {problemKind::changed, "changed"},
    {problemKind::conflict, "conflict"},
    {problemKind::chainMismatch, "chain_mismatch"},
    {problemKind::row, "row"},
    {problemKind::dayFetchFailed, "fetch_failed"},
    {problemKind::withheld, "withheld"},
};

}  // namespace

std::string_view kindName(problemKind k) {
  for (const auto& [kind, name] : kKindNames)
    if (kind == k) return name;
  return {};
}

std::optional<problemKind> kindNamed(std::string_view name) {
  for (const auto& [kind, n] : kKindNames)
    if (n == name) return kind;
  return std::nullopt;
}

bool isLedgerKind(problemKind k) { return k != problemKind::dayFetchFailed; }

std::string problemText(const problem& p) {
  // There is no default label, so compilers can warn when a new kind lacks a case.
  switch (p.Kind) {
    case problemKind::vanished: return std::string(kVanished) + p.Day;
    case problemKind::changed: return std::string(kChanged) + p.Day;
    case problemKind::conflict: return std::string(kConflict) + p.Day;
    case problemKind::chainMismatch: return p.Day + std::string(kChainMismatch);
    case problemKind::row: return p.Day + ": " + p.Detail;
    // This text leaves out the day, so the day can't be recovered from it.
    case problemKind::dayFetchFailed: return std::string(kFetchFailed) + p.Detail;
    case problemKind::withheld:
      return std::string(kWithheldBefore) + p.Day + std::string(kWithheldAfter) + p.Detail;
  }
  return {};
}

// Detail is rendered from the same record that goes into Row, so the two agree from the start.
// Cause stays empty.
problem rowProblemOn(std::string day, const rowProblem& r) {
  return {problemKind::row, std::move(day), rowProblemText(r), {}, r};
}

std::string problemEnglish(const problem& p) {
  switch (p.Kind) {
    case problemKind::vanished: return "anchor vanished: " + p.Day;
    case problemKind::changed: return "anchor changed: " + p.Day;
    case problemKind::conflict: return "anchor conflict: " + p.Day;
    case problemKind::chainMismatch: return p.Day + ": the hash chain does not recompute";
    case problemKind::row:
      return p.Day + ": " + (p.Row ? rowProblemEnglish(*p.Row) : p.Detail);
    case problemKind::dayFetchFailed:
      return "fetching the ledger failed: " + (p.Cause.empty() ? p.Detail : p.Cause);
    case problemKind::withheld: {
      // Detail is withheldDetail's: "连续 N 轮拿不出记录: …" or "拿不出可用的记录: …".
      // Without the library's words, what follows the Chinese opening.
      const std::size_t colon = p.Detail.find(": ");
      // Without a Cause, "拿不出可用的记录: HTTP 404" yields "HTTP 404": the + 2 steps over the colon and
      // the space. A Detail with no such separator is used whole.
      const std::string why = !p.Cause.empty()            ? p.Cause
                              : colon == std::string::npos ? p.Detail
                                                           : p.Detail.substr(colon + 2);
      constexpr std::string_view kRounds = "连续 ";
      if (!p.Detail.starts_with(kRounds))
        return "the platform lists " + p.Day + " yet gives no usable record of it: " + why;
      // Takes what lies between the prefix and the next space, so "连续 3 轮拿不出记录: …" gives "3".
      const std::string rounds = p.Detail.substr(kRounds.size(), p.Detail.find(' ', kRounds.size()) - kRounds.size());
      return "the platform lists " + p.Day + " yet gave no record of it " + rounds +
             " rounds in a row: " + why;
    }
  }
  return {};
}

std::vector<std::string> problemTexts(const std::vector<problem>& problems) {
  std::vector<std::string> texts;
  texts.reserve(problems.size());
  for (const problem& p : problems) texts.push_back(problemText(p));
  return texts;
}

}  // namespace witness
