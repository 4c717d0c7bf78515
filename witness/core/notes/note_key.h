// The keys of signed notes: ECDSA P-256 public keys, their names and key IDs,
// the verifier key text that hands a key from one person to another, and the
// two forms of an ECDSA signature (the DER form that notes carry, the raw
// r‖s form that BCrypt speaks). Every parser here is strict: a key or
// signature has exactly one accepted encoding, so the OpenSSL and the BCrypt
// builds accept exactly the same ones. Pure: no I/O (SHA-256 comes from the
// system's crypto library, as in digest.h).
//
// The contract, shared by the node, witness-verify and the community board:
//  - A key is the 91 bytes of its DER SubjectPublicKeyInfo: id-ecPublicKey,
//    the named curve prime256v1 and the point in uncompressed form (0x04 ‖ X ‖
//    Y, 32 bytes each). No other curve, parameter form or point form is taken.
//  - Its hash H is SHA-256 of those 91 bytes. Its name is "w/" and the first
//    16 lowercase hex digits of H; its key ID the first 4 bytes of H, read as
//    a big-endian number.
//  - Its verifier key text is NAME "+" KEYID "+" BASE64(0x02 ‖ SPKI), KEYID
//    being 8 lowercase hex digits and 0x02 the signature type (ECDSA P-256
//    over SHA-256). A text is a key only when its name and key ID are those of
//    the SPKI it carries: anyone can make a key, and only its hash names it.
//  - A signature is the DER SEQUENCE of two INTEGERs r and s, each minimal,
//    positive and at most 32 bytes of value, with nothing after it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace witness {

// The signature type byte of ECDSA P-256 over SHA-256.
inline constexpr unsigned char kNoteKeyType = 0x02;
// Bytes of a P-256 SubjectPublicKeyInfo in the one accepted form.
inline constexpr std::size_t kSpkiBytes = 91;
// Bytes of a point's X ‖ Y, and of a raw signature r ‖ s.
inline constexpr std::size_t kPointBytes = 64;
inline constexpr std::size_t kRawSignatureBytes = 64;
// The longest DER signature: two 33-byte INTEGERs in a SEQUENCE.
inline constexpr std::size_t kMaxDerSignatureBytes = 72;

// A public key of a note's signer.
struct noteKey {
  std::string Name;        // "w/" and 16 hex digits
  std::uint32_t ID = 0;    // the first 4 bytes of SHA-256 of Spki, big-endian
  std::string Spki;        // the 91-byte DER SubjectPublicKeyInfo
  std::string Point;       // X ‖ Y, 64 bytes
  bool operator==(const noteKey&) const = default;
};

// The key of a point X ‖ Y. Fails when point is not 64 bytes. Whether the
// point lies on the curve is left to the crypto library, which refuses to
// verify with one that does not.
std::expected<noteKey, std::string> keyFromPoint(std::string_view point);

// The key of a DER SubjectPublicKeyInfo. Fails when spki is not a P-256 key
// in the one accepted form.
std::expected<noteKey, std::string> keyFromSpki(std::string_view spki);

// The verifier key text of key.
std::string verifierKeyText(const noteKey& key);

// The key of a verifier key text. Fails, naming the reason, when the text is
// not NAME+KEYID+BASE64 in the accepted form, its type is not 0x02, its SPKI
// is not accepted, or its name or key ID is not that of its SPKI.
std::expected<noteKey, std::string> parseVerifierKey(std::string_view text);

// The DER form of a raw signature r ‖ s.
// REQUIRES: raw is 64 bytes.
std::string derSignature(std::string_view raw);

// The raw r ‖ s of a DER signature in the accepted form; nothing for any
// other bytes (a non-minimal or negative INTEGER, a value over 32 bytes, a
// zero, a wrong length, trailing bytes).
std::optional<std::string> rawSignature(std::string_view der);

// The key ID as 8 lowercase hex digits.
std::string keyIDHex(std::uint32_t id);

// The 32 bytes of SHA-256 of bytes.
std::string sha256Bytes(std::string_view bytes);

// Whether sig, in DER form, is a valid ECDSA P-256 signature by key over
// message (hashed with SHA-256). False for a signature not in the accepted
// form and for a point the crypto library does not accept.
bool verifyNoteSignature(const noteKey& key, std::string_view message, std::string_view sig);

// The crypto library's check behind verifyNoteSignature (ecdsa_openssl.cpp,
// ecdsa_bcrypt.cpp): whether raw r ‖ s is a valid signature by the point
// X ‖ Y over SHA-256 of message. False for a point off the curve.
// REQUIRES: point and raw are 64 bytes each.
bool ecdsaP256Verify(std::string_view point, std::string_view message, std::string_view raw);

}  // namespace witness
