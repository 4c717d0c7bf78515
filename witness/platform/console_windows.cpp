// The Windows console: UTF-8 output and colour sequences, switched on through
// kernel32 functions looked up by name at run time.
#include <windows.h>

#include "witness/core/fast/utf8_chunk.h"
#include "witness/platform/console.h"

namespace witness {
namespace {

// GetProcAddress returns a generic function pointer; going through void(*)()
// keeps the conversion to the real signature free of cast warnings.
template <typename Fn>
Fn lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

// Sets the output code page to 65001, then adds 0x0004 (virtual terminal
// processing) to the mode of standard output. Every result is ignored: the mode
// is set even when reading it failed (then to 0x0004 alone). Then switches off
// QuickEdit on the console input, keeping its other flags: a selection made
// with the mouse would otherwise hold every write, and so the whole node,
// until it ends. Input that is not a console is left alone. A function that
// cannot be found skips its step.
void setupConsole() {
  using setConsoleOutputCPFn = BOOL(WINAPI*)(UINT);
  using getStdHandleFn = HANDLE(WINAPI*)(DWORD);
  using getConsoleModeFn = BOOL(WINAPI*)(HANDLE, LPDWORD);
  using setConsoleModeFn = BOOL(WINAPI*)(HANDLE, DWORD);

  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return;
  auto setConsoleOutputCP = lookUp<setConsoleOutputCPFn>(kernel32, "SetConsoleOutputCP");
  auto getStdHandle = lookUp<getStdHandleFn>(kernel32, "GetStdHandle");
  auto getConsoleMode = lookUp<getConsoleModeFn>(kernel32, "GetConsoleMode");
  auto setConsoleMode = lookUp<setConsoleModeFn>(kernel32, "SetConsoleMode");

  if (setConsoleOutputCP != nullptr) (void)setConsoleOutputCP(65001);
  if (getStdHandle == nullptr) return;
  HANDLE out = getStdHandle(static_cast<DWORD>(-11));  // STD_OUTPUT_HANDLE
  DWORD mode = 0;
  if (getConsoleMode != nullptr) (void)getConsoleMode(out, &mode);
  if (setConsoleMode != nullptr) (void)setConsoleMode(out, mode | 0x0004);

  HANDLE in = getStdHandle(static_cast<DWORD>(-10));  // STD_INPUT_HANDLE
  DWORD inMode = 0;
  if (getConsoleMode == nullptr || setConsoleMode == nullptr || !getConsoleMode(in, &inMode)) return;
  // ENABLE_EXTENDED_FLAGS (0x0080) makes the console take the cleared
  // ENABLE_QUICK_EDIT_MODE (0x0040).
  (void)setConsoleMode(in, (inMode & ~DWORD{0x0040}) | 0x0080);
}

// WriteFile passes the bytes through untouched; the console decodes them as
// UTF-8 once the code page is 65001. Nothing is buffered in the process.
void writeStdout(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    // Old consoles refuse very large single writes; a line is far below this.
    // A piece never ends inside a character, which the console would show as
    // two replacement marks.
    DWORD chunk = static_cast<DWORD>(utf8ChunkLength(bytes, 32768));
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace witness
