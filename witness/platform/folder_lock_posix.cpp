#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "witness/platform/folder_lock.h"

namespace witness {

lockResult takeFolderLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return lockResult::failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? lockResult::heldByAnother : lockResult::failed;
  }
  // The holder's process ID, for a person who looks; the lock itself is flock's.
  // It is written over the previous holder's and the file cut to its length,
  // never emptied first: on ext4, emptying a file that holds data took half a
  // millisecond of every start.
  std::string pid = std::to_string(::getpid()) + "\n";
  const auto length = static_cast<off_t>(pid.size());
  if (::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(length))
    (void)!::ftruncate(fd, length);
  return lockResult::taken;  // fd stays open until the process ends
}

}  // namespace witness
