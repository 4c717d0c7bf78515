/*
 * Opens the node's signing key from its file, or makes one when asked. openNodeKey reads through
 * readKey, which has keyOfText decode the text and prove that its halves match; an unreadable file
 * is moved aside before a new key may take its path. The result gathers in one keyFileOutcome,
 * which receives a new key only once that key is saved.
 */
#include "witness/node/node_key_file.h"

#include "witness/core/notes/node_key_text.h"
#include "witness/node/node_files.h"
#include "witness/platform/files.h"
#include "witness/platform/private_file.h"

namespace witness {
namespace {

// The key that the file's text holds, when both of its halves belong together.
std::optional<loadedKey> keyOfText(const std::string& text) {
  auto content = decodeKeyFile(text);
  if (!content) return std::nullopt;
  loadedKey k{{content->Private, content->Public.Point}, content->Public};
  // Halves from two different pairs can each decode, so a trial signature made with the private
  // half is checked against the public one.
  constexpr std::string_view probe = "witness-node-key/v1 pair check";
  auto sig = signWithNodeKey(k.Pair, probe);
  if (!sig || !verifyNoteSignature(k.Public, probe, derSignature(*sig))) return std::nullopt;
  return k;
}

enum class readResult { missing, unreadable, read };

readResult readKey(const std::string& path, keyFileOutcome& o) {
  auto text = readWholeFile(path);
  // A file that exists but yields no text must not count as missing, or it would not be moved
  // aside.
  if (!text) return fileExists(path) ? readResult::unreadable : readResult::missing;
  o.Key = keyOfText(*text);
  return o.Key ? readResult::read : readResult::unreadable;
}

}  // namespace

keyFileOutcome openNodeKey(const std::string& path, bool make) {
  keyFileOutcome o;
  removeStaleTemporaries(path);
  readResult r = readKey(path, o);
  if (r == readResult::unreadable) {
    o.SetAside = moveAside(path);
    // Ends here even with make set, as the old file still holds the path.
    if (o.SetAside.empty()) {
      o.Error = "密钥文件无法读取,也无法移开 / the key file cannot be read or moved aside: " + path;
      return o;
    }
  }
  if (o.Key || !make) return o;
  auto pair = generateNodeKey();
  if (!pair) {
    o.Error = "无法生成密钥 / cannot make a key: " + pair.error();
    return o;
  }
  auto pub = keyFromPoint(pair->Point);
  if (!pub) {
    o.Error = "无法生成密钥 / cannot make a key: " + pub.error();
    return o;
  }
  if (std::string err = createPrivateFile(path, encodeKeyFile(pair->Private, *pub)); !err.empty()) {
    // Another process may have made the key a moment ago: that one is the key.
    if (readKey(path, o) == readResult::read) return o;
    o.Error = "无法保存密钥 / cannot save the key: " + err;
    return o;
  }
  o.Key = loadedKey{std::move(*pair), std::move(*pub)};
  o.Made = true;
  return o;
}

}  // namespace witness
