#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "witness/platform/command.h"

extern char** environ;

namespace witness {
namespace {

// What a supervisor reports when its command has ended.
struct report {
  int execError = 0;  // errno of a failed exec, 0 when the shell started
  int exitStatus = 0;
  int signal = 0;
  int killedAtLimit = 0;
};

// A started command: its supervisor, a process that runs the command in a
// process group of its own, watches the limit and ends the group. The node
// holds the write end of a pipe whose closing (the node ended, however)
// tells the supervisor to end the group at once, and the read end of the
// pipe the supervisor reports on.
struct running {
  pid_t supervisor = -1;
  int lifeFd = -1;
  int reportFd = -1;
};
running slots[2];

running& slotOf(commandSlot s) { return slots[s == commandSlot::alarm ? 0 : 1]; }

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// In a child: standard input and output from and to /dev/null, every other
// descriptor but `keep` closed, so the command holds none of the node's
// connections or pipes open.
void detachDescriptors(int keep1, int keep2) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd)
    if (fd != keep1 && fd != keep2) close(fd);
}

void writeAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The supervisor's life, after fork: only async-signal-safe calls.
[[noreturn]] void supervise(char* const argv[], char* const envp[], double limitSeconds, int lifeFd,
                            int reportFd) {
  detachDescriptors(lifeFd, reportFd);
  // Ctrl-C reaches the node's whole process group; the supervisor outlives
  // the node only to end the command, which it learns from lifeFd.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) _exit(1);
  report r;
  pid_t child = fork();
  if (child < 0) {
    r.execError = errno;
    writeAll(reportFd, &r, sizeof r);
    _exit(0);
  }
  if (child == 0) {
    setpgid(0, 0);
    // The command starts as from a shell: no signal ignored or caught.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    close(lifeFd);
    close(reportFd);
    execve(argv[0], argv, envp);
    int e = errno;
    writeAll(execPipe[1], &e, sizeof e);
    _exit(127);
  }
  setpgid(child, child);
  close(execPipe[1]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool shellDone = false;
  for (;;) {
    if (!shellDone) {
      int ws = 0;
      pid_t done = waitpid(child, &ws, WNOHANG);
      if (done == child) {
        shellDone = true;
        if (WIFEXITED(ws)) r.exitStatus = WEXITSTATUS(ws);
        if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
      }
    }
    // Done once nothing of the group is left.
    if (shellDone && kill(-child, 0) != 0 && errno == ESRCH) break;
    if (secondsSince(start) >= limitSeconds) {
      r.killedAtLimit = 1;
      kill(-child, SIGKILL);
      break;
    }
    pollfd life{lifeFd, POLLIN, 0};
    int ready = poll(&life, 1, 50);
    if (ready > 0) {  // the node ended
      kill(-child, SIGKILL);
      _exit(0);
    }
  }
  if (!shellDone) {
    int ws = 0;
    while (waitpid(child, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(ws)) r.exitStatus = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  }
  int e = 0;
  if (read(execPipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) r.execError = e;
  writeAll(reportFd, &r, sizeof r);
  _exit(0);
}

void release(running& s) {
  if (s.lifeFd >= 0) close(s.lifeFd);
  if (s.reportFd >= 0) close(s.reportFd);
  if (s.supervisor > 0) {
    int ws = 0;
    while (waitpid(s.supervisor, &ws, 0) < 0 && errno == EINTR) {
    }
  }
  s = running{};
}

// Reads the supervisor's report when `wait` or when it is there.
std::optional<commandOutcome> collect(running& s, bool wait) {
  if (s.supervisor <= 0) return std::nullopt;
  pollfd p{s.reportFd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, wait ? -1 : 0)) < 0 && errno == EINTR) {
  }
  if (ready == 0) return std::nullopt;
  report r;
  ssize_t n;
  while ((n = read(s.reportFd, &r, sizeof r)) < 0 && errno == EINTR) {
  }
  commandOutcome o;
  if (n != static_cast<ssize_t>(sizeof r)) {
    o.startError = "the supervisor ended without a report";
  } else if (r.execError != 0) {
    o.startError = std::string("/bin/sh: ") + std::strerror(r.execError);
  } else {
    o.exitStatus = r.exitStatus;
    o.signal = r.signal;
    o.killedAtLimit = r.killedAtLimit != 0;
  }
  release(s);
  return o;
}

}  // namespace

std::string startCommand(commandSlot slot, const std::string& command, const envVars& extra,
                         std::chrono::seconds limit) {
  running& s = slotOf(slot);
  if (s.supervisor > 0) {
    // An outcome not yet collected is dropped here: the slot is wanted again.
    if (!collect(s, false)) return "the previous command is still running";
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

  int life[2], rep[2];
  if (pipe2(life, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  if (pipe2(rep, O_CLOEXEC) != 0) {
    int e = errno;
    close(life[0]);
    close(life[1]);
    return std::string("pipe: ") + std::strerror(e);
  }
  pid_t supervisor = fork();
  if (supervisor == 0) {
    close(life[1]);
    close(rep[0]);
    supervise(argv, envp.data(), static_cast<double>(limit.count()), life[0], rep[1]);
  }
  int forkError = errno;
  close(life[0]);
  close(rep[1]);
  if (supervisor < 0) {
    close(life[1]);
    close(rep[0]);
    return std::string("fork: ") + std::strerror(forkError);
  }
  s = running{supervisor, life[1], rep[0]};
  return {};
}

std::optional<commandOutcome> commandEnded(commandSlot slot) {
  return collect(slotOf(slot), false);
}

std::optional<commandOutcome> waitForCommand(commandSlot slot) {
  return collect(slotOf(slot), true);
}

}  // namespace witness
