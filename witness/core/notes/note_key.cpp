/*
 * Builds P-256 note keys from points, DER bytes or verifier text, and moves ECDSA signatures
 * between raw and DER form. Key building ends in keyFromPoint: parseVerifierKey decodes the text
 * and passes its DER bytes to keyFromSpki, which cuts the fixed prefix and passes on the point.
 * The name and ID are thus derived from the key bytes, and the text's own claims are only compared
 * with them. Signatures leave through derSignature and return through rawSignature, which
 * verifyNoteSignature runs before it calls the crypto library. The functions share no mutable
 * state.
 */
#include "witness/core/notes/note_key.h"

#include "witness/core/crypto/base64.h"
#include "witness/core/crypto/digest.h"

namespace witness {
namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 0x04 ‖ X ‖ Y } }
// up to the point's first byte.
constexpr unsigned char kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

std::string_view spkiPrefix() {
  return {reinterpret_cast<const char*>(kSpkiPrefix), sizeof kSpkiPrefix};
}

// The minimal DER INTEGER of a 32-byte unsigned big-endian value.
void appendInteger(std::string& out, std::string_view value) {
  // Stripping stops one byte before the end, so an all-zero value keeps one zero byte and value[0]
  // below exists.
  std::size_t lead = 0;
  while (lead + 1 < value.size() && value[lead] == 0) ++lead;
  value.remove_prefix(lead);
  // DER integers are signed, so a set high bit would read as negative. A value starting 0xEF gets
  // a zero byte in front and, at 32 bytes, length 33.
  const bool pad = (static_cast<unsigned char>(value[0]) & 0x80) != 0;
  out += '\x02';
  out += static_cast<char>(value.size() + (pad ? 1 : 0));
  if (pad) out += '\0';
  out += value;
}

// Reads one INTEGER of the accepted form at the front of der into 32 bytes
// right-aligned at out; false when it is not one.
bool takeInteger(std::string_view& der, char* out) {
  if (der.size() < 2 || der[0] != 0x02) return false;
  const auto len = static_cast<unsigned char>(der[1]);
  // 33 allows 32 value bytes and one sign byte. The size test must come before substr and
  // remove_prefix, which rely on those bytes being there.
  if (len < 1 || len > 33 || der.size() < 2 + std::size_t{len}) return false;
  std::string_view v = der.substr(2, len);
  // der moves on before the value is judged, so after a false result it may already be partly
  // consumed.
  der.remove_prefix(2 + std::size_t{len});
  const auto first = static_cast<unsigned char>(v[0]);
  if ((first & 0x80) != 0) return false;  // negative
  if (first == 0) {
    // A leading zero only where the next byte's high bit needs it.
    if (v.size() == 1) return false;  // zero itself
    if ((static_cast<unsigned char>(v[1]) & 0x80) == 0) return false;
    v.remove_prefix(1);
  }
  // Catches 33 bytes that did not begin with a zero; the copy below would otherwise start before
  // out.
  if (v.size() > 32) return false;
  for (std::size_t i = 0; i < 32; ++i) out[i] = 0;
  // A one-byte value 5 lands in out[31], behind 31 zeros.
  for (std::size_t i = 0; i < v.size(); ++i) out[32 - v.size() + i] = v[i];
  return true;
}

}  // namespace

std::string sha256Bytes(std::string_view bytes) {
  const std::string hex = sha256Hex(bytes);
  std::string out(hex.size() / 2, '\0');
  // Handles only 0-9 and lowercase a-f, which is what sha256Hex must deliver.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

std::string keyIDHex(std::uint32_t id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(8, '0');
  // Fills from the right, four bits a step, so small IDs keep their leading zeros: 0x1a2b gives
  // 00001a2b.
  for (int i = 7; i >= 0; --i, id >>= 4) s[static_cast<std::size_t>(i)] = kHex[id & 15];
  return s;
}

std::expected<noteKey, std::string> keyFromPoint(std::string_view point) {
  if (point.size() != kPointBytes) return std::unexpected("a P-256 point is 64 bytes");
  noteKey k;
  k.Point = std::string(point);
  k.Spki = std::string(spkiPrefix()) + k.Point;
  const std::string h = sha256Hex(k.Spki);
  k.Name = "w/" + h.substr(0, 16);
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = h[i];
    // Eight digits of four bits fill the 32-bit ID exactly, so keyIDHex gives back the first eight
    // digits of h.
    k.ID = k.ID << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return k;
}

std::expected<noteKey, std::string> keyFromSpki(std::string_view spki) {
  // With 91 bytes in all and a 27-byte prefix, exactly the 64 bytes keyFromPoint wants remain.
  if (spki.size() != kSpkiBytes || !spki.starts_with(spkiPrefix()))
    return std::unexpected("not a P-256 public key in uncompressed form");
  return keyFromPoint(spki.substr(spkiPrefix().size()));
}

std::string verifierKeyText(const noteKey& key) {
  return key.Name + "+" + keyIDHex(key.ID) + "+" +
         base64Encode(std::string(1, static_cast<char>(kNoteKeyType)) + key.Spki);
}

std::expected<noteKey, std::string> parseVerifierKey(std::string_view text) {
  const std::size_t plus1 = text.find('+');
  const std::size_t plus2 = plus1 == std::string_view::npos ? plus1 : text.find('+', plus1 + 1);
  if (plus2 == std::string_view::npos) return std::unexpected("not NAME+KEYID+KEY");
  const std::string_view name = text.substr(0, plus1);
  const std::string_view id = text.substr(plus1 + 1, plus2 - plus1 - 1);
  // Base64 may itself contain '+', so only the first two separate fields and the rest is taken
  // whole.
  auto blob = base64Decode(text.substr(plus2 + 1));
  if (!blob) return std::unexpected("the key is not base64");
  if (blob->empty() || static_cast<unsigned char>((*blob)[0]) != kNoteKeyType)
    return std::unexpected("not an ECDSA P-256 key (type 0x02)");
  auto key = keyFromSpki(std::string_view(*blob).substr(1));
  if (!key) return std::unexpected(key.error());
  // Comparing as text also refuses an uppercase or shortened spelling of the right number.
  if (id != keyIDHex(key->ID))
    return std::unexpected("the key ID is not that of the key");
  if (name != key->Name) return std::unexpected("the name is not that of the key");
  return key;
}

std::string derSignature(std::string_view raw) {
  std::string body;
  appendInteger(body, raw.substr(0, 32));
  appendInteger(body, raw.substr(32, 32));
  // The body is at most two times 2 + 33 = 70 bytes, so one short-form length byte is enough.
  return std::string(1, '\x30') + static_cast<char>(body.size()) + body;
}

std::optional<std::string> rawSignature(std::string_view der) {
  if (der.size() < 8 || der.size() > kMaxDerSignatureBytes || der[0] != 0x30) return std::nullopt;
  if (static_cast<unsigned char>(der[1]) != der.size() - 2) return std::nullopt;
  der.remove_prefix(2);
  std::string raw(kRawSignatureBytes, '\0');
  // Order matters: the first call takes r and moves der on to s, and whatever is left after s
  // makes the signature invalid.
  if (!takeInteger(der, raw.data()) || !takeInteger(der, raw.data() + 32) || !der.empty())
    return std::nullopt;
  return raw;
}

bool verifyNoteSignature(const noteKey& key, std::string_view message, std::string_view sig) {
  // A default-made noteKey has an empty Point; this keeps the 64-byte precondition of
  // ecdsaP256Verify.
  if (key.Point.size() != kPointBytes) return false;
  auto raw = rawSignature(sig);
  return raw && ecdsaP256Verify(key.Point, message, *raw);
}

}  // namespace witness
