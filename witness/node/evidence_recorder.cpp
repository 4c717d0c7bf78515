/*
 * Collects, while a cycle runs, the responses and witnessed chain values an evidence folder is
 * later built from. noteProblems turns problems into named days, and keepDayIfNamed keeps a body
 * only for a named day or one with a ledger problem, so a problem must be listed before its day's
 * body is offered. Day bodies go to spool files when SpoolDir is set; resetRecorder removes those
 * and readies the recorder for reuse.
 */
#include "witness/node/evidence_recorder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "witness/core/crypto/digest.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// Moves body into a new spool file of r, or keeps it in memory when r has
// no spool folder; either way the size and digest are kept.
void keepDayBody(evidenceRecorder& r, keptResponse& k, std::string& body) {
  // Size and digest are taken before compression because saveEvidence compares them with the
  // uncompressed current record; Stored below counts the bytes really held.
  k.Size = body.size();
  k.Sha256 = sha256Hex(body);
  if (body.size() >= kEvidenceGzipBytes) {
    std::string gz = gzipBytes(body);
    // An empty result means no compression: the plain body is stored and Gzipped stays false.
    if (!gz.empty()) {
      body = std::move(gz);
      k.Gzipped = true;
    }
  }
  k.Stored = body.size();
  if (r.SpoolDir.empty()) {
    k.Body = std::move(body);
    return;
  }
  std::string err = makeFolders(r.SpoolDir);
  char name[32];
  // The counter rises before the write, so a failed write uses up its number too. The first file
  // is day-000001.spool.
  std::snprintf(name, sizeof name, "day-%06zu.spool", ++r.Spooled);
  std::string file = joinPath(r.SpoolDir, name);
  if (err.empty()) err = replaceFile(file, body);
  if (err.empty()) {
    k.SpoolFile = std::move(file);
  } else {
    k.Lost = "暂存失败(" + err + ")";
  }
  // Nothing of the body stays in memory.
  std::string().swap(body);
}

void noteDay(evidenceRecorder& r, const std::string& day, const state& st) {
  // Each day is handled once. It counts as named even when Seen has no chain value for it; then
  // nothing joins Witnessed.
  if (!r.Named.insert(day).second) return;
  if (auto chain = st.Seen.find(day)) r.Witnessed.emplace_back(day, std::string(*chain));
}

}  // namespace

void resetRecorder(evidenceRecorder& r) {
  for (const keptResponse& k : r.Responses)
    if (!k.SpoolFile.empty()) removePath(k.SpoolFile);
  if (!r.SpoolDir.empty()) removePath(r.SpoolDir);  // only when empty
  // The folder and the counter outlive the reset, so spool numbers go on rising instead of
  // starting over.
  std::string spool = std::move(r.SpoolDir);
  std::size_t spooled = r.Spooled;
  r = evidenceRecorder{};
  r.SpoolDir = std::move(spool);
  r.Spooled = spooled;
}

std::string freshSpoolDir(const std::string& evidenceRoot) {
  std::string dir = joinPath(evidenceRoot, ".spool");
  removeTree(dir);
  return dir;
}

bool keepListingPage(evidenceRecorder* r, const responseInfo& info, std::string&& body) {
  if (r == nullptr) return false;
  // Read before the move below, which may leave body empty. With a null recorder the caller's body
  // stays untouched.
  const std::size_t size = body.size();
  r->Responses.push_back({info, "listing", {}, std::move(body), {}, size, size, false, {}, {}, {}, {}});
  return true;
}

void noteProblems(evidenceRecorder* r, const std::vector<problem>& problems, const state& st) {
  if (r == nullptr) return;
  // Scanned remembers where the last call stopped, so the list may only grow at its end until the
  // recorder is reset.
  for (; r->Scanned < problems.size(); ++r->Scanned) {
    const problem& p = problems[r->Scanned];
    if (p.Kind == problemKind::vanished || p.Kind == problemKind::changed ||
        p.Kind == problemKind::conflict) {
      noteDay(*r, p.Day, st);
    }
  }
}

void keepRefusal(evidenceRecorder* r, const std::vector<problem>& problems, const state& st,
                 const std::string& day, const responseInfo& info, std::string headers,
                 std::string firstBytes, std::string why) {
  if (r == nullptr) return;
  noteProblems(r, problems, st);
  // The refused day becomes named even without a problem of its own, so keepDayIfNamed will keep a
  // body that arrives for it later.
  if (!r->Named.contains(day)) noteDay(*r, day, st);
  const std::size_t size = firstBytes.size();
  r->Responses.push_back({info, "refusal", day, std::move(firstBytes), {}, size, size, false, {}, {},
                          std::move(headers), std::move(why)});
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
  // Up to here body is untouched and still the caller's; once the day is kept, keepDayBody takes
  // its contents.
  if (!named) return;
  // A day named by its own problems (chain or rows) is remembered only if it
  // was witnessed before this cycle.
  if (!r->Named.contains(day)) noteDay(*r, day, st);
  r->ChainBefore.emplace_back(day, chainBefore);
  keptResponse k{info, "day", day, {}, {}, 0, 0, false, {}, {}, {}, {}};
  keepDayBody(*r, k, body);
  r->Responses.push_back(std::move(k));
}

}  // namespace witness
