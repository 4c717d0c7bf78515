// The progress of a long walk: while more than kProgressDays days are to be
// walked, a terminal shows one line updated in place ("核验中 1,200 / 3,000
// 天") and each day's line goes to the log alone. A console that is not a
// terminal, and the log, keep every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "witness/node/output.h"

namespace witness {

inline constexpr std::size_t kProgressDays = 50;
// The line is drawn again at most this often: a terminal spends more on a
// redraw than the walk on a day.
inline constexpr std::int64_t kProgressMillis = 100;

struct walkProgress {
  bool on = false;
  std::size_t total = 0;       // the days of the listing
  std::int64_t drawnAt = -1;   // monotonic milliseconds of the last drawing
};

// "核验中 1,200 / 3,000 天"
std::string progressText(std::size_t done, std::size_t total);

// The progress of a walk of `toWalk` days of a listing of `total`: on when
// the console is a terminal with a foot line and toWalk is above
// kProgressDays.
walkProgress startProgress(const outputSink& out, std::size_t toWalk, std::size_t total);

// Draws the line for `done` days, unless it was drawn less than
// kProgressMillis ago and done is not the last.
void showProgress(const outputSink& out, walkProgress& p, std::size_t done);

// Erases the line at the walk's end.
void endProgress(const outputSink& out, walkProgress& p);

}  // namespace witness
