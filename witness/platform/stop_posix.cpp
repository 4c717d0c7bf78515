#include <signal.h>

#include <initializer_list>

#include "witness/platform/stop.h"

namespace witness {
namespace {

volatile sig_atomic_t requested = 0;

void noteStop(int) { requested = 1; }

}  // namespace

void watchForStop() {
  struct sigaction sa {};
  sa.sa_handler = noteStop;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART, so a sleep or a wait returns early; SA_RESETHAND, so a
  // second Ctrl-C ends the process at once.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool stopRequested() { return requested != 0; }

void stopDone() {}

}  // namespace witness
