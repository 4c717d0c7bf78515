#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "witness/platform/append_file.h"

namespace witness {

struct appendFile {
  int fd = -1;
  std::string path;
};

void appendFileCloser::operator()(appendFile* f) const {
  if (f->fd >= 0) ::close(f->fd);
  delete f;
}

namespace {

std::string posixError(const std::string& what, int e) { return what + ": " + std::strerror(e); }

}  // namespace

std::expected<appendFilePtr, std::string> createAppendFile(const std::string& path) {
  int fd = -1;
  do {
    // O_EXCL makes an existing path an error instead of opening it, and O_APPEND puts each write
    // at the current end of the file. A call interrupted by a signal is tried again.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(posixError("create " + path, errno));
  appendFilePtr f(new appendFile{fd, path});
  return f;
}

std::expected<appendFilePtr, std::string> openAppendFile(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(posixError("open " + path, errno));
  appendFilePtr f(new appendFile{fd, path});
  return f;
}

std::expected<appendFilePtr, std::string> openSharedAppendFile(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(posixError("open " + path, errno));
  appendFilePtr f(new appendFile{fd, path});
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(posixError("open " + path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("open " + path + ": not a regular file");
  return f;
}

std::optional<std::uint64_t> appendFileSize(appendFile& f) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<appendFileStatus> statusOf(appendFile& f) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::nullopt;
  return appendFileStatus{static_cast<std::uint64_t>(st.st_size), st.st_nlink == 0};
}

std::string appendBytes(appendFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop continues with the rest; an error
    // midway leaves the earlier part in the file.
    ssize_t n = ::write(f.fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as EIO rather than retried forever.
    if (n <= 0) return posixError("write " + f.path, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string truncateAppendFile(appendFile& f, std::uint64_t size) {
  if (::ftruncate(f.fd, static_cast<off_t>(size)) != 0) return posixError("truncate " + f.path, errno);
  return {};
}

std::string syncAppendFile(appendFile& f) {
  if (::fsync(f.fd) != 0) return posixError("sync " + f.path, errno);
  return {};
}

}  // namespace witness
