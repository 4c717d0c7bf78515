#include "witness/node/evidence.h"

#include <optional>

#include "witness/core/evidence/archived_index.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/evidence/evidence_budget.h"
#include "witness/core/evidence/evidence_plan.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/node/evidence_folder.h"
#include "witness/platform/clock.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// The list of findings saved today, or none when it is missing, unreadable or
// larger than it can be.
std::vector<savedFinding> readSavedFindings(const std::string& file) {
  auto text = readWholeFile(file, std::uint64_t{1} << 20);
  if (!text) return {};
  return decodeSavedFindings(std::move(*text));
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
    name = numberedFile(prefix, n, large ? "json.gz" : "json");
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

// The rewritten days' files, and archived.json's entries for them.
struct comparedSet {
  std::vector<comparedFiles> Files;
  std::vector<bool> Shared;  // by response: the current record of a compared day
};

std::vector<archivedEntry> archivedIndexOf(const evidenceRecorder& r, const comparedSet& c,
                                           const std::string& baseURL) {
  std::vector<archivedEntry> entries;
  for (std::size_t k = 0; k < c.Files.size(); ++k) {
    const comparedDay& d = r.Rewrites.Compared[k];
    entries.push_back({d.Day, c.Files[k].Archived, c.Files[k].Current,
                       shownEvidenceURL(d.CurrentURL, baseURL), d.Archived.Chain,
                       d.Archived.Previous, d.Archived.PayloadHash});
  }
  return entries;
}

// The bytes the rewritten days' files take: the records, and archived.json
// and changes.txt counted with the longest name a shared file may get.
std::uint64_t comparedBytes(const evidenceRecorder& r, const comparedSet& c,
                            const std::string& baseURL) {
  if (c.Files.empty()) return 0;
  std::uint64_t bytes = 0;
  for (const comparedFiles& f : c.Files) bytes += f.ArchivedBytes.size() + f.CurrentBytes.size();
  const std::vector<archivedEntry> index = archivedIndexOf(r, c, baseURL);
  return bytes + encodeArchivedIndex(index).size() + changesText(r.Rewrites, index).size();
}

// witnessed.json: what the node held when it decided.
std::string witnessedText(const evidenceRecorder& r, std::int64_t verdictTime) {
  witnessedRecord w;
  w.Version = std::string(kVersion);
  w.VerdictTime = verdictTime;
  w.Problems = problemTexts(r.Problems);
  w.Findings = r.Problems;
  w.Witnessed = r.Witnessed;
  w.ChainBefore = r.ChainBefore;
  return encodeWitnessed(w);
}

// A current record shared with a day record is named after that record's file.
void nameSharedFiles(comparedSet& c, const folderPlan& plan) {
  for (comparedFiles& f : c.Files) {
    if (!f.SharedWith) continue;
    for (std::size_t e = 0; e < plan.From.size(); ++e)
      if (plan.From[e] == *f.SharedWith) f.Current = plan.Entries[e].File;
  }
}

}  // namespace

evidenceOutcome saveEvidence(const evidenceRecorder& r, const std::string& baseURL,
                             std::int64_t verdictTime, const std::string& root) {
  auto fail = [](std::string why) { return evidenceOutcome{{}, false, std::move(why), false}; };
  if (std::string why = makeEvidenceRoot(root); !why.empty()) return fail(why);

  // The same findings saved earlier today: that folder holds them.
  const evidenceContext context{baseURL, localAt(verdictTime), verdictTime};
  const std::string name = compactStamp(context.Local);
  const std::string today = name.substr(0, 8);
  const std::vector<findingKey> keys = findingKeys(r.Problems);
  const std::string index = joinPath(root, kSavedFindingsFileName);
  std::vector<savedFinding> saved = readSavedFindings(index);
  if (const savedFinding* f = savedOnDate(saved, today, keys);
      f && isEvidenceFolderName(f->Folder) && folderExists(joinPath(root, f->Folder)))
    return {joinPath(root, f->Folder), true, {}, false};

  const evidenceRootUse use = evidenceRootUseOf(root);
  if (use.Folders >= kMaxEvidenceFolders) return fail(std::string(kEvidenceFoldersFull));

  // A rewritten day held against the witness archive adds both records and
  // the comparison, each large record compressed, and a current record that
  // is a day record the folder holds anyway named, not saved twice.
  comparedSet compared;
  compared.Shared.assign(r.Responses.size(), false);
  for (const comparedDay& d : r.Rewrites.Compared) {
    compared.Files.push_back(comparedFilesOf(d, compared.Files.size() + 1, r));
    if (compared.Files.back().SharedWith) compared.Shared[*compared.Files.back().SharedWith] = true;
  }
  const std::string witnessed = witnessedText(r, verdictTime);
  const std::uint64_t fixed = witnessed.size() + comparedBytes(r, compared, baseURL);
  const std::optional<folderPlan> plan = planEvidenceFolder(
      context, r.Problems, r.Responses, {evidenceRoomLeft(use), fixed, compared.Shared});
  if (!plan) return fail(std::string(kEvidenceBytesFull));
  nameSharedFiles(compared, *plan);

  std::vector<evidenceFile> files;
  for (std::size_t e = 0; e < plan->Entries.size(); ++e) {
    const keptResponse& k = r.Responses[plan->From[e]];
    files.push_back({plan->Entries[e].File, k.Body, k.SpoolFile});
  }
  const std::string responses = encodeResponses(plan->Entries);
  files.push_back({std::string(kResponsesFileName), responses, {}});
  files.push_back({std::string(kWitnessedFileName), witnessed, {}});
  files.push_back({std::string(kFindingFileName), plan->Finding, {}});
  const std::vector<archivedEntry> archivedIndex = archivedIndexOf(r, compared, baseURL);
  const std::string archivedText = encodeArchivedIndex(archivedIndex);
  const std::string changes = changesText(r.Rewrites, archivedIndex);
  if (!archivedIndex.empty()) {
    for (const comparedFiles& f : compared.Files) {
      files.push_back({f.Archived, f.ArchivedBytes, {}});
      if (!f.SharedWith) files.push_back({f.Current, f.CurrentBytes, {}});
    }
    files.push_back({std::string(kArchivedIndexFileName), archivedText, {}});
    files.push_back({std::string(kChangesFileName), changes, {}});
  }
  auto folder = writeEvidenceFolder(root, name, files);
  if (!folder) return fail(folder.error());

  // Remember what this folder holds, beside the others saved today.
  std::erase_if(saved, [&](const savedFinding& f) { return !f.Folder.starts_with(today); });
  saved.push_back({fileNameOf(*folder), keys});
  (void)replaceFile(index, encodeSavedFindings(saved));
  return {*folder, false, {}, !plan->Omitted.empty()};
}

}  // namespace witness
