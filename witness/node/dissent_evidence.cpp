#include "witness/node/dissent_evidence.h"

#include <filesystem>
#include <system_error>

#include "witness/core/checkpoint.h"
#include "witness/core/evidence_plan.h"
#include "witness/core/format.h"
#include "witness/core/heartbeat.h"
#include "witness/core/time_text.h"
#include "witness/platform/clock.h"
#include "witness/platform/files.h"
#include "witness/platform/utf8_path.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// The node's own folders under root and the bytes of their files.
std::pair<std::size_t, std::uint64_t> rootUse(const fs::path& root) {
  std::size_t folders = 0;
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!isEvidenceFolderName(utf8Of(it->path().filename())) || !it->is_directory(e2)) continue;
    ++folders;
    for (fs::recursive_directory_iterator f(it->path(), e2), fend; !e2 && f != fend;
         f.increment(e2)) {
      std::error_code e3;
      if (f->is_regular_file(e3)) {
        std::uintmax_t n = f->file_size(e3);
        if (!e3) bytes += n;
      }
    }
  }
  return {folders, bytes};
}

std::string findingText(const dissentEvidence& e, const dissentIndex& index) {
  const localTime t = localAt(e.Time);
  const std::string day = terminalSafe(noteDay(e.Day));
  std::string s;
  s += "Varnel 社区见证节点 · 分歧证据 / community witness node · evidence of a split view\n";
  s += "节点版本 / node version: " + std::string(kVersion) + "\n";
  s += "平台 / platform: " + terminalSafe(index.Origin) + "\n";
  s += "时间 / time: " + dateTimeText(t) + " 本地 local (" + utcOffsetText(t.utcOffsetSeconds) +
       ") · " + utcClockText(e.Time) + " UTC\n\n";
  s += "分歧 / the split (日期 → 链值 / day → chain value):\n";
  s += "  本节点 / this node (" + terminalSafe(e.OurKey.empty() ? "?" : e.OurKey) + "): " + day +
       " → " + e.Ours + "\n";
  for (const peerNote& n : e.Others)
    s += "  对方 / other (" + terminalSafe(n.Sig.Key.Name) +
         (n.Trusted ? ", 已信任 / trusted" : "") + "): " + terminalSafe(n.Checkpoint.Day) + " → " +
         n.Checkpoint.Chain + "\n";
  s += "\n这些字节能证明的 / what these bytes show:\n";
  if (!e.OurNote.empty()) {
    s += "  - " + std::string(kThisNodeNoteFileName) +
         ":本节点签名说,平台给它看的这一天的链值是上面本节点的值。\n"
         "    this node signed that the platform showed it the value above for the day.\n";
  } else {
    s += "  - 本节点未能签名 / this node could not sign: " + terminalSafe(e.OurNoteError) + "\n";
  }
  for (const std::string& file : index.OtherNotes)
    s += "  - " + file +
         ":对方的签名有效,它签名说平台给它看的是上面对方的值。\n"
         "    the other witness's signature holds: it signed that it was shown its value above.\n";
  for (const archivedRecordCopy& r : e.Records) {
    const std::string what = terminalSafe(noteDay(r.Entry.Day));
    if (r.Recomputes) {
      s += "  - " + r.Entry.File + ":本节点存档的 " + what +
           " 的记录,从它之前的链值重新计算,正是本节点见证的链值 " + r.Entry.Chain +
           "。\n    this node's archived record of " + what +
           " recomputes, from the chain value before it, to the value it witnessed.\n";
    } else {
      s += "  - " + r.Entry.File + ":本节点存档的 " + what +
           " 的记录重新计算后不是本节点见证的链值(存档可能已损坏)。\n    this node's archived "
           "record of " + what + " does not recompute to the value it witnessed (the archive may "
           "be damaged).\n";
    }
  }
  if (e.Records.empty())
    s += "  - 本节点的见证存档里没有这一天的记录 / this node's witness archive holds no record of "
         "the day.\n";
  s += "\n这些字节不能证明的 / what these bytes cannot show:\n"
       "  - 平台给谁看了哪一段历史。两个见证节点签名说的历史不同,说明至少有一方看到的历史与另一方\n"
       "    不同,但只凭这些字节无法判断哪一方被欺骗了。\n"
       "    which history the platform served whom. The two witnesses signed different\n"
       "    histories, so at least one was shown a history the other was not, but these bytes\n"
       "    alone cannot tell which side was deceived.\n\n";
  s += "下一步 / what to do:\n"
       "  双方各自运行 witness --export-archive " + day +
       ",把导出的记录逐字节比对,并把双方的签名记录一起公开。\n"
       "  Both witnesses run witness --export-archive " + day +
       ", compare the exported records byte for byte, and publish both notes together.\n\n";
  s += "复核 / to recheck: witness-verify 本文件夹 / THIS-FOLDER\n";
  return s;
}

// A name under root that does not exist yet: base, base-2, base-3, ...
fs::path freeName(const fs::path& root, const std::string& base) {
  for (int n = 1; n <= 1000; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(root / fsPath(name), ec) && !ec) return root / fsPath(name);
  }
  return {};
}

}  // namespace

evidenceOutcome saveDissentEvidence(const dissentEvidence& e, const std::string& root) {
  auto fail = [](std::string why) { return evidenceOutcome{{}, false, std::move(why)}; };
  const fs::path rootPath = fsPath(root);
  std::error_code ec;
  fs::create_directories(rootPath, ec);
  if (ec) return fail("无法创建证据文件夹(" + ec.message() + ")");

  dissentIndex index;
  index.Version = std::string(kVersion);
  index.Time = e.Time;
  index.Origin = noteOrigin(e.BaseURL);
  index.Day = e.Day;
  index.Ours = e.Ours;
  index.Seen = e.SeenAround;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  if (!e.OurNote.empty()) {
    index.ThisNote = std::string(kThisNodeNoteFileName);
    files.emplace_back(index.ThisNote, e.OurNote);
  }
  for (std::size_t i = 0; i < e.Others.size(); ++i) {
    index.OtherNotes.push_back("other-" + std::to_string(i + 1) + ".note");
    files.emplace_back(index.OtherNotes.back(), formatNote(e.Others[i].Note));
  }
  dissentEvidence withNames = e;
  for (std::size_t i = 0; i < withNames.Records.size(); ++i) {
    archivedRecordCopy& r = withNames.Records[i];
    r.Entry.File = "record-" + std::to_string(i + 1) + ".json";
    index.Records.push_back(r.Entry);
    files.emplace_back(r.Entry.File, r.Body);
  }
  files.emplace_back(std::string(kDissentFileName), encodeDissentIndex(index));
  files.emplace_back(std::string(kFindingFileName), findingText(withNames, index));

  const auto [folders, used] = rootUse(rootPath);
  if (folders >= kMaxEvidenceFolders) return fail("已有 100 个证据文件夹,达到上限");
  std::uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.second.size();
  if (used + bytes > kMaxEvidenceBytes) return fail("证据文件夹合计已达 1 GiB 上限");

  const std::string name = compactStamp(localAt(e.Time));
  const fs::path partial = freeName(rootPath, "." + name + ".partial");
  if (partial.empty() || !fs::create_directory(partial, ec) || ec)
    return fail("写入失败(无法创建文件夹" + (ec ? ": " + ec.message() : std::string()) + ")");
  std::string err;
  for (const auto& [file, content] : files)
    if (err.empty()) err = replaceFile(utf8Of(partial / fsPath(file)), content);
  fs::path final;
  if (err.empty()) {
    final = freeName(rootPath, name);
    if (final.empty()) {
      err = "没有可用的文件夹名";
    } else {
      fs::rename(partial, final, ec);
      if (ec) err = ec.message();
    }
  }
  if (!err.empty()) {
    fs::remove_all(partial, ec);
    return fail("写入失败(" + err + ")");
  }
  return {utf8Of(final), false, {}};
}

}  // namespace witness
