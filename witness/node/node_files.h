// The witness state file: loaded leniently, saved atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "witness/core/state/alarm_memory.h"
#include "witness/core/state/outage.h"
#include "witness/core/state/standing_findings.h"
#include "witness/core/state/state_codec.h"

namespace witness {

// The most a state file may hold: ten million days (the most a listing may
// hold) in the usual form, with room to spare. A larger file is no state of
// this node's: it is refused before it is read.
inline constexpr std::uint64_t kMaxStateFileBytes = std::uint64_t{10000000} * 96;
// The most a findings file may hold: a little for each day remembered. A
// larger one is refused; the rows of the remembered days are checked again.
inline constexpr std::uint64_t kFindingsBytesPerDay = std::uint64_t{64} << 10;
inline constexpr std::uint64_t kMaxOutageFileBytes = std::uint64_t{64} << 10;
// The alarm's memory holds the texts of the standing findings, as many as a
// verdict has: bounded only against what is plainly no such file.
inline constexpr std::uint64_t kMaxAlarmFileBytes = std::uint64_t{256} << 20;
// Moves the file at path to "<path>.unreadable-YYYYMMDD-HHMMSS" (local time),
// or, should that name be taken, the same with "-2" to "-9" appended, so that
// nothing written later can destroy it. The new file name without its
// folder, or empty when the file could not be moved.
std::string moveAside(const std::string& path);

// The state for this run: whatever the state file at path holds by the
// lenient rules, with a fresh 32-hex NodeID drawn from the secure random
// source when none was found. Anything at path that cannot be read as a
// state (a damaged file, one larger than kMaxStateFileBytes, one that is no
// JSON object, a folder, a FIFO or a device, refused without waiting on it)
// is first moved aside to "<path>.unreadable-YYYYMMDD-HHMMSS" (local time),
// so that no save can destroy it, and the state starts fresh; the new file
// name (without its folder) goes to *setAsideAs when given, and stays empty
// otherwise. Temporary files of earlier saves whose process is gone are
// removed. Fails only when the random source fails.
std::expected<state, std::string> loadState(const std::string& path,
                                            std::string* setAsideAs = nullptr);

// Writes the state file's exact text to path through a temporary file that
// is flushed and renamed over it, unless the file already holds exactly that
// text. Returns the reason of a failure, empty on success; the state stays in
// memory either way and the next save tries again. When nothing in s changed
// since it was last saved or loaded (see stateFileMark) and the file is
// described as then, the text is not built at all; s.File records the save.
[[nodiscard]] std::string saveState(state& s, const std::string& path);

// The row findings kept in the file at path; none when it is missing.
// Anything there that cannot be read as findings (damaged or empty, larger
// than kFindingsBytesPerDay for each of rememberedDays and one more, no
// regular file) is moved aside as loadState moves a state, its new name going
// to *setAsideAs, and the findings come back empty with RecheckRows set: the
// rows of the remembered days are to be checked again, so that no finding is
// lost with its file.
standingFindings loadFindings(const std::string& path, std::size_t rememberedDays = 0,
                              std::string* setAsideAs = nullptr);

// Writes the findings when they changed since loaded or saved, before the
// state is saved: a day remembered as witnessed never loses its finding.
// Returns the reason of a failure, empty on success.
[[nodiscard]] std::string saveFindings(standingFindings& f, const std::string& path);

// What the alarm has told, kept in the file at path; nothing told when the
// file is missing or damaged.
alarmMemory loadAlarmMemory(const std::string& path);

// The outage count kept in the file at path; zero when missing, and zero
// when it cannot be read, the file (or whatever is there) then moved aside as
// loadState moves a state, its new name going to *setAsideAs.
outageCount loadOutage(const std::string& path, std::string* setAsideAs = nullptr);
[[nodiscard]] std::string saveOutage(const outageCount& c, const std::string& path);

}  // namespace witness
