// One node per folder: a lock file beside the state file, held for the whole
// run. The system lets go of it when the process ends, however it ends, so a
// lock left by a dead process is simply taken over. Effects live in
// folder_lock_posix.cpp (flock) and folder_lock_windows.cpp (a file opened
// without sharing).
#pragma once

#include <string>

namespace witness {

enum class lockResult { taken, heldByAnother, failed };

// Takes the lock at path, creating the file when needed, and keeps it until
// the process ends. heldByAnother: a running process holds it. failed: the
// file cannot be made or opened (the node then runs without a lock).
lockResult takeFolderLock(const std::string& path);

}  // namespace witness
