// The witness state file: loaded leniently, saved atomically.
#pragma once

#include <expected>
#include <string>

#include "witness/core/alarm_memory.h"
#include "witness/core/outage.h"
#include "witness/core/standing_findings.h"
#include "witness/core/state_codec.h"

namespace witness {

// Moves the file at path to "<path>.unreadable-YYYYMMDD-HHMMSS" (local time),
// or, should that name be taken, the same with "-2" to "-9" appended, so that
// nothing written later can destroy it. The new file name without its
// folder, or empty when the file could not be moved.
std::string moveAside(const std::string& path);

// The state for this run: whatever the state file at path holds by the
// lenient rules, with a fresh 32-hex NodeID drawn from the secure random
// source when none was found. A file that exists but cannot be read, is not
// one well-formed JSON text or holds no object is first moved aside to
// "<path>.unreadable-YYYYMMDD-HHMMSS" (local time), so that no save can
// destroy it, and the state starts fresh; the new file name (without its
// folder) goes to *setAsideAs when given, and stays empty otherwise.
// Temporary files of earlier saves whose process is gone are removed.
// Fails only when the random source fails.
std::expected<state, std::string> loadState(const std::string& path,
                                            std::string* setAsideAs = nullptr);

// Writes the state file's exact text to path through a temporary file that
// is flushed and renamed over it, unless the file already holds exactly that
// text. Returns the reason of a failure, empty on success; the state stays in
// memory either way and the next save tries again. When nothing in s changed
// since it was last saved or loaded (see stateFileMark) and the file is
// described as then, the text is not built at all; s.File records the save.
[[nodiscard]] std::string saveState(state& s, const std::string& path);

// The row findings kept in the file at path; none when it is missing or
// damaged (a damaged file is replaced at the next change).
standingFindings loadFindings(const std::string& path);

// Writes the findings when they changed since loaded or saved, before the
// state is saved: a day remembered as witnessed never loses its finding.
// Returns the reason of a failure, empty on success.
[[nodiscard]] std::string saveFindings(standingFindings& f, const std::string& path);

// What the alarm has told, kept in the file at path; nothing told when the
// file is missing or damaged.
alarmMemory loadAlarmMemory(const std::string& path);

// The outage count kept in the file at path; zero when missing or damaged.
outageCount loadOutage(const std::string& path);
[[nodiscard]] std::string saveOutage(const outageCount& c, const std::string& path);

}  // namespace witness
