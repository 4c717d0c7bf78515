// witness-verify: rechecks an evidence folder (or one saved day record) from
// its saved bytes alone, in Chinese and English. Never touches the network.
// Exit 0: the bytes show no problem; 1: the platform's own bytes show one;
// 2: unusable input; 3: only the node's own record claims one.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/evidence/archived_check.h"
#include "witness/core/evidence/archived_index.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/evidence/evidence_check.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/core/evidence/evidence_verdict.h"
#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/dissent_index.h"
#include "witness/core/notes/note.h"
#include "witness/core/notes/note_verdict.h"
#include "witness/core/ledger/records.h"
#include "witness/core/texts/version_text.h"
#include "witness/platform/args.h"
#include "witness/platform/compress.h"
#include "witness/platform/console.h"
#include "witness/platform/console_window.h"
#include "witness/platform/files.h"
#include "witness/platform/saved_files.h"

using namespace witness;

namespace {

// The largest responses.json or witnessed.json read.
constexpr std::size_t kIndexFileLimit = std::size_t{64} << 20;
// The largest file of notes read.
constexpr std::size_t kNoteFileLimit = std::size_t{1} << 20;

void out(std::string_view text) { writeStdout(std::string(text) + "\n"); }

// The lines are joined first, so that a whole report goes out in one write.
void outAll(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  writeStdout(all);
}

// A failed allocation ends the run as an unusable input, not an abort.
void outOfMemory() {
  writeStdout("无法使用 / unusable: 内存不足 / out of memory\n");
  // A new-handler that returned would make operator new try again, so this one must end the
  // process. _Exit also skips destructors and exit handlers, which might allocate once more.
  std::_Exit(2);
}

// A saved file's bytes, at most cap of them: as they stand, or, for a file
// whose name ends in ".gz", what its gzip holds (a large record is saved so).
std::expected<std::string, std::string> readEvidenceFile(const std::string& path, std::size_t cap) {
  auto bytes = readSavedFile(path, cap);
  // The name alone decides whether to unpack. The cap applies to the file as stored and is handed
  // to gunzipBytes again for what it holds.
  if (!bytes || !path.ends_with(".gz")) return bytes;
  auto plain = gunzipBytes(*bytes, cap);
  if (!plain) return std::unexpected(path + ": " + plain.error());
  return plain;
}

// The folder that holds the file at path ("." for a bare name).
std::string folderOf(const std::string& path) {
  std::string folder = folderOfPath(path);
  return folder.empty() ? std::string(".") : folder;
}

// Prints the reason and gives back status 2, so that a caller can report and leave in one return
// statement.
int unusable(const std::string& reason) {
  out(unusableLine(reason));
  return 2;
}

void usage() {
  out("witness-verify:只凭保存的字节离线复核见证节点保存的证据文件夹,不联网 / rechecks a witness "
      "node's "
      "evidence folder offline, from its saved bytes alone");
  out("用法 / usage:");
  out("  witness-verify 证据文件夹 / EVIDENCE-FOLDER");
  out("  witness-verify 证据文件夹里的任何文件 / ANY-FILE-OF-ONE (核对整个文件夹 / checks the whole "
      "folder)");
  out("  witness-verify 日记录.json / RECORD.json [--previous 前一链值 / PREVIOUS-CHAIN]");
  out("  witness-verify 签名记录文件或文件夹 / NOTE-FILE-OR-FOLDER [--key 公钥 / KEY]...");
  out("  witness-verify --help | --version");
  out("退出码 / exit status:");
  out("  0  保存的字节没有显示任何问题 / the saved bytes show no problem;");
  out("     签名记录:每个签名都有效 / notes: every signature verifies");
  out("  1  平台自己的字节显示了问题 / the platform's own bytes show a problem;");
  out("     签名记录:有签名无效,或一个密钥对同一天签了两个链值 / notes: a signature does not");
  out("     verify, or a key signed two chain values for one day");
  out("  2  文件夹或文件无法使用 / the folder or file is unusable");
  out("  3  只有本节点自己的记录称有问题(被改或消失的日子) / only the node's own record claims a "
      "problem "
      "(changed or vanished days);");
  out("     分歧证据文件夹:两个见证者签名说看到了不同的历史 / a split's evidence folder: two "
      "witnesses signed that they were shown different histories");
}

// Checks one day record on its own, against the chain value of the day before it. Without that
// value from the user, run passes kInitialChainValue, which fits only a record that starts the
// chain.
int verifyRecord(const std::string& path, const std::string& previous) {
  if (!isChainText(previous)) return unusable("--previous: not 64 lowercase hex digits");
  auto body = readEvidenceFile(path, kDayBodyLimit);
  if (!body) return unusable(body.error());
  // Tested on the bytes as well as the name, so the user is told to unzip instead of getting a
  // parse error.
  if (looksLikeZip(*body, path)) return unusable("请先解压 / unzip it first: " + path);
  auto c = checkDayText(*body, previous, std::nullopt);
  if (!c) return unusable(path + ": " + c.error());
  outAll(recordVerdictLines(path, *c));
  // Both conditions count: a record whose chain value holds still gives 1 when a row has a
  // problem.
  return c->Holds && c->RowProblems.empty() ? 0 : 1;
}

// The evidence folders directly inside folder, sorted.
std::vector<std::string> evidenceFoldersIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const folderEntry& e : folderEntries(folder)) {
    if (e.Name.starts_with(".")) continue;  // a folder the node is still writing, or hidden
    std::string sub = joinPath(folder, e.Name);
    // savedEntryAt does not follow links, so a link to an evidence folder is left out. Either
    // index file is enough to mark a folder as evidence.
    if (savedEntryAt(sub) == savedEntry::directory &&
        (savedEntryAt(joinPath(sub, kResponsesFileName)) == savedEntry::regularFile ||
         savedEntryAt(joinPath(sub, kDissentFileName)) == savedEntry::regularFile))
      found.push_back(sub);
  }
  // Makes the printed list independent of the order in which folderEntries returns names.
  std::sort(found.begin(), found.end());
  return found;
}

// The archived records of rewritten days, when the folder holds them: each
// one's digest and chain value from the saved listing's anchor before its
// day, and its rows against the current record. They change no exit status:
// what the node's own archive says stays the node's claim.
void checkArchivedRecords(const std::string& folder, const witnessedRecord& w,
                          const std::vector<savedResponse>& responses,
                          const savedFileReader& read) {
  const std::string indexPath = joinPath(folder, kArchivedIndexFileName);
  // Having no archive index is the ordinary case and prints nothing; an index that exists but
  // cannot be read or decoded is reported below.
  if (savedEntryAt(indexPath) == savedEntry::missing) return;
  out("");
  auto text = readSavedFile(indexPath, kIndexFileLimit);
  if (!text) {
    out("存档记录无法使用 / the archived records are unusable: " + terminalSafe(text.error()));
    return;
  }
  auto entries = decodeArchivedIndex(std::move(*text));
  if (!entries) {
    out("存档记录无法使用 / the archived records are unusable: " + terminalSafe(entries.error()));
    return;
  }
  // Collects the anchors of the listing pages in the order of responses. That order matters below,
  // where the element before a day is taken as its predecessor. A page that cannot be read or
  // parsed is skipped and adds no anchors.
  std::vector<anchor> listed;
  for (const savedResponse& r : responses) {
    if (r.Kind != "listing") continue;
    auto page = read(r);
    if (!page) continue;
    auto doc = readJSON(std::move(*page), readMode::firstValue);
    if (!doc) continue;
    auto anchors = bindAnchors(*doc);
    if (anchors) listed.insert(listed.end(), anchors->begin(), anchors->end());
  }
  for (const archivedEntry& e : *entries) {
    archivedCheckInput in;
    in.Entry = e;
    auto archivedBody = readEvidenceFile(joinPath(folder, e.Archived), kDayBodyLimit);
    auto currentBody = readEvidenceFile(joinPath(folder, e.Current), kDayBodyLimit);
    // Without the archived body there is nothing to compare, so the loop goes on to the next
    // entry. A missing current body is tolerated: CurrentBody is then left unset and the check
    // still runs.
    if (!archivedBody) {
      out("存档记录无法读取 / an archived record cannot be read: " +
          terminalSafe(archivedBody.error()));
      continue;
    }
    in.ArchivedBody = std::move(*archivedBody);
    if (currentBody) in.CurrentBody = std::move(*currentBody);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].Day != e.Day) continue;
      // The first listed day follows the initial chain value, and a later one follows its
      // neighbour. For listed days A, B and C, an entry for C gets B's ChainHash and B as the day
      // before, while one for A gets the initial value and no day before. A day that is not listed
      // leaves both fields unset.
      in.ListedPrevious = i == 0 ? std::string(kInitialChainValue) : listed[i - 1].ChainHash;
      if (i > 0) in.ListedDayBefore = listed[i - 1].Day;
      break;
    }
    for (const auto& [day, chain] : w.Witnessed)
      if (day == e.Day) in.Witnessed = chain;
    outAll(checkArchived(std::move(in)).Lines);
  }
}

// The regular files directly inside folder that hold a note, sorted.
std::vector<namedBytes> noteFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (folderEntry& e : folderEntries(folder)) names.push_back(std::move(e.Name));
  // Sorted before reading, so the files reach the verdict in name order.
  std::sort(names.begin(), names.end());
  std::vector<namedBytes> files;
  for (const std::string& name : names) {
    const std::string path = joinPath(folder, name);
    if (savedEntryAt(path) != savedEntry::regularFile) continue;
    auto bytes = readSavedFile(path, kNoteFileLimit);
    // A file that cannot be read, or is larger than kNoteFileLimit, is passed over silently, just
    // like one without a note.
    if (bytes && !findNotes(*bytes, kCheckpointHeader).empty()) files.emplace_back(path, bytes);
  }
  return files;
}

// Parses all the keys before any note is checked, so one bad key ends the run as unusable instead
// of giving a verdict from part of them. The list may be empty, as it is when verifyFolder calls
// this.
int verifyNotes(const std::vector<namedBytes>& files, const std::vector<std::string>& keyTexts) {
  std::vector<noteKey> keys;
  for (const std::string& t : keyTexts) {
    auto k = parseVerifierKey(t);
    if (!k) return unusable("--key " + terminalSafe(t) + ": " + k.error());
    keys.push_back(std::move(*k));
  }
  noteVerdict v = verifyNoteFiles(files, keys);
  outAll(v.Lines);
  return v.Status;
}

int verifyDissent(const std::string& folder) {
  auto text = readSavedFile(joinPath(folder, kDissentFileName), kIndexFileLimit);
  if (!text) return unusable(text.error());
  auto index = decodeDissentIndex(std::move(*text));
  if (!index) return unusable(index.error());
  dissentFiles f;
  f.Index = std::move(*index);
  // An empty name means the index lists no such note, so nothing is read and f.ThisNote keeps its
  // initial value.
  if (!f.Index.ThisNote.empty())
    f.ThisNote = readSavedFile(joinPath(folder, f.Index.ThisNote), kNoteFileLimit);
  // A failed read does not end the run here; its result goes on to checkDissentFolder with the
  // others.
  for (const std::string& name : f.Index.OtherNotes)
    f.Others.emplace_back(name, readSavedFile(joinPath(folder, name), kNoteFileLimit));
  for (const dissentRecordFile& r : f.Index.Records)
    f.Records.push_back(readSavedFile(joinPath(folder, r.File), kDayBodyLimit));
  noteVerdict v = checkDissentFolder(folder, std::move(f));
  outAll(v.Lines);
  return v.Status;
}

// Decides what kind of folder this is, then checks it. A dissent index comes first, then
// responses.json; without either, the folder may hold loose notes or other evidence folders. Only
// the full evidence path reads witnessed.json and the archived records.
int verifyFolder(const std::string& folder) {
  const std::string index = joinPath(folder, kResponsesFileName);
  if (savedEntryAt(joinPath(folder, kDissentFileName)) == savedEntry::regularFile)
    return verifyDissent(folder);
  // Only a missing index leads to the other kinds of folder. An index that is a link, a directory
  // or too large goes on to readSavedFile, and its error is reported as unusable.
  if (savedEntryAt(index) == savedEntry::missing) {
    if (std::vector<namedBytes> notes = noteFilesIn(folder); !notes.empty())
      return verifyNotes(notes, {});
    std::vector<std::string> inside = evidenceFoldersIn(folder);
    if (inside.empty())
      return unusable(
          folder +
          ": 不是证据文件夹,没有 responses.json / not an evidence folder: no responses.json");
    out("这个文件夹里装着 " + std::to_string(inside.size()) +
        " 个证据文件夹,请逐个核对 / this folder holds " + std::to_string(inside.size()) +
        " evidence folder(s); check each one:");
    for (const std::string& f : inside) out("  witness-verify " + terminalSafePath(f));
    // Nothing was verified, only listed, so the status must not be 0.
    return 2;
  }
  auto responsesText = readSavedFile(index, kIndexFileLimit);
  if (!responsesText) return unusable(responsesText.error());
  auto responses = decodeResponses(std::move(*responsesText));
  if (!responses) return unusable(responses.error());
  auto witnessedText = readSavedFile(joinPath(folder, kWitnessedFileName), kIndexFileLimit);
  if (!witnessedText) return unusable(witnessedText.error());
  auto witnessed = decodeWitnessed(std::move(*witnessedText));
  if (!witnessed) return unusable(witnessed.error());
  // Each file read when its turn comes, within the limit the node keeps for its kind.
  auto read = [&](const savedResponse& r) {
    return readEvidenceFile(joinPath(folder, r.File),
                            r.Kind == "listing" ? kListingBodyLimit : kDayBodyLimit);
  };
  // The lambda is passed on instead of loaded bodies, so the day records need not all be in memory
  // at once. It refers to folder, which outlives both calls that use it.
  auto result = recheckEvidence(*witnessed, *responses, read);
  if (!result) return unusable(result.error());
  outAll(folderVerdictLines(folder, *witnessed, *result));
  checkArchivedRecords(folder, *witnessed, *responses, read);
  return exitStatusOf(*result);
}

// Reads the target and its options, picks the check that fits what is at the path, and returns the
// exit status for main.
int run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    usage();
    return 2;
  }
  const std::string& target = args[1];
  if (target == "--help" || target == "-h" || target == "/?") {
    usage();
    return 0;
  }
  if (target == "--version") {
    auto exe = executablePath();
    // When the program's own path is unknown, an error with no text takes the place of its bytes,
    // and a version is still printed.
    writeStdout(versionText("witness-verify", exe,
                            exe ? readWholeFile(*exe)
                                : std::expected<std::string, std::string>(std::unexpected(""))));
    return 0;
  }
  std::string previous(kInitialChainValue);
  bool haveOption = false;
  std::vector<std::string> keys;
  // Options come in pairs after the target: in "--key A --key B" the names sit at 2 and 4. A name
  // without a value, an unknown name or a second --previous shows the usage; --key may repeat.
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || (args[i] != "--previous" && args[i] != "--key") ||
        (args[i] == "--previous" && haveOption)) {
      usage();
      return 2;
    }
    if (args[i] == "--key") {
      keys.push_back(args[i + 1]);
    } else {
      previous = args[i + 1];
      haveOption = true;
    }
  }
  if (haveOption && !keys.empty()) return unusable("--previous and --key do not go together");
  switch (savedEntryAt(target)) {
    case savedEntry::missing:
      return unusable(target + ": 找不到 / not found");
    case savedEntry::other:
      return unusable(target + ": a link or special file, not a folder or regular file");
    case savedEntry::directory:
      if (haveOption) return unusable("--previous goes with one day record, not with a folder");
      // A key makes the folder count as a folder of notes, even when it also holds an evidence
      // index.
      if (!keys.empty()) {
        std::vector<namedBytes> notes = noteFilesIn(target);
        if (notes.empty()) return unusable(target + ": 没有签名记录 / holds no note");
        return verifyNotes(notes, keys);
      }
      return verifyFolder(target);
    case savedEntry::regularFile: {
      // An empty body is passed, so only the name can tell here; verifyRecord repeats the test
      // with the content.
      if (looksLikeZip({}, target)) return unusable("请先解压 / unzip it first: " + target);
      // Comes before the note and folder tests, so that a record inside an evidence folder can be
      // checked alone when its previous chain value is given.
      if (haveOption) return verifyRecord(target, previous);
      // A note stands on its own.
      auto head = readSavedFile(target, kNoteFileLimit);
      const bool notes = head && !findNotes(*head, kCheckpointHeader).empty();
      // With --key the file is treated as notes even if none was found or it could not be read;
      // head then carries that error to verifyNoteFiles.
      if (notes || !keys.empty()) return verifyNotes({{target, head}}, keys);
      // A file of an evidence folder (finding.txt, a day record, ...): what
      // it shows rests on the whole folder, which is checked instead.
      const std::string folder = folderOf(target);
      // The same two index names that verifyFolder looks for, so the call below finds one of them.
      if (savedEntryAt(joinPath(folder, kResponsesFileName)) == savedEntry::regularFile ||
          savedEntryAt(joinPath(folder, kDissentFileName)) == savedEntry::regularFile) {
        out("witness-verify 核对的是整个证据文件夹,以下核对这个文件所在的文件夹 / witness-verify "
            "checks a whole evidence folder; checking the folder that holds this file:");
        out("  " + terminalSafePath(folder));
        out("");
        return verifyFolder(folder);
      }
      // Reached only when no evidence index lies beside the file, so a lone description is refused
      // instead of being parsed as a day record.
      if (fileNameOf(target) == kFindingFileName)
        return unusable(target +
                        ": finding.txt 只是说明,请把整个证据文件夹交给 witness-verify / finding.txt "
                        "only describes the evidence: give witness-verify the whole evidence folder");
      // No --previous was given on this path, so previous still holds the initial chain value.
      return verifyRecord(target, previous);
    }
  }
  // Each case above returns, so this covers only a value outside the enum.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setupConsole();
  // Installed before run, so that a failed allocation while reading or checking evidence ends with
  // status 2. That exit leaves the process at once and skips holdOwnConsole.
  std::set_new_handler(outOfMemory);
  int status = run(commandLineArgs(argc, argv));
  holdOwnConsole();
  return status;
}
