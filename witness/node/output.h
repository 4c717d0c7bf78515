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

#include "witness/core/texts/format.h"

namespace witness {

// A line drawn in place at the foot of a terminal (a long walk's progress):
// the next line said takes its place.
struct footLine {
  bool shown = false;
};

// Where output goes: standard output (or a capture) and the log file.
struct outputSink {
  std::string logFile;              // the log's path (the node's is settings::logPath)
  std::string* captured = nullptr;  // when set, console bytes are appended here instead
  // The console is a terminal: bells ring and a progress line is drawn in
  // place only then, never into a file, a pipe or the journal.
  bool terminal = false;
  footLine* foot = nullptr;  // when set, a line may be drawn in place (terminal only)
};

// Draws text in place of the foot line (carriage return, text, erase to
// the end of the line); nothing unless the console is a terminal with a foot.
void drawFoot(const outputSink& out, std::string_view text);

// Erases the foot line, when one is drawn.
void clearFoot(const outputSink& out);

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

// Appends "YYYY-MM-DD HH:MM:SS text" to the log alone, text as given, in one
// write: a line for the record that the console does without.
void logLine(const outputSink& out, std::string_view text);

// "HH:MM:SS" and "HH:MM" of the local time at the given instant.
std::string clockText(long long unixSeconds, bool withSeconds);

}  // namespace witness
