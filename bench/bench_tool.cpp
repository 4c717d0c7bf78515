// Helpers for the cycle benchmarks of bench/run.sh:
//   bench_tool run OUT CMD [ARGS...]   runs CMD, then appends to OUT one line
//                                      "wall_s user_s sys_s maxrss_kib exit_status"
//                                      (wait4 on the child: its own figures only)
//   bench_tool urls BASE ANCHORS OUT [days]
//                                      writes a curl config that fetches every listing
//                                      page the node asks for (and, with "days", every
//                                      day), each to /dev/null
//   bench_tool state ANCHORS OUT       writes a witness state file in which every
//                                      listed day is already witnessed
//   bench_tool canon DAYFILE OUT       writes the canonical text of a day's payload
// ANCHORS is the anchors.json of a ledger saved by ledger-sim --save.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/state/state_codec.h"

namespace {

using namespace witness;

int fail(const std::string& what) {
  std::fprintf(stderr, "bench_tool: %s\n", what.c_str());
  return 2;
}

bool readFile(const char* path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

bool writeFile(const char* path, std::string_view text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(f);
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int run(const char* out, char** argv) {
  timespec start{}, stop{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return fail("fork failed");
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return fail("wait4 failed");
  clock_gettime(CLOCK_MONOTONIC, &stop);
  double wall = static_cast<double>(stop.tv_sec - start.tv_sec) +
                static_cast<double>(stop.tv_nsec - start.tv_nsec) * 1e-9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = std::fopen(out, "a");
  if (f == nullptr) return fail(std::string("cannot open ") + out);
  std::fprintf(f, "%.4f %.4f %.4f %ld %d\n", wall, seconds(ru.ru_utime), seconds(ru.ru_stime),
               ru.ru_maxrss, code);
  std::fclose(f);
  return 0;
}

std::expected<std::vector<anchor>, std::string> anchorsOf(const char* path) {
  std::string text;
  if (!readFile(path, text)) return std::unexpected(std::string("cannot read ") + path);
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::unexpected(doc.error());
  return bindAnchors(*doc);
}

int urls(const char* base, const char* anchorsPath, const char* out, bool days) {
  auto anchors = anchorsOf(anchorsPath);
  if (!anchors) return fail(anchors.error());
  constexpr std::size_t kPage = 400;  // a full page makes the node ask for the next
  std::string config;
  auto add = [&](const std::string& path) {
    config += "url = \"";
    config += base;
    config += path;
    config += "\"\noutput = \"/dev/null\"\n";
  };
  add("/ledger/anchors?after=");
  for (std::size_t i = kPage; i <= anchors->size(); i += kPage)
    add("/ledger/anchors?after=" + (*anchors)[i - 1].Day);
  if (days)
    for (const anchor& a : *anchors) add("/ledger/days/" + a.Day);
  return writeFile(out, config) ? 0 : fail(std::string("cannot write ") + out);
}

int seedState(const char* anchorsPath, const char* out) {
  auto anchors = anchorsOf(anchorsPath);
  if (!anchors) return fail(anchors.error());
  state st;
  st.NodeID = "0123456789abcdef0123456789abcdef";
  for (const anchor& a : *anchors) st.Seen.set(a.Day, a.ChainHash);
  return writeFile(out, encodeState(st)) ? 0 : fail(std::string("cannot write ") + out);
}

int canon(const char* dayPath, const char* out) {
  std::string text;
  if (!readFile(dayPath, text)) return fail(std::string("cannot read ") + dayPath);
  auto doc = readJSON(std::move(text), readMode::firstValue);
  if (!doc) return fail(doc.error());
  auto rec = bindDayRecord(std::move(*doc));
  if (!rec) return fail(rec.error());
  return writeFile(out, canonical(rootOf(rec->Payload))) ? 0
                                                         : fail(std::string("cannot write ") + out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "run" && argc > 3) return run(argv[2], argv + 3);
  if (cmd == "urls" && (argc == 5 || argc == 6))
    return urls(argv[2], argv[3], argv[4], argc == 6 && std::string_view(argv[5]) == "days");
  if (cmd == "state" && argc == 4) return seedState(argv[2], argv[3]);
  if (cmd == "canon" && argc == 4) return canon(argv[2], argv[3]);
  return fail("usage: bench_tool run OUT CMD... | urls BASE ANCHORS OUT [days] | "
              "state ANCHORS OUT | canon DAYFILE OUT");
}
