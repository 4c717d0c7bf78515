#include "witness/node/checkpoint_commands.h"

#include "witness/core/notes/checkpoint.h"
#include "witness/core/texts/format.h"
#include "witness/core/notes/note_compare.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/checkpoint_note.h"
#include "witness/node/node_key_file.h"
#include "witness/node/peer_files.h"
#include "witness/platform/clock.h"
#include "witness/platform/console.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

void line(const std::string& text) { writeStdout(text + "\n"); }

// The remembered days of the state file, read as the node reads it; none
// when there is no such file.
seenDays rememberedDays(const std::string& statePath) {
  state st;
  if (auto text = readWholeFile(statePath)) decodeStateInto(std::move(*text), st);
  return std::move(st.Seen);
}

// This node's key, made when there is none, with a line for a key file
// moved aside and, with tellMade, one for a key made. Nothing (after a line
// saying why) when there is no key.
std::optional<loadedKey> keyForCommand(const checkpointPaths& paths, bool tellMade) {
  keyFileOutcome o = openNodeKey(paths.Key, true);
  if (!o.SetAside.empty())
    line("密钥文件无法读取,已另存为 " + terminalSafePath(o.SetAside) +
         " / the key file could not be read and was kept as " + terminalSafePath(o.SetAside));
  if (!o.Key) {
    line(terminalSafe(o.Error));
    return std::nullopt;
  }
  if (o.Made && tellMade)
    line("已生成本节点的密钥 / made this node's key: " + terminalSafePath(paths.Key));
  return o.Key;
}

int checkpointCommand(const settings& config) {
  const checkpointPaths paths = checkpointPathsOf(config);
  const seenDays seen = rememberedDays(config.statePath);
  if (seen.empty()) {
    line("还没有见证过任何一天,没有检查点可签 / no day witnessed yet: there is no checkpoint "
         "to sign");
    return 2;
  }
  auto key = keyForCommand(paths, true);
  if (!key) return 2;
  const std::size_t last = seen.size() - 1;
  auto text = keepCheckpointFile(paths.Checkpoint, *key, config.baseURL, seen.dayAt(last),
                                 seen.chainAt(last), unixNow());
  if (!text) {
    line(terminalSafe(text.error()));
    return 2;
  }
  writeStdout(*text);
  line("已写入 / written: " + terminalSafePath(paths.Checkpoint));
  return 0;
}

// Prints the key text alone (but for a key file moved aside), so that it can
// go straight into someone's trusted.txt.
int keyCommand(const settings& config) {
  auto key = keyForCommand(checkpointPathsOf(config), false);
  if (!key) return 2;
  line(verifierKeyText(key->Public));
  return 0;
}

// The line of one note: where it was found, its day, its signer and the outcome.
std::string compareLine(const peerNote& n) {
  std::string where = terminalSafePath(n.Source) + ":" + std::to_string(n.Line);
  if (n.Outcome == noteOutcome::unreadable) return where + ": " + terminalSafe(outcomeText(n));
  std::string signer = terminalSafe(n.Sig.SignerName.empty() ? "?" : n.Sig.SignerName);
  if (n.Trusted) signer += "(已信任 / trusted)";
  return where + " · " + terminalSafe(n.Checkpoint.Day) + " · " + signer + ": " +
         terminalSafe(outcomeText(n));
}

int compareCommand(const std::vector<std::string>& targets, const settings& config) {
  if (targets.empty()) {
    line("用法 / usage: witness --compare 文件或文件夹 / FILE_OR_FOLDER...");
    return 2;
  }
  const checkpointPaths paths = checkpointPathsOf(config);
  const std::vector<noteKey> trusted = readTrustedKeys(paths.Trusted).Keys;
  const seenDays seen = rememberedDays(config.statePath);
  const std::string origin = noteOrigin(config.baseURL);
  line("本机 / this node: " + terminalSafe(origin) + " · 已见证 " + std::to_string(seen.size()) +
       " 天 / " + std::to_string(seen.size()) + " days witnessed");
  std::vector<peerNote> all;
  for (const std::string& target : targets) {
    const bool folder = folderExists(target);
    std::vector<std::string> files = folder ? filesIn(target, "") : std::vector{target};
    if (!folder && !fileExists(target)) {
      line(terminalSafePath(target) + ": 找不到 / not found");
      continue;
    }
    for (const std::string& file : files) {
      auto bytes = readNoteFile(file);
      if (!bytes) {
        line(terminalSafePath(file) + ": " + bytes.error());
        continue;
      }
      std::vector<peerNote> notes = readPeerNotes(*bytes, file, trusted);
      // A folder may hold other files; a file named on its own should hold notes.
      if (notes.empty() && !folder) line(terminalSafePath(file) + ": 没有签名记录 / holds no note");
      for (peerNote& n : notes) all.push_back(std::move(n));
    }
  }
  comparePeerNotes(all, origin, seen);
  bool usable = false;
  for (const peerNote& n : all) {
    line(compareLine(n));
    usable = usable || n.Sig.Status == noteSigStatus::verified;
  }
  const noteCounts n = countOutcomes(all);
  const std::string same = std::to_string(n.Same), differ = std::to_string(n.Differ),
                    other = std::to_string(n.Other);
  const std::vector<selfContradiction> contradictions = selfContradictions(all);
  for (const selfContradiction& c : contradictions)
    line(terminalSafe(c.KeyName) + " 对 " + terminalSafe(c.Day) + " 签了 " +
         std::to_string(c.Chains.size()) + " 个不同的链值,自相矛盾 / signed " +
         std::to_string(c.Chains.size()) + " different chain values for " + terminalSafe(c.Day) +
         ": it contradicts itself");
  line("一致 " + same + " · 不一致 " + differ + " · 无法比对 " + other + " / same " + same +
       " · differ " + differ + " · cannot compare " + other);
  if (n.Differ > 0 || !contradictions.empty()) return 1;
  return usable ? 0 : 2;
}

}  // namespace

bool isCheckpointCommand(std::string_view arg) {
  return arg == "--checkpoint" || arg == "--key" || arg == "--compare";
}

std::optional<int> runCheckpointCommand(const std::vector<std::string>& args,
                                        const settings& config) {
  if (args.size() < 2) return std::nullopt;
  const std::string& a = args[1];
  if (a == "--compare") return compareCommand({args.begin() + 2, args.end()}, config);
  if (a != "--checkpoint" && a != "--key") return std::nullopt;
  if (args.size() > 2) {
    line("用法 / usage: witness " + a);
    return 2;
  }
  return a == "--key" ? keyCommand(config) : checkpointCommand(config);
}

}  // namespace witness
