// Saved files on POSIX: lstat for what a path is, O_NOFOLLOW for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "witness/platform/saved_files.h"

namespace witness {
namespace {

std::string posixFault(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

}  // namespace

savedEntry savedEntryAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return savedEntry::missing;
  if (S_ISDIR(st.st_mode)) return savedEntry::directory;
  if (S_ISREG(st.st_mode)) return savedEntry::regularFile;
  return savedEntry::other;
}

std::expected<std::string, std::string> readSavedFile(const std::string& path, std::size_t cap) {
  // An early refusal only: the path may change before the open, so the fstat on the open
  // descriptor decides. A directory passes here and is refused there.
  if (savedEntryAt(path) == savedEntry::other)
    return std::unexpected(path + ": a link or special file, not a regular file");
  // O_NONBLOCK: a pipe put in the folder's place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return std::unexpected(path + ": a link or special file, not a regular file");
    return std::unexpected(posixFault(path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(path + ": a link or special file, not a regular file");
  }
  std::string out;
  std::size_t used = 0;
  // One byte above the reported size leaves room for the read that meets the end: a 100-byte file
  // gets 101 and needs no growth. A size of zero, or one not below cap, starts with at most 65536.
  std::size_t room = st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) < cap
                         ? static_cast<std::size_t>(st.st_size) + 1
                         : std::min<std::size_t>(cap + 1, 65536);
  for (;;) {
    // Growth stops at cap + 1, the extra byte that proves a file too large: with cap 100000, room
    // goes from 65536 to 100001.
    if (used == room) room = std::min(room * 2, cap + 1);
    ssize_t n = 0;
    // The first used bytes are kept and the rest is not zeroed first. The callback returns the
    // valid length, which stays at used when the read fails.
    out.resize_and_overwrite(room, [&](char* buf, std::size_t) {
      n = ::read(fd, buf + used, room - used);
      return used + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(posixFault(path, err));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > cap) {
      ::close(fd);
      return std::unexpected(path + ": larger than " + std::to_string(cap) + " bytes");
    }
  }
  ::close(fd);
  out.resize(used);
  return out;
}

}  // namespace witness
