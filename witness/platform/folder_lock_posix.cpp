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
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return lockResult::taken;  // fd stays open until the process ends
}

}  // namespace witness
