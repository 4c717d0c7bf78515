/*
 * Signs a note over one day's chain value and keeps the latest such note in a file.
 * keepCheckpointFile reads the file first and goes on to signCheckpoint only when its content does
 * not match, so an unchanged checkpoint keeps its bytes and its signing time. Both put baseURL and
 * day through noteOrigin and noteDay, so stored and wanted values are compared in the form that
 * was signed.
 */
#include "witness/node/checkpoint_note.h"

#include "witness/core/notes/checkpoint.h"
#include "witness/platform/files.h"

namespace witness {

checkpointPaths checkpointPathsOf(const settings& config) {
  checkpointPaths p;
  p.Key = siblingPath(config.statePath, kKeyFileName);
  p.Checkpoint = siblingPath(config.statePath, kCheckpointFileName);
  p.Peers = siblingPath(config.statePath, kPeersDirName);
  p.Trusted = siblingPath(config.statePath,
                          std::string(kPeersDirName) + "/" + std::string(kTrustedFileName));
  p.Crosscheck = siblingPath(config.statePath, kCrosscheckFileName);
  return p;
}

std::expected<signedNote, std::string> signCheckpoint(const loadedKey& key,
                                                      std::string_view baseURL,
                                                      std::string_view day,
                                                      std::string_view chain, std::int64_t time) {
  checkpoint c{noteOrigin(baseURL), noteDay(day), std::string(chain), time};
  // An empty origin is refused with the same message as one that is too long; a size exactly at
  // its limit passes.
  if (c.Origin.empty() || c.Origin.size() > kCheckpointOriginLimit ||
      c.Day.size() > kCheckpointDayLimit)
    return std::unexpected("平台地址或日期太长,写不进检查点 / the base URL or the day is too long "
                           "for a checkpoint");
  signedNote n;
  n.Text = checkpointText(c);
  // Checked before signing, so the key never signs a text that noteTextFault rejects.
  if (std::string why = noteTextFault(n.Text); !why.empty()) return std::unexpected(why);
  auto raw = signWithNodeKey(key.Pair, n.Text);
  if (!raw) return std::unexpected("无法签名 / cannot sign: " + raw.error());
  n.Signatures.push_back({key.Public.Name, key.Public.ID, derSignature(*raw)});
  n.KeyTexts.push_back(verifierKeyText(key.Public));
  return n;
}

std::expected<std::string, std::string> keepCheckpointFile(const std::string& path,
                                                           const loadedKey& key,
                                                           std::string_view baseURL,
                                                           std::string_view day,
                                                           std::string_view chain,
                                                           std::int64_t time) {
  // A file that cannot be read, or holds no note, several notes or a faulty one, falls through to
  // a new signature.
  if (auto held = readWholeFile(path)) {
    auto found = findNotes(*held, kCheckpointHeader);
    if (found.size() == 1 && found[0].Error.empty()) {
      auto c = parseCheckpoint(found[0].Note.Text);
      // Only this node's current key is offered, so a note signed by another key is replaced. The
      // time is not compared.
      noteSigCheck sig = checkNoteSignatures(found[0].Note, {key.Public});
      // Only a file that is exactly that note, nothing around it.
      if (c && sig.Status == noteSigStatus::verified && sig.Key == key.Public &&
          c->Origin == noteOrigin(baseURL) && c->Day == noteDay(day) && c->Chain == chain &&
          *held == formatNote(found[0].Note))
        return *held;
    }
  }
  auto n = signCheckpoint(key, baseURL, day, chain, time);
  if (!n) return std::unexpected(n.error());
  std::string text = formatNote(*n);
  if (std::string err = replaceFile(path, text); !err.empty())
    return std::unexpected("写入失败 / could not write: " + err);
  return text;
}

}  // namespace witness
