/*
 * Keeps a walk's progress line in the caller's walkProgress: startProgress decides whether it is
 * on, showProgress limits the redraws, and endProgress clears it.
 */
#include "witness/node/walk_progress.h"

#include "witness/platform/clock.h"

namespace witness {
namespace {

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567, commas go before indexes 1 and 4, where 6 and 3 digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string progressText(std::size_t done, std::size_t total) {
  return "核验中 " + grouped(done) + " / " + grouped(total) + " 天";
}

walkProgress startProgress(const outputSink& out, std::size_t toWalk, std::size_t total) {
  walkProgress p;
  p.on = out.terminal && out.foot != nullptr && toWalk > kProgressDays;
  p.total = total;
  return p;
}

void showProgress(const outputSink& out, walkProgress& p, std::size_t done) {
  if (!p.on) return;
  const std::int64_t now = monotonicMillis();
  // A negative drawnAt means nothing is drawn yet, so the first call draws at once.
  if (p.drawnAt >= 0 && now - p.drawnAt < kProgressMillis && done < p.total) return;
  p.drawnAt = now;
  drawFoot(out, progressText(done, p.total));
}

void endProgress(const outputSink& out, walkProgress& p) {
  if (p.on) clearFoot(out);
  p.on = false;
}

}  // namespace witness
