#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "witness/platform/folder_lock.h"

namespace witness {

lockOutcome takeFolderLock(const std::string& path) {
  auto failed = [&path](const char* why) {
    return lockOutcome{lockResult::failed, path + ": " + why};
  };
  // Non-blocking, so that a FIFO at the path cannot hold the node in open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed("not a regular file");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return {lockResult::heldByAnother, {}};
    return failed(std::strerror(err));
  }
  // The holder's process ID, for a person who looks; the lock itself is flock's.
  // It is written over the previous holder's and the file cut to its length,
  // never emptied first: on ext4, emptying a file that holds data took half a
  // millisecond of every start.
  std::string pid = std::to_string(::getpid()) + "\n";
  const auto length = static_cast<off_t>(pid.size());
  if (::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(length))
    (void)!::ftruncate(fd, length);
  return {lockResult::taken, {}};  // fd stays open until the process ends
}

}  // namespace witness
