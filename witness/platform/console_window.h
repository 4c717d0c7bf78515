// The console window around the node: whether standard output is a terminal,
// its title, a flash of its taskbar button, and the wait that keeps a window
// the process has to itself open until its text is read. Effects live in
// console_window_posix.cpp and console_window_windows.cpp.
#pragma once

#include <string_view>

namespace witness {

// True when standard output is a terminal (a console window on Windows), not
// a file, a pipe or the journal.
bool stdoutIsTerminal();

// Sets the title of the console window (UTF-8). Outside Windows, and without
// a console window, does nothing.
void setConsoleTitle(std::string_view title);

// Flashes the console window's taskbar button until the window is brought
// to the front. Outside Windows, and without a console window, does nothing.
void flashConsoleWindow();

// When this process is alone on its console window (started by a
// double-click or a drop onto its icon), waits for a key so the window stays
// open until its text is read. Elsewhere, and on other systems, returns at once.
void holdOwnConsole();

}  // namespace witness
