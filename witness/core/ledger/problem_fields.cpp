/*
 * Stores a problem as JSON members and rebuilds it from them together with its kept text. Reading
 * is the strict half: Detail isn't stored, so it is rendered from the row or cut from the text,
 * and the result counts only if problemText yields the same text again.
 */
#include "witness/core/ledger/problem_fields.h"

#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// A missing member and one that isn't a string look alike to callers, which reject both.
std::optional<std::string_view> textAt(jsonValue object, std::string_view key) {
  jsonValue v = object.find(key);
  if (!v.valid() || !v.isString()) return std::nullopt;
  return v.text();
}

}  // namespace

void writeRowFields(std::string& out, const rowProblem& r) {
  out += "\"rate\":";
  writeJSONString(out, r.Rate, false);
  out += ",\"row\":";
  writeJSONString(out, r.Row, false);
  out += ",\"row_kind\":";
  writeJSONString(out, rowKindName(r.Kind), false);
  out += ",\"rule\":";
  writeJSONString(out, rowRuleName(r.Rule), false);
}

std::optional<rowProblem> readRowFields(jsonValue object) {
  if (!object.valid() || !object.isObject()) return std::nullopt;
  auto rate = textAt(object, "rate"), row = textAt(object, "row"),
       kind = textAt(object, "row_kind"), rule = textAt(object, "rule");
  if (!rate || !row || !kind || !rule) return std::nullopt;
  auto k = rowKindNamed(*kind);
  auto r = rowRuleNamed(*rule);
  if (!k || !r) return std::nullopt;
  return rowProblem{*k, *r, std::string(*row), std::string(*rate)};
}

void writeProblemFields(std::string& out, const problem& p) {
  out += '{';
  // Cause comes first because the keys are written in byte order: cause, day, kind, then the
  // row's.
  if (p.Kind == problemKind::dayFetchFailed || p.Kind == problemKind::withheld) {
    out += "\"cause\":";
    writeJSONString(out, p.Cause, false);
    out += ',';
  }
  out += "\"day\":";
  writeJSONString(out, p.Day, false);
  out += ",\"kind\":";
  writeJSONString(out, kindName(p.Kind), false);
  // A row problem without its record is written with day and kind alone, and readProblemFields
  // then returns nothing for it.
  if (p.Kind == problemKind::row && p.Row) {
    out += ',';
    writeRowFields(out, *p.Row);
  }
  out += '}';
}

std::optional<problem> readProblemFields(jsonValue object, std::string_view text) {
  if (!object.valid() || !object.isObject()) return std::nullopt;
  auto day = textAt(object, "day"), kind = textAt(object, "kind");
  if (!day || !kind) return std::nullopt;
  auto k = kindNamed(*kind);
  if (!k) return std::nullopt;
  problem p{*k, std::string(*day), {}, {}, {}};
  if (*k == problemKind::row) {
    p.Row = readRowFields(object);
    if (!p.Row) return std::nullopt;
    p.Detail = rowProblemText(*p.Row);
  } else if (*k == problemKind::dayFetchFailed) {
    auto cause = textAt(object, "cause");
    if (!cause) return std::nullopt;
    p.Cause = std::string(*cause);
    // "拉取账本失败: HTTP 500" leaves "HTTP 500" as Detail.
    if (!text.starts_with(kFetchFailed)) return std::nullopt;
    p.Detail = std::string(text.substr(kFetchFailed.size()));
  } else if (*k == problemKind::withheld) {
    auto cause = textAt(object, "cause");
    if (!cause) return std::nullopt;
    p.Cause = std::string(*cause);
    // The text is "平台列出了 D 却" and the detail.
    const std::string lead = std::string(kWithheldBefore) + p.Day + std::string(kWithheldAfter);
    // The lead includes the stored day, so a text about another day is refused here.
    if (!text.starts_with(lead)) return std::nullopt;
    p.Detail = std::string(text.substr(lead.size()));
  }
  // For the anchor kinds, chain mismatches and rows this is the only comparison with the text.
  if (problemText(p) != text) return std::nullopt;
  return p;
}

}  // namespace witness
