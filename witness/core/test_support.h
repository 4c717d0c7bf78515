// Helpers shared by the tests: running a piece of work on a thread with a
// small stack (to show that deep documents take no stack frame per level),
// reading a file whole, a scoped temporary folder, the shared test corpora,
// a small reproducible random source and the hex text of bytes.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/crypto/digest.h"

namespace witness {

// Reproducible pseudo-random numbers for table tests that explore many
// orders: the same seed gives the same sequence on every system.
struct testRandom {
  std::uint64_t seed;
  // A number below n.
  std::uint64_t below(std::uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % n;
  }
};

// The bytes of s in lowercase hex, to name a case's input in a failure.
inline std::string toHex(std::string_view s) {
  return lowerHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Runs work on a new thread whose stack is stackBytes long and waits for it.
// Returns false when no such thread could be made.
inline bool runOnSmallStack(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t t;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  bool started = pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
  if (started) pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

// The whole content of the file at p; empty when it cannot be read.
inline std::string readFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder under the system's temporary folder, named prefix and a
// random part, removed with everything in it when the object goes.
struct scopedTempDir {
  std::filesystem::path path;

  explicit scopedTempDir(std::string_view prefix = "witness-") {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
      std::filesystem::path p = base / (std::string(prefix) + std::to_string(random()));
      if (std::filesystem::create_directory(p, ec)) {
        path = std::move(p);
        return;
      }
    }
    ADD_FAILURE() << "cannot make a temporary folder: " << ec.message();
  }
  ~scopedTempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  scopedTempDir(scopedTempDir&& other) noexcept : path(std::move(other.path)) { other.path.clear(); }
  scopedTempDir(const scopedTempDir&) = delete;
  scopedTempDir& operator=(const scopedTempDir&) = delete;

  // The path of name in the folder, as the text the node's file functions take.
  std::string operator/(std::string_view name) const { return (path / name).string(); }
};

// The shared test corpora, read by path when present: a user's clone has none.
#ifndef WITNESS_VECTORS_DIR
#define WITNESS_VECTORS_DIR ""
#endif
inline std::filesystem::path vectorsDir() { return WITNESS_VECTORS_DIR; }

// Skips the running test when the vector file or folder `where` is absent.
#define SKIP_WITHOUT_VECTORS(where)                                  \
  do {                                                               \
    const std::filesystem::path vectorsPath_ = (where);              \
    if (!std::filesystem::exists(vectorsPath_))                      \
      GTEST_SKIP() << "no vectors at " << vectorsPath_;              \
  } while (false)

// The rows of a tab-separated vector file split into their fields, comment
// lines (#) and empty lines dropped; no rows when the file is absent.
inline std::vector<std::vector<std::string>> tsvRows(const std::filesystem::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(p, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::size_t from = 0;
    for (;;) {
      std::size_t tab = line.find('\t', from);
      cols.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(cols));
  }
  return rows;
}

}  // namespace witness
