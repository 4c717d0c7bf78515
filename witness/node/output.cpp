#include "witness/node/output.h"

#include <vector>

#include "witness/core/redact.h"
#include "witness/node/config.h"
#include "witness/platform/clock.h"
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

// Appends lines to the log at path and moves it aside once it passes the limit.
void appendLog(const std::string& path, std::string_view lines) {
  auto size = appendToFile(path, lines);
  if (!size || !*size) return;
  if (**size > kLogLimitBytes) (void)moveFile(path, path + ".old");
}

}  // namespace

void flushLog(const outputSink& out) {
  if (out.batch == nullptr || out.batch->lines.empty()) return;
  appendLog(out.logFile, out.batch->lines);
  out.batch->lines.clear();
}

void consoleWrite(const outputSink& out, std::string_view bytes) {
  if (out.captured != nullptr) {
    out.captured->append(bytes);
  } else {
    writeStdout(bytes);
  }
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
  consoleWrite(out, line);

  std::string entry = logEntry(unixNow(), text);
  if (out.batch == nullptr) {
    appendLog(out.logFile, entry);
    return;
  }
  const long long now = monotonicMillis();
  if (out.batch->lines.empty()) out.batch->since = now;
  out.batch->lines += entry;
  if (out.batch->lines.size() >= kLogBatchBytes || now - out.batch->since >= kLogBatchMillis)
    flushLog(out);
}

}  // namespace witness
