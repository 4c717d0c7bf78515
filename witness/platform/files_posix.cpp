#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "witness/platform/files.h"

namespace witness {
namespace {

// The one place where an errno value becomes text: "<context>: <reason>".
std::string posixError(std::string_view context, int err) {
  std::string out(context);
  out += ": ";
  out += std::generic_category().message(err);
  return out;
}

// Writes all of bytes to fd, retrying partial writes and interruptions.
// Returns 0 on success, else the errno of the failing write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string directoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

// The path that path leads to through symbolic links, followed one at a time
// so that a link to a file not yet created leads to that file's path; path
// itself when it is no link. Gives up (keeping the last path) after 40 links.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
  }
  return path;
}

// The temporary file names of replaceFile for the file named base:
// "<base>.tmp-<pid>-<n>". The pid, or nothing for any other name.
std::optional<pid_t> temporaryOwner(std::string_view name, std::string_view base) {
  std::string prefix = std::string(base) + ".tmp-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::size_t dash = name.find('-');
  auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) || !digits(name.substr(dash + 1)))
    return std::nullopt;
  long long pid = 0;
  for (char c : name.substr(0, std::min<std::size_t>(dash, 12))) pid = pid * 10 + (c - '0');
  return static_cast<pid_t>(pid);
}

}  // namespace

std::optional<std::string> executablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    // The link may have been cut short: try again with a larger buffer.
    if (buf.size() >= (std::size_t{1} << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string siblingPath(const std::string& exe, std::string_view name) {
  std::filesystem::path p = std::filesystem::path(exe).parent_path() / std::filesystem::path(name);
  return p.lexically_normal().string();
}

std::expected<std::string, std::string> readWholeFile(const std::string& path,
                                                      std::uint64_t maxBytes) {
  // Non-blocking: a FIFO at the path must not hold the node in open(). A
  // regular file reads the same either way.
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(posixError("read " + path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(posixError("read " + path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected("read " + path + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::unexpected("read " + path + ": " + std::to_string(st.st_size) +
                           " bytes, more than " + std::to_string(maxBytes) + " it may hold");
  }
  // Read straight into the text, growing it when the file grew since fstat.
  std::string out;
  std::size_t used = 0;
  std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  for (;;) {
    if (used == room) room *= 2;
    ssize_t n = 0;
    out.resize_and_overwrite(room, [&](char* buf, std::size_t) {
      n = ::read(fd, buf + used, room - used);
      return used + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(posixError("read " + path, err));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

bool fileHolds(const std::string& path, std::string_view bytes) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) == bytes.size();
  char chunk[65536];
  while (same) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && bytes.empty();
      break;
    }
    auto got = static_cast<std::size_t>(n);
    same = got <= bytes.size() && std::memcmp(chunk, bytes.data(), got) == 0;
    bytes.remove_prefix(std::min(got, bytes.size()));
  }
  ::close(fd);
  return same;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> freeBytesAt(const std::string& dir) {
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

bool anythingAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string replaceFile(const std::string& linkOrPath, std::string_view bytes) {
  const std::string path = followLinks(linkOrPath);
  static std::atomic<unsigned> counter{0};
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = openRetrying(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return posixError("create " + tmp, errno);

  // An existing file keeps its read and write bits, never losing the owner's;
  // execute and set-id bits are not carried over. A new file gets 644 less the
  // umask.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd, (old.st_mode & 0666) | 0600);
  }

  std::string err;
  if (int e = writeAll(fd, bytes); e != 0) {
    err = posixError("write " + tmp, e);
  } else if (::fsync(fd) != 0) {
    err = posixError("sync " + tmp, errno);
  }
  if (::close(fd) != 0 && err.empty() && errno != EINTR) err = posixError("close " + tmp, errno);
  if (err.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = posixError("rename " + tmp + " to " + path, errno);
  }
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return err;
  }

  // Make the rename itself durable. The file already holds the new content, so
  // a failure here is not reported.
  int dirFd = openRetrying(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

void removeStaleTemporaries(const std::string& path) {
  const std::string target = followLinks(path);
  const std::string dir = directoryOf(target);
  const std::string base = std::filesystem::path(target).filename().string();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    auto pid = temporaryOwner(e->d_name, base);
    if (!pid) continue;
    // A process that still runs may be about to rename its file.
    if (*pid > 0 && (::kill(*pid, 0) == 0 || errno == EPERM)) continue;
    (void)::unlink((dir + "/" + e->d_name).c_str());
  }
  ::closedir(d);
}

std::optional<fileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  fileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.identity = static_cast<std::uint64_t>(st.st_ino);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  s.settled = nowNs - s.modified > std::int64_t{2} * 1000000000;
  return s;
}

std::string moveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return posixError("move " + from + " to " + to, errno);
  }
  return {};
}

std::string moveFileKeeping(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  // A file system without the flag: check, then move.
  if (err == EINVAL || err == ENOSYS) {
    err = fileExists(to) ? EEXIST : ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (err == 0) return {};
  }
  return posixError("move " + from + " to " + to, err);
}

}  // namespace witness
