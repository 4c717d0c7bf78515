/*
 * Writes and reads the index of archived records. The encoder checks nothing; the decoder holds
 * the rules and refuses the whole text at the first bad entry, so a caller gets either a complete
 * list or an error that starts with the file name.
 */
#include "witness/core/evidence/archived_index.h"

#include "witness/core/evidence/evidence_format.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

std::string encodeArchivedIndex(const std::vector<archivedEntry>& entries) {
  std::string s = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const archivedEntry& e = entries[i];
    if (i > 0) s += ',';
    // Appends one member; the first also opens the object. Calls must stay in byte order of their
    // keys, as the file's format promises. No entries at all give "[]" and a line feed.
    auto member = [&](const char* key, const std::string& v, bool first = false) {
      s += first ? "{\"" : ",\"";
      s += key;
      s += "\":";
      writeJSONString(s, v, false);
    };
    member("archived", e.Archived, true);
    member("chain", e.Chain);
    member("current", e.Current);
    member("current_url", e.CurrentURL);
    member("day", e.Day);
    member("payload_hash", e.PayloadHash);
    member("previous", e.Previous);
    s += '}';
  }
  s += "]\n";
  return s;
}

std::expected<std::vector<archivedEntry>, std::string> decodeArchivedIndex(std::string text) {
  const std::string file(kArchivedIndexFileName);
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::unexpected(file + ": " + doc.error());
  jsonValue root = rootOf(*doc);
  if (!root.isArray()) return std::unexpected(file + ": not an array");
  std::vector<archivedEntry> out;
  for (jsonValue e : elements(root)) {
    if (!e.isObject()) return std::unexpected(file + ": an entry is not an object");
    archivedEntry a;
    std::string err;
    // Keeps only the first failure and lets the later calls run, so err must be tested after the
    // last get and before any field is used.
    auto get = [&](const char* key, std::string& into) {
      jsonValue v = e.find(key);
      if (!v.valid() || !v.isString()) {
        if (err.empty()) err = file + ": " + key + " missing or not a text";
        return;
      }
      into = std::string(v.text());
    };
    get("day", a.Day);
    get("archived", a.Archived);
    get("current", a.Current);
    get("current_url", a.CurrentURL);
    get("chain", a.Chain);
    get("previous", a.Previous);
    get("payload_hash", a.PayloadHash);
    if (!err.empty()) return std::unexpected(err);
    // Both names must be plain, so that an entry cannot point to a file outside the folder.
    if (!plainFileName(a.Archived) || !plainFileName(a.Current))
      return std::unexpected(file + ": a file name is not plain");
    if (!isChainText(a.Chain) || !isChainText(a.Previous) || !isChainText(a.PayloadHash))
      return std::unexpected(file + ": a chain value or digest is not 64 lowercase hex characters");
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace witness
