// Standard output and the console preparation that a Windows console needs.
#pragma once

#include <string_view>

namespace witness {

// Makes the console show UTF-8 and interpret colour sequences. Every failure
// is ignored; outside Windows it does nothing.
void setupConsole();

// Writes bytes to standard output and flushes; errors are ignored.
void writeStdout(std::string_view bytes);

}  // namespace witness
