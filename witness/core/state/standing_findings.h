// Row findings that stand: a day whose rows broke the accounting rules when it
// was witnessed stays reported in every cycle for as long as the platform
// lists it with the chain value it had, across restarts. They are kept in a
// file of their own beside the state file, so that a state without them keeps
// its exact form. Pure: no I/O.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/state/seen_days.h"

namespace witness {

struct rowFinding {
  std::string Chain;                  // the day's chain value when the rows were checked
  std::vector<std::string> Problems;  // the row rules' texts, without the day
  // The same problems as records; empty for a finding an older node saved
  // with its texts alone.
  std::vector<rowProblem> Rows;
  bool operator==(const rowFinding&) const = default;
};

struct standingFindings {
  std::map<std::string, rowFinding, std::less<>> Days;
  // The findings kept were lost (their file could not be read): the rows of
  // every remembered day are to be checked again, by a walk that fetches
  // them, before this is cleared.
  bool RecheckRows = false;
  bool changed = false;  // since they were last loaded or saved
};

// Records what the rows of a witnessed day showed; a day whose rows pass
// forgets any finding it had.
void recordRows(standingFindings& f, std::string_view day, std::string_view chain,
                const std::vector<rowProblem>& rowProblems);

// The row problems of every finding whose day is remembered and listed with
// the chain value the finding was made on, in byte order of the days.
std::vector<problem> standingProblems(const standingFindings& f, const seenDays& seen,
                                      const listedChains& listed);

// The file's text: {"DAY":{"chain":"…","problems":["…",…],"rows":[{…},…]},…}
// in byte order of the days, no whitespace, each row's fields as
// writeRowFields writes them, led by "recheck_rows":true while RecheckRows is
// set (a member that is no finding, which readers of findings pass over).
// Empty findings give "{}".
std::string encodeFindings(const standingFindings& f);

// Reads a findings file; members of any other shape are skipped. Nothing when
// the text is not one JSON object.
std::optional<standingFindings> decodeFindings(std::string text);

}  // namespace witness
