// The node's settings, resolved once at start from the settings file next to
// the executable, the environment (which overrides the file) and the
// executable's place, and handed to everything that needs them. When the
// executable's folder cannot be written (an installed package), the user's
// data folder stands in for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/texts/settings_text.h"

namespace witness {

inline constexpr std::string_view kSettingsFileName = "witness-settings.txt";

struct settings {
  std::string baseURL;            // VARNEL_API, or the default when unset or empty
  std::string name;               // WITNESS_NAME, empty when unset
  // WITNESS_TZ as set, even empty; when unset each heartbeat reports the
  // machine's offset at that moment.
  std::optional<std::string> tz;
  std::string alarmCommand;       // WITNESS_ALARM_COMMAND, empty for none
  std::string okCommand;          // WITNESS_OK_COMMAND, empty for none
  std::string statePath;          // the state file next to the executable
  std::string logPath;            // the log next to the executable
  std::string findingsPath;       // the standing row findings, beside the state
  std::string outagePath;         // the outage count, beside the state
  std::string alarmPath;          // what the alarm has told, beside the state
  bool builtInBaseURL = false;    // VARNEL_API unset or empty: the default is in use
  std::string lockPath;           // the lock beside the state file
  std::string settingsPath;       // the settings file next to the executable
  std::string evidenceRoot;       // the folder of evidence folders next to the executable
  std::string archiveRoot;        // the witness archive next to the executable
  std::vector<badSettingLine> badLines;  // lines of the settings file that set nothing
  // WITNESS_ARCHIVE_MB: the witness archive's limit in mebibytes, 0 turning
  // it off; 2048 when unset or not a whole number.
  std::uint64_t archiveMB = 2048;
  // WITNESS_ALARM_REPEAT_MINUTES: how often the alarm command is run again
  // for findings already told; 0 (the default) tells each finding once a day.
  std::uint64_t alarmRepeatMinutes = 0;
  // WITNESS_BOARDS: the community boards this node posts its checkpoint to
  // and reads the day's notes from, as base URLs (each trimmed as the
  // platform's is, each once); none when unset.
  std::vector<std::string> boards;
  // Whether the settings file was there to read: one start-up line says so.
  bool settingsFileRead = false;
  // Why the settings file, which is there, could not be read (a folder, a
  // FIFO, past 1 MiB, ...); empty when it was read or is not there.
  std::string settingsFileError;
  // The dim start-up lines of the settings that did not read: a bad line of
  // the file, or a value that is not a number or a URL (and which default
  // is used instead).
  std::vector<std::string> notes;
};

// A base URL as the user may have written it, without blanks, the quotes
// around it and trailing "/".
std::string trimmedBaseURL(std::string_view url);

// True when url reads as a base URL: http:// or https:// (any case), a host,
// and no blank or control character.
bool readsAsBaseURL(std::string_view url);

// The boards a WITNESS_BOARDS value lists: its comma-separated entries, each
// trimmed as a base URL, empty ones passed over and repeats kept once. Each
// entry that does not read as a base URL is left out, with a dim start-up
// line in notes.
std::vector<std::string> boardURLs(std::string_view value, std::vector<std::string>& notes);

// The dim start-up line that names the settings file read, or says there is
// none.
std::string settingsFileLine(const settings& s);

// The settings of this run. Never fails: a missing or unreadable settings
// file sets nothing (settingsFileError says why one that is there was not
// read), and a file whose executable's path cannot be had is a
// bare name in the current directory.
settings resolveSettings();

// Fills the values of s from the settings file's text and the environment: a
// variable that is set wins over the file's line.
void applySettings(const settingsText& file, settings& s);

}  // namespace witness
