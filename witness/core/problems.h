// What a cycle finds, as records: each problem with its kind, the day it is
// about and its detail, and the kind of a cycle's verdict. Whether a verdict
// accuses the platform follows these kinds, never the wording of a text; the
// texts the user sees are rendered from the records by problemText.
// Pure: no I/O, no clock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
                   // (Detail: withheldDetail, after "平台列出了 D 却")
};

struct problem {
  problemKind Kind = problemKind::vanished;
  std::string Day;     // the day as the listing names it
  std::string Detail;  // see problemKind; empty for the anchor kinds and chain mismatches
  bool operator==(const problem&) const = default;
};

// True for the kinds that are about the ledger itself; a failed fetch is not.
bool isLedgerKind(problemKind k);

// The problem's text as the node shows and reports it: "锚点消失: D",
// "锚点被改: D", "锚点冲突: D", "D: 哈希链复算不一致", "D: " + the row rule's
// text, "平台列出了 D 却" + the withheld day's detail, or "拉取账本失败: " + why.
std::string problemText(const problem& p);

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
