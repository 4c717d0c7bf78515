#include <unistd.h>

#include "witness/platform/console_window.h"

namespace witness {

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// A terminal's title belongs to the shell that runs in it.
void setConsoleTitle(std::string_view) {}

// A terminal's own bell setting (urgency, a visual bell) covers this.
void flashConsoleWindow() {}

// A terminal outlives the programs run in it.
void holdOwnConsole() {}

}  // namespace witness
