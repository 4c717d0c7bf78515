#include "witness/platform/http_trust_curl.h"

#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

namespace witness {
namespace {

// The bundle file as it was when its store was read: a store is read again
// once the file is replaced or rewritten (a system update of its
// certificates), so a node left running for months follows it.
struct bundleStamp {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  long long Seconds = 0;
  long Nanoseconds = 0;
  bool operator==(const bundleStamp&) const = default;
};

bundleStamp stampOf(const std::string& file) {
  struct stat st{};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec),
          st.st_mtim.tv_nsec};
}

struct storeEntry {
  trustLocations Where;
  bundleStamp Stamp;
  X509_STORE* Store = nullptr;  // one reference held here
};

// The process's stores, one per set of locations (the node uses one). Never
// destroyed: connections may still hold a store while the process exits.
struct storeCache {
  std::mutex Mu;
  std::vector<storeEntry> Entries;
  std::size_t Reads = 0;
};

storeCache& cache() {
  static storeCache* c = new storeCache;
  return *c;
}

// A store read from `where` with the verification flags libcurl gives the
// store it fills itself: issuers in the store are tried first, and a
// certificate in it is trusted as an anchor. Fails with libcurl's own words
// for the location that could not be read.
X509_STORE* readStore(const trustLocations& where, std::string& why) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) {
    why = "out of memory";
    return nullptr;
  }
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (!where.File.empty() && X509_STORE_load_file(store, where.File.c_str()) != 1) {
    why = "error setting certificate file: " + where.File;
  } else if (!where.Dir.empty() && X509_STORE_load_path(store, where.Dir.c_str()) != 1) {
    why = "error setting certificate path: " + where.Dir;
  }
  if (why.empty()) return store;
  // The reasons OpenSSL queued must not be taken later for a handshake's.
  ERR_clear_error();
  X509_STORE_free(store);
  return nullptr;
}

// A reference to the store for `where`, read now when it was never read or
// its bundle changed since. Null (with why) when it cannot be read.
X509_STORE* sharedStore(const trustLocations& where, std::string& why) {
  storeCache& c = cache();
  std::lock_guard lock(c.Mu);
  const bundleStamp now = stampOf(where.File);
  storeEntry* entry = nullptr;
  for (storeEntry& e : c.Entries) {
    if (e.Where.File == where.File && e.Where.Dir == where.Dir) entry = &e;
  }
  if (entry == nullptr) entry = &c.Entries.emplace_back(storeEntry{where, {}, nullptr});
  if (entry->Store == nullptr || !(entry->Stamp == now)) {
    X509_STORE* fresh = readStore(where, why);
    ++c.Reads;
    if (fresh == nullptr) return nullptr;
    if (entry->Store != nullptr) X509_STORE_free(entry->Store);  // connections keep theirs
    entry->Store = fresh;
    entry->Stamp = now;
  }
  if (X509_STORE_up_ref(entry->Store) != 1) {
    why = "out of memory";
    return nullptr;
  }
  return entry->Store;
}

// libcurl calls this for each new TLS connection, with the context it made
// and filled with no certificates; the context takes the shared store.
CURLcode takeSharedStore(CURL*, void* sslContext, void* user) {
  auto* use = static_cast<trustUse*>(user);
  X509_STORE* store = sharedStore(*use->Where, use->Failure);
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);  // takes the reference
  return CURLE_OK;
}

// Whether libcurl's connections are made with the very OpenSSL the node is
// linked with, so that a store of the node's can be handed to them.
bool backendTakesStores() {
  static const bool takes = [] {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v == nullptr || v->ssl_version == nullptr) return false;
    const std::string want = "OpenSSL/" + std::to_string(OPENSSL_VERSION_MAJOR) + ".";
    return std::string_view(v->ssl_version).starts_with(want) &&
           (OpenSSL_version_num() >> 28) == OPENSSL_VERSION_MAJOR;
  }();
  return takes;
}

}  // namespace

trustLocations defaultTrustLocations() {
  static const trustLocations defaults = [] {
    trustLocations t;
    CURL* e = curl_easy_init();
    if (e == nullptr) return t;
    char* file = nullptr;
    char* dir = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) t.File = file;
    if (curl_easy_getinfo(e, CURLINFO_CAPATH, &dir) == CURLE_OK && dir != nullptr) t.Dir = dir;
    curl_easy_cleanup(e);
    return t;
  }();
  return defaults;
}

CURLcode trustSharedStore(CURL* e, trustUse& use) {
  use.Failure.clear();
  const trustLocations& where = *use.Where;
  CURLcode rc = CURLE_NOT_BUILT_IN;
  if (backendTakesStores()) {
    rc = curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, takeSharedStore);
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &use);
    // libcurl then reads nothing itself.
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  if (rc == CURLE_NOT_BUILT_IN) {
    (void)curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    rc = curl_easy_setopt(e, CURLOPT_CAINFO, where.File.empty() ? nullptr : where.File.c_str());
    if (rc == CURLE_OK)
      rc = curl_easy_setopt(e, CURLOPT_CAPATH, where.Dir.empty() ? nullptr : where.Dir.c_str());
  }
  return rc;
}

void tellTrustFailure(trustUse& use, char* errbuf) {
  if (use.Failure.empty()) return;
  std::snprintf(errbuf, CURL_ERROR_SIZE, "%s", use.Failure.c_str());
  use.Failure.clear();
}

std::size_t trustStoreReads() {
  storeCache& c = cache();
  std::lock_guard lock(c.Mu);
  return c.Reads;
}

}  // namespace witness
