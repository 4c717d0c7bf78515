#include "witness/node/output.h"

#include <map>
#include <mutex>
#include <vector>

#include "witness/core/texts/redact.h"
#include "witness/node/config.h"
#include "witness/platform/clock.h"
#include "witness/platform/append_file.h"
#include "witness/platform/console.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// "YYYY-MM-DD HH:MM:SS " and the text: the log's line. The time text is made
// once a second.
std::string logEntry(long long unixSeconds, std::string_view text) {
  thread_local long long shownAt = -1;
  thread_local std::string shown;
  if (unixSeconds != shownAt) {
    shown = dateTimeText(localAt(unixSeconds));
    shownAt = unixSeconds;
  }
  std::string s;
  s.reserve(shown.size() + text.size() + 2);
  s += shown;
  s += ' ';
  s += text;
  s += '\n';
  return s;
}

// The log files this process has open, by path: each stays open, so that a
// line costs one write, not an open and a close.
struct openLog {
  appendFilePtr file;
  bool refusalShown = false;  // the console was told once that it cannot be opened
};
std::mutex logsMutex;
std::map<std::string, openLog, std::less<>> logs;

// Appends one line to the log at path, opening it when it is not open, and
// moves it aside once the line took it past the limit; the next line opens
// a new one. When it cannot be opened, the console hears so once.
void appendLog(const outputSink& out, std::string_view line) {
  if (out.logFile.empty()) return;  // a sink without a log
  std::lock_guard lock(logsMutex);
  openLog& log = logs.try_emplace(out.logFile).first->second;
  // The size as the system has it (another process may append too), asked
  // once a line: far less than the open and close that keeping the file open
  // saves. A log deleted meanwhile is started again, not written into the void.
  std::optional<appendFileStatus> status;
  if (log.file) status = statusOf(*log.file);
  if (status && status->deleted) log.file.reset();
  if (!log.file) {
    auto opened = openSharedAppendFile(out.logFile);
    if (!opened) {
      if (!log.refusalShown) {
        log.refusalShown = true;
        consoleWrite(out, std::string(kDim) + "  日志文件无法写入(" + terminalSafePath(opened.error()) +
                              "),本次运行的各行只显示在窗口里" + std::string(kReset) + "\n");
      }
      return;
    }
    log.file = std::move(*opened);
    status = statusOf(*log.file);
  }
  (void)appendBytes(*log.file, line);
  if (!status || status->size + line.size() <= kLogLimitBytes) return;
  log.file.reset();
  (void)moveFile(out.logFile, out.logFile + ".old");
}

}  // namespace

void consoleWrite(const outputSink& out, std::string_view bytes) {
  if (out.captured != nullptr) {
    out.captured->append(bytes);
  } else {
    writeStdout(bytes);
  }
}

void drawFoot(const outputSink& out, std::string_view text) {
  if (!out.terminal || out.foot == nullptr) return;
  std::string line = "\r";
  line += text;
  line += "\x1b[K";
  consoleWrite(out, line);
  out.foot->shown = true;
}

void clearFoot(const outputSink& out) {
  if (out.foot == nullptr || !out.foot->shown) return;
  consoleWrite(out, "\r\x1b[K");
  out.foot->shown = false;
}

std::string clockText(long long unixSeconds, bool withSeconds) {
  return clockOf(localAt(unixSeconds), withSeconds);
}

void say(const outputSink& out, std::string_view colour, std::string_view format,
         std::initializer_list<fmtArg> args) {
  // Only the arguments can carry the platform's texts; they are made safe
  // before they meet the format.
  std::vector<std::string> safe;
  safe.reserve(args.size());
  std::vector<fmtArg> filled;
  filled.reserve(args.size());
  for (const fmtArg& a : args) {
    if (a.isPath) {
      safe.push_back(terminalSafePath(a.text));
      filled.push_back(fmtArg(std::string_view(safe.back())));
    } else if (a.isText) {
      safe.push_back(terminalSafe(maskUrlPasswords(a.text)));
      filled.push_back(fmtArg(std::string_view(safe.back())));
    } else {
      filled.push_back(a);
    }
  }
  std::string text = formatTextSpan(format, filled);

  std::string line;
  line.reserve(colour.size() + text.size() + kReset.size() + 1);
  line += colour;
  line += text;
  line += kReset;
  line += '\n';
  // The log first: a line the console shows is in the log, whenever the
  // node is killed.
  logLine(out, text);
  clearFoot(out);
  consoleWrite(out, line);
}

void logLine(const outputSink& out, std::string_view text) {
  appendLog(out, logEntry(unixNow(), text));
}

}  // namespace witness
