/*
 * Writes the secret to a temporary file beside its destination, syncs it, and only then gives it
 * to moveFileKeeping; a failure after the create unlinks the temporary file and returns an error
 * text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "witness/platform/files.h"
#include "witness/platform/private_file.h"

namespace witness {

std::string createPrivateFile(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++);
  auto failed = [&](std::string_view what, int err) {
    ::unlink(tmp.c_str());
    return std::string(what) + " " + tmp + ": " + std::generic_category().message(err);
  };
  int fd;
  do {
    // O_EXCL turns a leftover file of the same name into an error, so the secret never lands in a
    // file that already has wider permissions.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return "create " + tmp + ": " + std::generic_category().message(errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return failed("write", err);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failed("sync", err);
  }
  ::close(fd);
  if (std::string err = moveFileKeeping(tmp, path); !err.empty()) {
    ::unlink(tmp.c_str());
    return err;
  }
  // The new name is an entry in the directory, so the directory is synced as well. A failure here
  // is ignored, because the file is already in place.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

}  // namespace witness
