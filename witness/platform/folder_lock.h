// One node per folder: a lock file beside the state file, held for the whole
// run. The system lets go of it when the process ends, however it ends, so a
// lock left by a dead process is simply taken over. Effects live in
// folder_lock_posix.cpp (flock) and folder_lock_windows.cpp (a file opened
// without sharing).
#pragma once

#include <string>

namespace witness {

enum class lockResult { taken, heldByAnother, failed };

struct lockOutcome {
  lockResult Result = lockResult::failed;
  std::string Reason;  // failed: why, naming the path
};

// Takes the lock at path, creating the file when needed, and keeps it until
// the process ends. heldByAnother: a running process holds it. failed: it
// cannot be taken for another reason (the path is a folder or another kind
// of file, it cannot be made or opened), which Reason tells; the node then
// does not run, since nothing would keep a second one out. Never blocks.
lockOutcome takeFolderLock(const std::string& path);

}  // namespace witness
