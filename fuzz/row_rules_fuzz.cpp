// Fuzz target: the row rules over any payload. The bytes are read as JSON; an
// object is checked as a day's payload, and any value is also placed as a row
// and as a rows array of each kind, so that arbitrary rows reach every rule.
// The problem texts, joined into a cycle message, must stay within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/texts/format.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/row_rules.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void verify(jsonValue payload) {
  std::vector<rowProblem> problems = verifyRows(payload);
  for (std::string_view key : {"merchant_rows", "rider_rows", "voucher_rows", "stay_rows"})
    (void)rowCount(payload, key);
  std::vector<problem> found;
  for (const rowProblem& p : problems) found.push_back(rowProblemOn("day", p));
  check(cycleMessage(found).size() <= kMessageLimit);
  for (const problem& p : found) {
    (void)terminalSafe(problemText(p));
    (void)terminalSafe(problemEnglish(p));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto doc = readJSON(text, readMode::firstValue);
  if (!doc) return 0;
  jsonValue root = rootOf(*doc);
  if (root.isObject()) verify(root);

  // The value as one row of each kind, and as each kind's rows array, beside
  // rates taken from the value itself when it is a number.
  for (std::string_view key : {"merchant_rows", "rider_rows", "voucher_rows", "stay_rows"}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::string wrapped = "{\"";
      wrapped += key;
      wrapped += "\":";
      if (shape == 0) wrapped += "[" + text + "]";
      if (shape == 1) wrapped += text;
      if (shape == 2)
        wrapped += "[" + text + "],\"commission_rate_max\":" + text + ",\"voucher_rate\":" + text +
                   ",\"stay_rate\":" + text;
      wrapped += "}";
      auto w = readJSON(wrapped, readMode::wholeText);
      if (w && rootOf(*w).isObject()) verify(rootOf(*w));
    }
  }
  return 0;
}
