#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "witness/platform/console.h"

namespace witness {

// A POSIX terminal already takes UTF-8 and colour sequences. Output errors
// are ignored, so a reader of standard output that goes away (a closed pipe)
// must give a failed write, not a signal that ends the node; so must a file
// that would pass the process's file-size limit (ulimit -f), whose write
// error is then reported like any other.
void setupConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// write(2) leaves nothing buffered in the process, so every byte written has
// reached the terminal or pipe even if the process is killed right after.
void writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace witness
