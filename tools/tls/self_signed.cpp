/*
 * Builds a short-lived TLS identity in memory with OpenSSL and, on request, writes its
 * certificate, but not its key, to a PEM file. The identity's owning pointers free the key and
 * certificate on an early return, so a failed step only has to name itself.
 */
#include "tools/tls/self_signed.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace witness {

std::expected<tlsIdentity, std::string> makeSelfSigned() {
  tlsIdentity id;
  id.Key.reset(EVP_EC_gen("P-256"));
  if (!id.Key) return std::unexpected("EVP_EC_gen failed");
  id.Cert.reset(X509_new());
  X509* c = id.Cert.get();
  if (!c) return std::unexpected("X509_new failed");
  // X.509 versions count from zero: 2 means version 3, which extensions such as subjectAltName
  // need.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
  X509_set_pubkey(c, id.Key.get());
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(c, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (!san) return std::unexpected("subjectAltName failed");
  X509_add_ext(c, san, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(san);
  if (X509_sign(c, id.Key.get(), EVP_sha256()) == 0) return std::unexpected("X509_sign failed");
  return id;
}

std::string writeCertificatePem(const tlsIdentity& id, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write " + path;
  bool ok = PEM_write_X509(f, id.Cert.get()) == 1;
  // fclose stands first so the file is closed even after a failed write; its result also catches a
  // failed flush.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "cannot write " + path;
}

}  // namespace witness
