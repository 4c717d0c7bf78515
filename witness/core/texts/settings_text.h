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
inline constexpr std::array<std::string_view, 8> kSettingNames = {
    "VARNEL_API",         "WITNESS_NAME",       "WITNESS_TZ",
    "WITNESS_ALARM_COMMAND", "WITNESS_OK_COMMAND", "WITNESS_ARCHIVE_MB",
    "WITNESS_ALARM_REPEAT_MINUTES", "WITNESS_BOARDS"};

// Why a line sets nothing.
enum class badLineKind {
  unreadable,   // no "=", or a name that is not one of kSettingNames
  notUtf8,      // bytes that are not UTF-8 (a file saved as GBK or UTF-16, say)
};

// A line that sets nothing: its number (the first line is 1), its text, why,
// and for a name that is not known, the known name it was probably meant to
// be (empty when none is close).
struct badSettingLine {
  int Line = 0;
  std::string Text;
  badLineKind Kind = badLineKind::unreadable;
  std::string Meant;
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

// The known name that `name` was probably meant to be: one it begins (when
// it is 8 characters or more), the same letters in another case, or the
// nearest by edits (at most a quarter of its length, at least two); empty
// when none is that close.
std::string meantSettingName(std::string_view name);

// The dim start-up line that names a bad line and why it set nothing.
std::string badLineText(const badSettingLine& b);

}  // namespace witness
