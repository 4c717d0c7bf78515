// The node's output: `say` prints one coloured line and appends it, with the
// local time, to the log file, which is moved aside once it passes 512 KiB.
// The log stays open, and each line reaches it in one write as it is said,
// before the console shows it: a node killed at any moment has logged every
// line it showed.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "witness/core/format.h"

namespace witness {

// Where output goes: standard output (or a capture) and the log file.
struct outputSink {
  std::string logFile;              // the log's path (the node's is settings::logPath)
  std::string* captured = nullptr;  // when set, console bytes are appended here instead
};

// Writes bytes to the console (or the capture); errors are ignored.
void consoleWrite(const outputSink& out, std::string_view bytes);

// Fills format with args, writes colour + text + reset + line feed to the
// console and "YYYY-MM-DD HH:MM:SS text" to the log. Every text argument is
// made terminal-safe first (the platform's texts can hold control
// characters), and a URL password in it shows as "***"; a path (pathArg)
// keeps its backslashes; the format and the
// colours are written as they are. The line that takes the log past 512 KiB
// is its last: the log is moved aside right after it. When the log cannot
// be opened, that is said once on the console, where every line still goes;
// every other failure is silent.
void say(const outputSink& out, std::string_view colour, std::string_view format,
         std::initializer_list<fmtArg> args = {});

// "HH:MM:SS" and "HH:MM" of the local time at the given instant.
std::string clockText(long long unixSeconds, bool withSeconds);

}  // namespace witness
