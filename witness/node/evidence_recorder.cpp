#include "witness/node/evidence_recorder.h"

#include <algorithm>
#include <utility>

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

bool keepListingPage(evidenceRecorder* r, const responseInfo& info, std::string&& body) {
  if (r == nullptr) return false;
  r->Responses.push_back({info, "listing", {}, std::move(body)});
  return true;
}

void noteProblems(evidenceRecorder* r, const std::vector<problem>& problems, const state& st) {
  if (r == nullptr) return;
  for (; r->Scanned < problems.size(); ++r->Scanned) {
    const problem& p = problems[r->Scanned];
    if (p.Kind == problemKind::vanished || p.Kind == problemKind::changed ||
        p.Kind == problemKind::conflict) {
      noteDay(*r, p.Day, st);
    }
  }
}

void keepDayIfNamed(evidenceRecorder* r, const std::vector<problem>& problems, const state& st,
                    const std::string& day, const std::string& chainBefore,
                    const responseInfo& info, std::string& body) {
  if (r == nullptr) return;
  noteProblems(r, problems, st);
  bool named = r->Named.contains(day) ||
               std::any_of(problems.begin(), problems.end(), [&](const problem& p) {
                 return p.Day == day && isLedgerKind(p.Kind);
               });
  if (!named) return;
  // A day named by its own problems (chain or rows) is remembered only if it
  // was witnessed before this cycle.
  if (!r->Named.contains(day)) noteDay(*r, day, st);
  r->ChainBefore.emplace_back(day, chainBefore);
  r->Responses.push_back({info, "day", day, std::move(body)});
}

}  // namespace witness
