/*
 * Keeps a file under a temporary name while it is written at chosen offsets, then moves it to its
 * final name or lets the owning pointer's closer delete it. Placing sets fd to -1, which ends
 * writing, and only a successful move sets placed, which keeps the closer from unlinking. A failed
 * move can therefore be tried again.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "witness/platform/files.h"
#include "witness/platform/spool_file.h"

namespace witness {

struct spoolFile {
  int fd = -1;
  std::string path;
  bool placed = false;  // moved to its final name
};

void spoolFileCloser::operator()(spoolFile* f) const {
  if (f->fd >= 0) ::close(f->fd);
  if (!f->placed) (void)::unlink(f->path.c_str());
  delete f;
}

namespace {

std::string posixError(const std::string& what, int e) {
  return what + ": " + std::generic_category().message(e);
}

}  // namespace

std::expected<spoolFilePtr, std::string> createSpoolFile(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string prefix = path + ".tmp-" + std::to_string(::getpid()) + "-";
  // A name left by a dead process of the same id is passed over.
  for (int tries = 0;; ++tries) {
    std::string tmp = prefix + std::to_string(counter++);
    int fd = -1;
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return spoolFilePtr(new spoolFile{fd, std::move(tmp), false});
    // Only a taken name is worth another try, and after a hundred retries that is returned as an
    // error too.
    if (errno != EEXIST || tries >= 100) return std::unexpected(posixError("create " + tmp, errno));
  }
}

const std::string& spoolFilePath(const spoolFile& f) { return f.path; }

std::string writeSpoolAt(spoolFile& f, std::uint64_t offset, std::string_view bytes) {
  if (f.fd < 0) return "write " + f.path + ": closed";
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(f.fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30),
                         static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would make no progress and loop forever, so it counts as an I/O error.
    if (n <= 0) return posixError("write " + f.path, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::string placeSpoolFile(spoolFile& f, const std::string& to) {
  if (f.placed) return "move " + f.path + ": already moved";
  if (f.fd >= 0) {
    int fd = f.fd;
    // Cleared before the close, so that the closer cannot close the same number again after it may
    // have passed to another file.
    f.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return posixError("close " + f.path, errno);
  }
  if (std::string err = moveFileKeeping(f.path, to); !err.empty()) return err;
  f.placed = true;
  f.path = to;
  return {};
}

}  // namespace witness
