// Standard output and the console preparation that a Windows console needs.
#pragma once

#include <string_view>

namespace witness {

// Makes the console show UTF-8 and interpret colour sequences. Every failure
// is ignored. On POSIX it makes a write to a closed pipe or past the
// file-size limit fail instead of raising a signal that ends the process.
void setupConsole();

// Writes bytes to standard output and flushes; errors are ignored.
void writeStdout(std::string_view bytes);

}  // namespace witness
