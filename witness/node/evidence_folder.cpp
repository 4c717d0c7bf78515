/*
 * Measures the evidence root against its limits and writes new folders into it.
 * writeEvidenceFolder does not check the limits itself: callers first make the root, then compare
 * evidenceRootUseOf and evidenceRoomLeft with what they want to add.
 */
#include "witness/node/evidence_folder.h"

#include "witness/core/evidence/evidence_plan.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// A path under root at which nothing exists yet: base, base-2, base-3, ...;
// empty when the first thousand are all taken.
std::string freeName(const std::string& root, const std::string& base) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string path = joinPath(root, n == 1 ? base : base + "-" + std::to_string(n));
    if (!anythingAt(path)) return path;
  }
  return {};
}

}  // namespace

std::string makeEvidenceRoot(const std::string& root) {
  std::string why = makeFolders(root);
  return why.empty() ? why : "无法创建证据文件夹(" + why + ")";
}

evidenceRootUse evidenceRootUseOf(const std::string& root) {
  evidenceRootUse u;
  for (const folderEntry& e : folderEntries(root)) {
    if (!isEvidenceFolderName(e.Name) || !e.IsFolder) continue;
    ++u.Folders;
    u.Bytes += bytesUnder(joinPath(root, e.Name));
  }
  return u;
}

std::uint64_t evidenceRoomLeft(const evidenceRootUse& u) {
  // The comparison guards the unsigned subtraction: at or above the limit the room is 0 instead of
  // wrapping to a huge number.
  return u.Bytes < kMaxEvidenceBytes ? kMaxEvidenceBytes - u.Bytes : 0;
}

std::expected<std::string, std::string> writeEvidenceFolder(const std::string& root,
                                                            const std::string& name,
                                                            const std::vector<evidenceFile>& files) {
  const std::string partial = freeName(root, "." + name + ".partial");
  // Running out of free names is turned into a plain false, so it shares the failure path below,
  // without a detail in the message.
  auto made = partial.empty() ? std::expected<bool, std::string>(false) : makeNewFolder(partial);
  if (!made || !*made)
    return std::unexpected("写入失败(无法创建文件夹" + (made ? std::string() : ": " + made.error()) +
                           ")");
  std::string err;
  for (const evidenceFile& f : files) {
    if (!err.empty()) break;
    const std::string path = joinPath(partial, f.Name);
    err = f.MoveFrom.empty() ? replaceFile(path, f.Bytes) : moveFile(f.MoveFrom, path);
  }
  std::string final;
  if (err.empty()) {
    // The final name is picked only after the files are written, and separately from the temporary
    // one, so the two may carry different number suffixes.
    final = freeName(root, name);
    err = final.empty() ? std::string("没有可用的文件夹名") : renamePath(partial, final);
  }
  if (!err.empty()) {
    removeTree(partial);
    return std::unexpected("写入失败(" + err + ")");
  }
  return final;
}

}  // namespace witness
