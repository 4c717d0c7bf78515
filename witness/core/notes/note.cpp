/*
 * Writes signed notes as text, finds them again among other bytes, and checks their signatures.
 * findNotes walks the file once with a lineReader and collects text, signature lines and key lines
 * in that order, judging the text with noteTextFault before it looks at a signature. A note that
 * fails is kept with its reason, and the scan goes on from the line it had reached.
 * checkNoteSignatures takes a note already split into these parts and needs its text unchanged,
 * since the signatures cover the exact bytes.
 */
#include "witness/core/notes/note.h"

#include <optional>

#include "witness/core/crypto/base64.h"
#include "witness/core/json/json_bytes.h"

namespace witness {
namespace {

// The longest signature (key ID and signature) taken from a signature line.
constexpr std::size_t kSignatureBlobLimit = 255;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// A key's name as a signature or key line may hold it: not empty, no space,
// no "+", no control character, valid UTF-8.
bool validName(std::string_view name) {
  // A space would end the name early in a signature line, and a "+" would do so in a key line.
  if (name.empty() || name.find_first_of(" +") != std::string_view::npos) return false;
  // The added line feed makes the name a one-line text that noteTextFault can judge. It also caps
  // a name at 639 bytes.
  return noteTextFault(std::string(name) + "\n").empty();
}

// The lines of a file, one at a time, each without its line feed and the
// carriage return before it.
struct lineReader {
  // Both views point into the caller's bytes, which must outlive the reader.
  std::string_view rest;
  std::size_t number = 0;  // of the line last taken
  std::string_view line;

  // A last line without a line feed is still returned. Once this is false, number and line keep
  // their last values.
  bool next() {
    if (rest.empty()) return false;
    const std::size_t lf = rest.find('\n');
    line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    return true;
  }
};

// REQUIRES: line starts with kSignaturePrefix; findNotes tests that before calling.
std::optional<noteSignature> parseSignatureLine(std::string_view line) {
  line.remove_prefix(kSignaturePrefix.size());
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, space);
  const std::string_view blob64 = line.substr(space + 1);
  // (255 + 2) / 3 * 4 = 340 base64 characters hold 255 bytes, so a longer signature is refused
  // before it is decoded.
  if (!validName(name) || blob64.size() > (kSignatureBlobLimit + 2) / 3 * 4) return std::nullopt;
  auto blob = base64Decode(blob64);
  // Four bytes of key ID and at least one of signature.
  if (!blob || blob->size() < 5) return std::nullopt;
  noteSignature s;
  s.Name = std::string(name);
  // Big-endian: the bytes 12 34 56 78 (hex) become 0x12345678. signatureLine writes them in the
  // same order.
  for (int i = 0; i < 4; ++i)
    s.KeyID = s.KeyID << 8 | static_cast<unsigned char>((*blob)[static_cast<std::size_t>(i)]);
  s.Signature = blob->substr(4);
  return s;
}

// Whether a line has the shape of a verifier key text: NAME+8 hex digits+base64.
bool looksLikeKeyLine(std::string_view line) {
  const std::size_t plus1 = line.find('+');
  if (plus1 == std::string_view::npos || !validName(line.substr(0, plus1))) return false;
  // Counted from the first "+", the digits are at 1 to 8, the second "+" at 9 and the base64 from
  // 10 on.
  if (line.size() < plus1 + 10 || line[plus1 + 9] != '+') return false;
  for (char c : line.substr(plus1 + 1, 8))
    if (!isHexDigit(c)) return false;
  const std::string_view key = line.substr(plus1 + 10);
  if (key.empty()) return false;
  for (char c : key)
    if (!isBase64Char(c)) return false;
  return true;
}

}  // namespace

std::string noteTextFault(std::string_view text) {
  if (text.empty()) return "没有内容 / empty";
  if (text.size() > kNoteTextLimit) return "太长 / too long";
  if (!text.ends_with('\n')) return "最后一行没有换行 / the last line has no line feed";
  // As the text is known to end in a line feed, these two tests find an empty line anywhere in it.
  if (text.front() == '\n' || text.find("\n\n") != std::string_view::npos)
    return "含空行 / holds an empty line";
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return "含控制字符 / holds a control character";
      ++p;
      continue;
    }
    const int n = utf8Length(p, end);
    // Stopping at 0 also keeps the loop from standing still on a malformed sequence.
    if (n == 0) return "不是 UTF-8 / not UTF-8";
    p += n;
  }
  return {};
}

std::string signatureLine(const noteSignature& sig) {
  std::string blob(4, '\0');
  for (int i = 0; i < 4; ++i)
    blob[static_cast<std::size_t>(i)] = static_cast<char>(sig.KeyID >> (24 - 8 * i));
  blob += sig.Signature;
  return std::string(kSignaturePrefix) + sig.Name + " " + base64Encode(blob) + "\n";
}

std::string formatNote(const signedNote& n) {
  std::string out = n.Text + "\n";
  for (const noteSignature& s : n.Signatures) out += signatureLine(s);
  for (const std::string& k : n.KeyTexts) out += k + "\n";
  return out;
}

std::vector<foundNote> findNotes(std::string_view bytes, std::string_view firstLine) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::vector<foundNote> found;
  lineReader r;
  r.rest = bytes;
  bool have = r.next();
  while (have) {
    // After a finished note r.line is already the next line to judge, so a note that follows
    // directly is not skipped.
    if (r.line != firstLine) {
      have = r.next();
      continue;
    }
    foundNote f;
    f.Line = r.number;
    // Moves f away, so the round must end after a call.
    auto fail = [&](std::string why) {
      f.Error = std::move(why);
      f.Note = {};
      found.push_back(std::move(f));
    };
    // The text: every line up to an empty one, counted before it is copied,
    // so that a line of any length costs only its reading.
    std::size_t textBytes = 0;
    while (have && !r.line.empty()) {
      // The 1 is for the line feed. The sum only grows, so once it is past the limit no later line
      // is added.
      textBytes += r.line.size() + 1;
      if (textBytes <= kNoteTextLimit) {
        f.Note.Text += r.line;
        f.Note.Text += '\n';
      }
      have = r.next();
    }
    if (textBytes > kNoteTextLimit) {
      fail("太长 / too long");
      continue;
    }
    if (!have) {
      fail("没有签名 / no signature");
      continue;
    }
    if (std::string why = noteTextFault(f.Note.Text); !why.empty()) {
      fail(std::move(why));
      continue;
    }
    have = r.next();  // past the empty line
    bool broken = false;
    while (have && r.line.starts_with(kSignaturePrefix)) {
      auto sig = parseSignatureLine(r.line);
      // A ninth signature line spoils the whole note, while a ninth key line further down merely
      // ends it.
      if (!sig || f.Note.Signatures.size() == kNoteLinesLimit) {
        broken = true;
        break;
      }
      f.Note.Signatures.push_back(std::move(*sig));
      have = r.next();
    }
    if (broken) {
      fail("签名行格式不对 / a signature line is malformed");
      have = r.next();
      continue;
    }
    if (f.Note.Signatures.empty()) {
      fail("没有签名 / no signature");
      continue;
    }
    while (have && r.line != firstLine && looksLikeKeyLine(r.line)) {
      if (f.Note.KeyTexts.size() == kNoteLinesLimit) break;
      f.Note.KeyTexts.emplace_back(r.line);
      have = r.next();
    }
    found.push_back(std::move(f));
  }
  return found;
}

// One failed signature outweighs those that verified before it. Key may then already be set, so it
// has a meaning only when Status is verified.
noteSigCheck checkNoteSignatures(const signedNote& n, const std::vector<noteKey>& known) {
  noteSigCheck c;
  if (!n.Signatures.empty()) c.SignerName = n.Signatures.front().Name;
  // The caller's keys come first, so they win over a key line with the same name and key ID.
  std::vector<noteKey> keys = known;
  for (const std::string& text : n.KeyTexts) {
    auto k = parseVerifierKey(text);
    if (!k) {
      c.Status = noteSigStatus::bad;
      return c;
    }
    keys.push_back(std::move(*k));
  }
  bool verified = false;
  for (const noteSignature& s : n.Signatures) {
    const noteKey* key = nullptr;
    for (const noteKey& k : keys) {
      if (k.Name == s.Name && k.ID == s.KeyID) {
        key = &k;
        break;
      }
    }
    // A signature by a key nobody gave counts neither way. If all are like that, Status stays
    // noKey.
    if (key == nullptr) continue;
    if (!verifyNoteSignature(*key, n.Text, s.Signature)) {
      c.Status = noteSigStatus::bad;
      c.SignerName = s.Name;
      return c;
    }
    if (!verified) {
      verified = true;
      c.Key = *key;
      c.SignerName = s.Name;
    }
  }
  if (verified) c.Status = noteSigStatus::verified;
  return c;
}

}  // namespace witness
