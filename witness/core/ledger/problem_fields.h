// A problem's fields as the node's files keep them beside its text, so that
// a reader renders it from its kind and fields instead of reading its text:
// {"day":…,"kind":…} and, for a row, "rate", "row", "row_kind", "rule"; for
// a failed fetch and a withheld day, "cause". Pure: no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "witness/core/json/json_value.h"
#include "witness/core/ledger/problems.h"

namespace witness {

// Appends the row's fields, "rate":…,"row":…,"row_kind":…,"rule":…, without
// braces.
void writeRowFields(std::string& out, const rowProblem& r);

// The row of an object holding those fields; nothing when one is missing or
// of a name not known.
std::optional<rowProblem> readRowFields(jsonValue object);

// Appends {"cause"?,"day","kind",row fields?} for p.
void writeProblemFields(std::string& out, const problem& p);

// The problem of an object written by writeProblemFields, with `text`, the
// problem's text kept beside it, as its Detail where the kind has one.
// Nothing when the object is not of that form, or its text is not the one
// the fields render (a hand-edited file is not rendered afresh).
std::optional<problem> readProblemFields(jsonValue object, std::string_view text);

}  // namespace witness
