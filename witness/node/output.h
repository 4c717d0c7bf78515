// The node's output: `say` prints one coloured line and appends it, with the
// local time, to the log file, which is moved aside once it passes 512 KiB.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "witness/core/format.h"

namespace witness {

// Log lines held back to be appended together: a round says a line for each
// day it verifies, and one append each would cost more than the day's check.
struct logBatch {
  std::string lines;
  long long since = 0;  // monotonic milliseconds of the first line held
};

// A batch is appended once it holds this much or its first line is this old,
// and by flushLog.
inline constexpr std::size_t kLogBatchBytes = 64 << 10;
inline constexpr long long kLogBatchMillis = 1000;

// Where output goes: standard output (or a capture) and the log file.
struct outputSink {
  std::string logFile;              // the log's path (the node's is settings::logPath)
  std::string* captured = nullptr;  // when set, console bytes are appended here instead
  logBatch* batch = nullptr;        // when set, log lines gather here (console lines never wait)
};

// Appends the lines held in out's batch, if any, to the log.
void flushLog(const outputSink& out);

// Writes bytes to the console (or the capture); errors are ignored.
void consoleWrite(const outputSink& out, std::string_view bytes);

// Fills format with args, writes colour + text + reset + line feed to the
// console and "YYYY-MM-DD HH:MM:SS text" to the log. Every text argument is
// made terminal-safe first (the platform's texts can hold control
// characters), and a URL password in it shows as "***"; a path (pathArg)
// keeps its backslashes; the format and the
// colours are written as they are. Every failure is silent.
void say(const outputSink& out, std::string_view colour, std::string_view format,
         std::initializer_list<fmtArg> args = {});

// "HH:MM:SS" and "HH:MM" of the local time at the given instant.
std::string clockText(long long unixSeconds, bool withSeconds);

}  // namespace witness
