#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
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
// process group of its own, watches the limit and ends the group, and, as
// the subreaper of everything the command starts, whatever left the group
// (setsid, a daemon's double fork) too. The node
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

// In the supervisor: the decimal digits of n into buf, which ends at end.
char* digitsOf(long n, char* end) {
  *--end = '\0';
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  return end;
}

// In the supervisor: sends SIGKILL to each of its children, read from
// /proc/<pid>/task/<pid>/children (the supervisor has one thread). False when
// the list cannot be read.
bool killChildren() {
  char num[24];
  const char* pid = digitsOf(getpid(), num + sizeof num);
  char path[96] = "/proc/";
  std::size_t at = 6;
  auto put = [&](const char* t) {
    for (; *t != '\0' && at + 1 < sizeof path; ++t) path[at++] = *t;
    path[at] = '\0';
  };
  put(pid);
  put("/task/");
  put(pid);
  put("/children");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  long child = 0;
  bool inNumber = false;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        child = child * 10 + (buf[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        kill(static_cast<pid_t>(child), SIGKILL);
        child = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) kill(static_cast<pid_t>(child), SIGKILL);
  close(fd);
  return true;
}

// In the supervisor: ends the command's group, then every process of the
// command that left it. Each killed process's children come to the
// supervisor, its subreaper, and are killed in turn, until none is left.
// Returns the shell's wait status when it was still to be collected.
void endEverything(pid_t shell, bool& shellDone, int& shellStatus) {
  kill(-shell, SIGKILL);
  for (;;) {
    bool listed = killChildren();
    int ws = 0;
    pid_t done = waitpid(-1, &ws, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return;  // no child is left
    if (done == shell && !shellDone) {
      shellDone = true;
      shellStatus = ws;
    }
    // Without the list (no /proc), the group is all that can be reached.
    if (!listed) kill(-shell, SIGKILL);
  }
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

#ifdef __linux__
  // Whatever the command starts and orphans becomes the supervisor's child,
  // however it left the command's group.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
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
  int shellStatus = 0;
  for (;;) {
    // The shell's end, and that of anything orphaned that came here.
    bool childLeft = true;
    for (;;) {
      int ws = 0;
      pid_t done = waitpid(-1, &ws, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) childLeft = false;
      if (done <= 0) break;
      if (done == child) {
        shellDone = true;
        shellStatus = ws;
      }
    }
    // Done once nothing the command started is left: with the supervisor as
    // subreaper, every process of the command descends from one of its
    // children. Elsewhere the group is what can be watched.
#ifdef __linux__
    if (shellDone && !childLeft) break;
#else
    if (shellDone && kill(-child, 0) != 0 && errno == ESRCH) break;
#endif
    if (secondsSince(start) >= limitSeconds) {
      r.killedAtLimit = 1;
      endEverything(child, shellDone, shellStatus);
      break;
    }
    pollfd life{lifeFd, POLLIN, 0};
    int ready = poll(&life, 1, 50);
    if (ready > 0) {  // the node ended, or asked for the command's end
      endEverything(child, shellDone, shellStatus);
      _exit(0);
    }
  }
  if (!shellDone) {
    while (waitpid(child, &shellStatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(shellStatus)) r.exitStatus = WEXITSTATUS(shellStatus);
  if (WIFSIGNALED(shellStatus)) r.signal = WTERMSIG(shellStatus);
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

// Reads the supervisor's report when `wait` or when it is there; a wait
// gives up as soon as giveUp, when given, says so.
std::optional<commandOutcome> collect(running& s, bool wait,
                                      const std::function<bool()>& giveUp = {}) {
  if (s.supervisor <= 0) return std::nullopt;
  pollfd p{s.reportFd, POLLIN, 0};
  int ready;
  for (;;) {
    // A signal (Ctrl-C) ends a poll at once; giveUp is asked then, and
    // every tenth of a second besides.
    ready = poll(&p, 1, !wait ? 0 : giveUp ? 100 : -1);
    if (ready > 0 || (ready == 0 && !wait)) break;
    if (ready < 0 && errno != EINTR) break;
    if (giveUp && giveUp()) return std::nullopt;
  }
  if (ready <= 0) return std::nullopt;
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

std::optional<commandOutcome> waitForCommand(commandSlot slot,
                                             const std::function<bool()>& giveUp) {
  return collect(slotOf(slot), true, giveUp);
}

void endCommands() {
  for (running& s : slots) {
    if (s.supervisor <= 0) continue;
    // The supervisor ends everything of the command once the pipe closes.
    close(s.lifeFd);
    s.lifeFd = -1;
    release(s);
  }
}

}  // namespace witness
