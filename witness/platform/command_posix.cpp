#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "witness/platform/command.h"

extern char** environ;

namespace witness {
namespace {

// The supervisor of the command started last: it runs the command in a
// process group of its own and ends the group at the limit.
pid_t lastSupervisor = -1;

void pause50ms() {
  timespec t{0, 50 * 1000 * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// In a child: standard input and output from and to /dev/null, every other
// descriptor closed, so the command holds none of the node's connections or
// pipes open.
void detachDescriptors() {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) close(fd);
}

}  // namespace

std::string startCommand(const std::string& command, const envVars& extra,
                         std::chrono::seconds limit) {
  if (lastSupervisor > 0) {
    int ws = 0;
    pid_t done = waitpid(lastSupervisor, &ws, WNOHANG);
    if (done == 0) return "the previous alarm command is still running";
    lastSupervisor = -1;
  }

  // Everything the children need is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra)
      replaced = replaced || (entry.starts_with(name) && entry.size() > name.size() &&
                              entry[name.size()] == '=');
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dashC = "-c", text = command;
  char* argv[] = {sh.data(), dashC.data(), text.data(), nullptr};
  const double limitSeconds = static_cast<double>(limit.count());

  pid_t supervisor = fork();
  if (supervisor < 0) return std::string("fork: ") + std::strerror(errno);
  if (supervisor > 0) {
    lastSupervisor = supervisor;
    return {};
  }

  // The supervisor.
  detachDescriptors();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  pid_t child = fork();
  if (child < 0) _exit(1);
  if (child == 0) {
    setpgid(0, 0);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  setpgid(child, child);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int ws = 0;
    pid_t done = waitpid(child, &ws, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (secondsSince(start) >= limitSeconds) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &ws, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pause50ms();
  }
  _exit(0);
}

}  // namespace witness
