// witness-board: the community board where witness nodes swap signed
// checkpoints. It relays and never judges: a node believes only the notes
// whose signatures it verified itself.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "witness/board/address_quota.h"
#include "witness/board/board_arguments.h"
#include "witness/board/board_http.h"
#include "witness/board/board_store.h"
#include "witness/board/note_writer.h"
#include "witness/board/page_cache.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/texts/redact.h"
#include "witness/platform/stop.h"

int main(int argc, char** argv) {
  using namespace witness;
  std::vector<std::string> args(argv, argv + argc);
  auto settings = parseBoardArguments(args);
  if (!settings) {
    std::fprintf(stderr, "witness-board: %s\n", settings.error().c_str());
    return 2;
  }
  if (settings->Help) {
    std::fputs(boardUsageText().c_str(), stdout);
    return 0;
  }
  if (settings->Version) {
    std::fputs(boardVersionText().c_str(), stdout);
    return 0;
  }
  auto store = openBoardStore(settings->Db);
  if (!store) {
    std::fprintf(stderr, "witness-board: %s\n", store.error().c_str());
    return 1;
  }
  watchForStop();
  // A client gone before its reply was written is the connection's end, not the board's.
  std::signal(SIGPIPE, SIG_IGN);
  addressQuota quota;
  quota.Limit = settings->NewKeysPerAddress;
  noteWriterPtr writer = startNoteWriter(**store);
  pageCache pages;
  board b{.Store = store->get(), .Writer = writer.get(), .Quota = &quota, .Pages = &pages};
  const std::string db = settings->Db.postgres ? maskUrlPasswords(settings->Db.where)
                                               : "sqlite:" + settings->Db.where;
  httpSettings http{.Host = settings->Host,
                    .Port = settings->Port,
                    .Threads = settings->Threads,
                    .ForwardedFor = settings->ForwardedFor};
  // The tests' seam: a whole number of seconds, nothing else taken.
  if (const char* shift = std::getenv(kClockShiftVariable); shift != nullptr && *shift != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(shift, &end, 10);
    if (*end != '\0') {
      std::fprintf(stderr, "witness-board: %s is not a whole number of seconds\n", kClockShiftVariable);
      return 2;
    }
    http.ClockShift = seconds;
  }
  const std::string host = http.Host.find(':') != std::string::npos ? "[" + http.Host + "]" : http.Host;
  std::string failed = serveBoard(
      b, http, [] { return stopRequested(); },
      [&](int port) {
        std::printf("witness-board %s: listening on http://%s:%d, notes in %s\n",
                    std::string(kVersion).c_str(),
                    host.c_str(), port, db.c_str());
        std::fflush(stdout);
      });
  writer.reset();  // the queued posts are written before the database closes
  if (!failed.empty()) {
    std::fprintf(stderr, "witness-board: %s\n", failed.c_str());
    return 1;
  }
  return 0;
}
