#include "witness/node/evidence_recorder.h"

#include "witness/core/json/json_value.h"
#include "witness/core/records.h"

namespace witness {
namespace {

void noteDay(evidenceRecorder& r, const std::string& day, const state& st) {
  if (!r.Named.insert(day).second) return;
  if (auto chain = st.Seen.find(day)) r.Witnessed.emplace_back(day, std::string(*chain));
}

}  // namespace

void resetRecorder(evidenceRecorder& r) { r = evidenceRecorder{}; }

void keepListingPage(evidenceRecorder* r, const responseInfo& info, std::string_view body) {
  if (r == nullptr) return;
  r->Responses.push_back({info, "listing", {}, std::string(body)});
}

void noteProblems(evidenceRecorder* r, const std::vector<std::string>& problems, const state& st) {
  if (r == nullptr) return;
  for (; r->Scanned < problems.size(); ++r->Scanned) {
    if (auto day = anchorProblemDay(problems[r->Scanned])) noteDay(*r, *day, st);
  }
}

void keepDayIfNamed(evidenceRecorder* r, const std::vector<std::string>& problems,
                    std::size_t firstOfDay, const state& st, const std::string& day,
                    const std::string& chainBefore, const responseInfo& info, std::string& body) {
  if (r == nullptr) return;
  noteProblems(r, problems, st);
  bool named = r->Named.contains(day);
  const std::string prefix = day + ": ";
  for (std::size_t i = firstOfDay; i < problems.size() && !named; ++i)
    named = problems[i].starts_with(prefix);
  if (!named) return;
  // A day named by its own problems (chain or rows) is remembered only if it
  // was witnessed before this cycle.
  if (!r->Named.contains(day)) noteDay(*r, day, st);
  r->ChainBefore.emplace_back(day, chainBefore);
  r->Responses.push_back({info, "day", day, std::move(body)});
}

std::string spareDayBody(const evidenceRecorder* r, const jsonDoc& doc) {
  if (r == nullptr) return {};
  jsonValue root = rootOf(doc);
  if (!root.isObject()) return {};
  static const std::vector<std::string_view> keys = {"payload"};
  // Binding keeps the document, and so its source, only for exactly one
  // payload object after the last null payload.
  int objects = 0;
  forEachMemberInOrder(root, [&](std::string_view name, jsonValue v) {
    if (matchKey(name, keys) != 0) return;
    if (v.isNull()) objects = 0;
    if (v.isObject()) ++objects;
  });
  return objects == 1 ? std::string() : doc.source;
}

}  // namespace witness
