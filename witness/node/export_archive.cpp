/*
 * Copies one archived day out to a file and reports the result on the console. The arguments are
 * checked first, then the state file supplies a chain value that chooses among the day's records.
 * The chosen record is read before the destination is looked at, so a damaged one leaves an
 * existing file alone.
 */
#include "witness/node/export_archive.h"

#include "witness/core/evidence/evidence_format.h"
#include "witness/core/texts/format.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/archive.h"
#include "witness/platform/console.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

void line(const std::string& text) { writeStdout(text + "\n"); }

}  // namespace

int exportArchive(const std::vector<std::string>& args, const std::string& archiveDir,
                  const std::string& statePath) {
  if (args.empty() || args.size() > 2) {
    line("用法 / usage: witness --export-archive 日期 / DAY [文件夹 / DIR]");
    return 2;
  }
  const std::string& day = args[0];
  const std::string dir = args.size() == 2 ? args[1] : std::string(".");
  const std::string file = day + ".json";
  // The day comes from the command line and becomes part of a path, so it is checked before any
  // lookup.
  if (!plainFileName(file)) {
    line("日期不能用作文件名 / the day cannot be a file name: " + terminalSafe(day));
    return 2;
  }
  std::string remembered;
  // An unreadable state file is no error: remembered stays empty and the choice falls back.
  if (auto text = readWholeFile(statePath)) {
    state st;
    decodeStateInto(std::move(*text), st);
    if (auto chain = st.Seen.find(day)) remembered = std::string(*chain);
  }
  auto found = findArchived(archiveDir, [&](const archivedMeta& m) { return m.Day == day; });
  if (found.empty()) {
    line("见证存档里没有这一天 / the witness archive does not hold this day: " + terminalSafe(day));
    return 1;
  }
  // The record witnessed with the remembered chain value, else the latest.
  const archivedRecord* pick = &found.back();
  // The loop has no break, so of several matches the last wins; pick points into found, which must
  // stay unchanged.
  for (const archivedRecord& r : found)
    if (r.Meta.Chain == remembered) pick = &r;
  auto bytes = readArchived(*pick);
  if (!bytes) {
    line("存档里这一天的记录已损坏,无法读取 / the archived record cannot be read: " +
         terminalSafe(bytes.error()));
    return 2;
  }
  const std::string path = joinPath(dir, file);
  if (!folderExists(dir)) {
    line("文件夹不存在,请先创建它 / the folder does not exist: " + terminalSafePath(dir));
    return 2;
  }
  if (std::string err = replaceFile(path, *bytes); !err.empty()) {
    line("无法写入这个文件(没有写入权限或磁盘已满) / could not write: " + terminalSafePath(path) +
         "(" + terminalSafePath(err) + ")");
    return 2;
  }
  line("已导出 / exported: " + terminalSafePath(path));
  // This is the picked record's own value, which after a fallback can differ from the remembered
  // one.
  line("链值 / chain value: " + pick->Meta.Chain);
  line("载荷摘要 / payload digest: " + pick->Meta.PayloadHash);
  return 0;
}

}  // namespace witness
