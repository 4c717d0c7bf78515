// What a cycle finds, as records: each problem with its kind, the day it is
// about and its detail, and the kind of a cycle's verdict. Whether a verdict
// accuses the platform follows these kinds, never the wording of a text; the
// texts the user sees are rendered from the records by problemText.
// Pure: no I/O, no clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/ledger/row_rules.h"

namespace witness {

inline constexpr std::string_view kConnectFailed = "连接失败: ";
inline constexpr std::string_view kFetchFailed = "拉取账本失败: ";
inline constexpr std::string_view kChainMismatch = ": 哈希链复算不一致";
inline constexpr std::string_view kVanished = "锚点消失: ";
inline constexpr std::string_view kChanged = "锚点被改: ";
inline constexpr std::string_view kConflict = "锚点冲突: ";
// "平台列出了 D 却" and the withheld day's detail.
inline constexpr std::string_view kWithheldBefore = "平台列出了 ";
inline constexpr std::string_view kWithheldAfter = " 却";

enum class problemKind {
  vanished,        // a witnessed day is no longer listed
  changed,         // a witnessed day is listed with another chain value
  conflict,        // the listing names a day with two chain values
  chainMismatch,   // a fetched day's digest or chain value is not the listed one
  row,             // a row of a fetched day breaks an accounting rule (Detail: the rule's text)
  dayFetchFailed,  // a day could not be fetched or read after a problem was found (Detail: why)
  withheld,        // the listing names a day whose record the platform will not give
                   // (Detail: withheldDetail, after "平台列出了 D 却"; Cause: the
                   // HTTP library's or the reader's own words)
};

struct problem {
  problem() = default;
  problem(problemKind kind, std::string day, std::string detail = {}, std::string cause = {},
          std::optional<rowProblem> row = std::nullopt)
      : Kind(kind), Day(std::move(day)), Detail(std::move(detail)), Cause(std::move(cause)),
        Row(std::move(row)) {}

  problemKind Kind = problemKind::vanished;
  std::string Day;     // the day as the listing names it
  std::string Detail;  // see problemKind; empty for the anchor kinds and chain mismatches
  // dayFetchFailed: the HTTP library's own description of the failure when
  // Detail gives a shorter reason for the screen; kept for the evidence.
  std::string Cause;
  // row: the row's problem as a record, whose text Detail holds; missing
  // only for a finding kept by an older node, which saved its text alone.
  std::optional<rowProblem> Row;
  // Problems are the same when they say the same: the record and the
  // library's words only render it.
  bool operator==(const problem& o) const {
    return Kind == o.Kind && Day == o.Day && Detail == o.Detail;
  }
};

// The problem of a day's row: its text in Detail, its record in Row.
problem rowProblemOn(std::string day, const rowProblem& r);

// The kind's name in the node's files ("vanished", "changed", "conflict",
// "chain_mismatch", "row", "fetch_failed", "withheld"), and the kind of a name.
std::string_view kindName(problemKind k);
std::optional<problemKind> kindNamed(std::string_view name);

// True for the kinds that are about the ledger itself; a failed fetch is not.
bool isLedgerKind(problemKind k);

// The problem's text as the node shows and reports it: "锚点消失: D",
// "锚点被改: D", "锚点冲突: D", "D: 哈希链复算不一致", "D: " + the row rule's
// text, "平台列出了 D 却" + the withheld day's detail, or "拉取账本失败: " + why.
std::string problemText(const problem& p);

// The problem in English, rendered from its kind and fields ("anchor
// vanished: D", "D: merchant row A: the net amount identity does not hold",
// "fetching the ledger failed: " and the library's words, ...). A row
// problem without its record comes back as its text.
std::string problemEnglish(const problem& p);

// Each problem's text, in order.
std::vector<std::string> problemTexts(const std::vector<problem>& problems);

// What a cycle's verdict is.
enum class verdictKind {
  clean,            // the ledger checks out
  ledgerProblems,   // the ledger itself has problems (a later day fetch failure may follow them)
  listingFailure,   // the anchor listing could not be had ("连接失败: ")
  dayFetchFailure,  // a day could not be fetched or read, with nothing found before ("拉取账本失败: ")
};

}  // namespace witness
