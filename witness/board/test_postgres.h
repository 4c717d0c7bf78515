// A throwaway PostgreSQL server for tests: initdb and postgres from Debian's
// postgresql package, run in a temporary folder on a free loopback port, as
// an unprivileged user when the tests run as root (postgres refuses root),
// ended when the test process ends (and when it dies). One server a
// process; each test makes a database of its own on it.
// POSIX only (fork, setuid).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace witness {

namespace testpg {

namespace fs = std::filesystem;

// The folder with initdb and postgres: WITNESS_POSTGRES_BIN, else the newest
// /usr/lib/postgresql/N/bin.
inline fs::path binFolder() {
  if (const char* b = std::getenv("WITNESS_POSTGRES_BIN"); b != nullptr && *b != 0) return b;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "postgres")) found.push_back(e.path() / "bin");
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.empty() ? fs::path() : found.back();
}

// Starts argv as the unprivileged user (when root), its output to logPath;
// the child gets SIGQUIT (postgres's immediate shutdown) if this process dies.
inline pid_t spawnAs(const std::vector<std::string>& argv, const fs::path& logPath) {
  const bool root = geteuid() == 0;
  const passwd* nobody = root ? getpwnam("nobody") : nullptr;
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 0;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 0;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
  prctl(PR_SET_PDEATHSIG, SIGQUIT);
  if (getppid() != parent) _exit(0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

struct server {
  fs::path folder;
  pid_t pid = -1;
  int port = 0;
  std::string error;  // why it could not start

  server() {
    const fs::path bin = binFolder();
    if (bin.empty()) {
      error = "no PostgreSQL server found (Debian's postgresql package; ./dev test installs it)";
      return;
    }
    char pattern[] = "/tmp/witness-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "no temporary folder";
      return;
    }
    folder = pattern;
    chmod(folder.c_str(), 0755);  // the unprivileged user reaches its data folder through it
    const fs::path data = folder / "data";
    fs::create_directory(data);
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody != nullptr) {
        (void)chown(data.c_str(), nobody->pw_uid, nobody->pw_gid);
        (void)chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid);
      }
    }
    const fs::path log = folder / "server.log";
    pid_t init = spawnAs({(bin / "initdb").string(), "-D", data.string(), "-U", "board",
                          "--auth=trust", "-N", "-E", "UTF8", "--locale=C"},
                         log);
    int status = 0;
    waitpid(init, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      error = "initdb failed; see " + log.string();
      return;
    }
    for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
      port = freePort();
      pid_t p = spawnAs({(bin / "postgres").string(), "-D", data.string(), "-k", folder.string(),
                         "-p", std::to_string(port), "-c", "listen_addresses=127.0.0.1", "-F"},
                        log);
      const std::string info = conninfo("postgres");
      for (int i = 0; i < 600; ++i) {
        if (PQping(info.c_str()) == PQPING_OK) {
          pid = p;
          break;
        }
        if (waitpid(p, &status, WNOHANG) == p) break;  // the port was taken: another try
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid < 0 && waitpid(p, &status, WNOHANG) == 0) {
        kill(p, SIGQUIT);
        waitpid(p, &status, 0);
      }
    }
    if (pid < 0) error = "postgres did not start; see " + log.string();
  }
  ~server() {
    if (pid > 0) {
      kill(pid, SIGQUIT);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }

  std::string conninfo(const std::string& db) const {
    return "host=127.0.0.1 port=" + std::to_string(port) + " user=board dbname=" + db;
  }
  std::string url(const std::string& db) const {
    return "postgresql://board@127.0.0.1:" + std::to_string(port) + "/" + db;
  }
};

inline server& shared() {
  static server s;
  return s;
}

}  // namespace testpg

// The URL of a new, empty database on this process's test server, or an
// empty text after a test failure that says why there is none.
inline std::string freshPostgresDatabase() {
  testpg::server& s = testpg::shared();
  if (!s.error.empty()) {
    ADD_FAILURE() << s.error;
    return "";
  }
  static int made = 0;
  const std::string name = "board_test_" + std::to_string(++made);
  PGconn* c = PQconnectdb(s.conninfo("postgres").c_str());
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) ADD_FAILURE() << "CREATE DATABASE: " << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return ok ? s.url(name) : "";
}

}  // namespace witness
