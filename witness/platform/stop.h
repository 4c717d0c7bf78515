// The user's wish to stop the node: Ctrl-C, a closed console or terminal, a
// request to terminate. Once watched, the first such wish is only noted, so
// that the node can save its work and end by itself; a second one ends the
// process at once. Effects live in stop_posix.cpp and stop_windows.cpp.
#pragma once

namespace witness {

// Starts watching: from now on a stop request sets the flag that
// stopRequested reads instead of ending the process.
void watchForStop();

// True once a stop was requested.
bool stopRequested();

// Called by the node when it has saved its work and is about to end: on
// Windows a closing console waits for this (a few seconds at most).
void stopDone();

}  // namespace witness
