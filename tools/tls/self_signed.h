// The self-signed TLS identity of the test and demo platforms (an EC P-256 key
// and a certificate for 127.0.0.1 and localhost, valid for a week), made at
// start so a node can be shown refusing a platform whose certificate does not
// verify. Uses OpenSSL; writes a file only in writeCertificatePem.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>

namespace witness {

struct x509Free {
  void operator()(X509* c) const { X509_free(c); }
};
struct pkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct tlsIdentity {
  std::unique_ptr<X509, x509Free> Cert;
  std::unique_ptr<EVP_PKEY, pkeyFree> Key;
};

// A fresh key and self-signed certificate. Fails naming the OpenSSL step.
std::expected<tlsIdentity, std::string> makeSelfSigned();

// Writes the certificate as PEM to path. Returns an error text, empty on success.
[[nodiscard]] std::string writeCertificatePem(const tlsIdentity& id, const std::string& path);

}  // namespace witness
