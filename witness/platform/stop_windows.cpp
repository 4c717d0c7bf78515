#include <windows.h>

#include "witness/platform/stop.h"

namespace witness {
namespace {

volatile LONG requested = 0;
HANDLE doneEvent = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are noted the first
// time; a closing console, a log-off or a shutdown end the process once this
// returns, so it waits a little for the node to save.
BOOL WINAPI noteStop(DWORD event) {
  if (InterlockedExchange(&requested, 1) != 0 &&
      (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
    return FALSE;  // the second one: the default, which ends the process
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (doneEvent != nullptr) WaitForSingleObject(doneEvent, 4000);
  }
  return TRUE;
}

}  // namespace

void watchForStop() {
  doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(noteStop, TRUE);
}

bool stopRequested() { return InterlockedCompareExchange(&requested, 0, 0) != 0; }

void stopDone() {
  if (doneEvent != nullptr) SetEvent(doneEvent);
}

}  // namespace witness
