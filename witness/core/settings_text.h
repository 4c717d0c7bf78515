// The settings file's text: NAME = value lines, # comments, UTF-8 with or
// without a byte-order mark. Pure: no I/O.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace witness {

// The names a settings file may set: those of the environment variables.
inline constexpr std::array<std::string_view, 6> kSettingNames = {
    "VARNEL_API",         "WITNESS_NAME",      "WITNESS_TZ", "WITNESS_ALARM_COMMAND",
    "WITNESS_OK_COMMAND", "WITNESS_ARCHIVE_MB"};

// A line that sets nothing: its number (the first line is 1) and its text.
struct badSettingLine {
  int Line = 0;
  std::string Text;
};

struct settingsText {
  std::vector<std::pair<std::string, std::string>> Values;  // name, value; a later line wins
  std::vector<badSettingLine> Bad;
};

// Reads text line by line (LF or CR LF; a byte-order mark at the start is
// skipped). An empty line, or one whose first non-blank character is #, is
// passed over. Any other line must be a known name, "=" and a value, blanks
// around each allowed; the value is everything after the "=", trimmed of
// blanks. A line that is not so, or not UTF-8, is bad and sets nothing.
settingsText parseSettingsText(std::string_view text);

// The value that a name was given last, or nullptr when none was.
const std::string* settingValue(const settingsText& s, std::string_view name);

}  // namespace witness
