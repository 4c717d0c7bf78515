#include "witness/node/output.h"

#include <vector>

#include "witness/core/redact.h"
#include "witness/node/config.h"
#include "witness/platform/clock.h"
#include "witness/platform/console.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// "YYYY-MM-DD HH:MM:SS " and the text: the log's line.
std::string logEntry(const localTime& t, std::string_view text) {
  std::string s = dateTimeText(t);
  s.reserve(s.size() + text.size() + 2);
  s += ' ';
  s += text;
  s += '\n';
  return s;
}

}  // namespace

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
    if (a.isText) {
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

  const std::string& path = out.logFile;
  std::string entry = logEntry(localAt(unixNow()), text);
  auto size = appendToFile(path, entry);
  if (!size || !*size) return;
  if (**size > kLogLimitBytes) (void)moveFile(path, path + ".old");
}

}  // namespace witness
