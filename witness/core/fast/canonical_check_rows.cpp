#include "witness/core/fast/canonical_check.h"

#include <string>

#include "witness/core/fast/canonical_row.h"
#include "witness/core/fast/canonical_scan_state.h"
#include "witness/core/texts/format.h"
#include "witness/core/json/json_reader.h"

namespace witness {

bool checkClosedRow(canonicalScanState& s, rowKind kind, const rowFacts& facts,
                    std::string_view idText) {
  const unsigned failures = rowFailures(kind, facts, s.rates);
  if (failures == 0) return true;
  std::string id = formatId(jsonValue{});
  if (!idText.empty()) {
    auto doc = readJSON(std::string(idText), readMode::wholeText);
    if (!doc) {
      s.failed = true;
      return false;
    }
    id = formatId(rootOf(*doc));
  }
  appendRowProblems(kind, failures, id, s.rates, s.problems[static_cast<std::size_t>(kind)]);
  return true;
}

bool takePlainRows(canonicalScanState& s, std::string_view body) {
  canonicalFrame& rows = s.frames.back();
  const rowKind kind = rows.kind;
  // What a name's bytes say never changes: the names met are kept for
  // every day this thread checks.
  thread_local rowNames names;
  const char* base = body.data();
  const char* end = base + body.size();
  const char* p = base + s.pos;
  const char* last = nullptr;  // the end of the last row taken
  std::size_t taken = 0;
  canonicalRow row;
  for (;;) {
    const rowRun run = scanCanonicalRows(p, end, kind, s.rates, names, row);
    if (run.taken == 0) break;
    taken += run.taken;
    last = run.end;
    const std::string_view id =
        row.id ? std::string_view(row.id, static_cast<std::size_t>(row.idEnd - row.id))
               : std::string_view();
    if (run.failures != 0 && !checkClosedRow(s, kind, row.facts, id)) break;  // failed
    // Another row right behind a comma is taken here too.
    if (end - last < 2 || last[0] != ',' || last[1] != '{') break;
    p = last + 1;
  }
  if (taken == 0) return false;
  rows.count += taken;
  if (p > last) {  // a comma behind the last row taken, and a row not taken
    s.pos = static_cast<std::size_t>(p - base);
    s.expect = kValue;
  } else {
    s.pos = static_cast<std::size_t>(last - base);
    s.expect = kCommaOrClose;
  }
  return true;
}

}  // namespace witness
