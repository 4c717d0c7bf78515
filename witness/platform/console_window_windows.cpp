// The console window on Windows: its title, its taskbar button, and the wait
// for a key in a window that was opened for this process alone.
#include <windows.h>

#include <string>

#include "witness/platform/console.h"
#include "witness/platform/console_window.h"
#include "witness/platform/wide_windows.h"

namespace witness {

bool stdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
}

void setConsoleTitle(std::string_view title) {
  if (GetConsoleWindow() == nullptr) return;
  (void)SetConsoleTitleW(wideFromUtf8(title).c_str());
}

void flashConsoleWindow() {
  HWND window = GetConsoleWindow();
  if (window == nullptr) return;
  FLASHWINFO f{};
  f.cbSize = sizeof f;
  f.hwnd = window;
  f.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the window comes to the front
  f.uCount = 0;
  f.dwTimeout = 0;
  (void)FlashWindowEx(&f);
}

// A console with this process alone on it was made for it: closing the
// process would close the window before its text could be read.
void holdOwnConsole() {
  DWORD ids[2];
  if (GetConsoleProcessList(ids, 2) != 1) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  writeStdout("\n按任意键关闭窗口 / press any key to close this window\n");
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD rec{};
    DWORD n = 0;
    if (!ReadConsoleInputW(in, &rec, 1, &n) || n == 0) return;
    if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace witness
