// Fixed values of the node and the texts it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace witness {

// The platform's public base URL is not known to us; a reserved name means a
// node started without VARNEL_API never sends its identity to anyone's host.
inline constexpr std::string_view kDefaultBaseURL = "https://api.varnel.example";
inline constexpr int kCycleSeconds = 300;
// The part of the pause between rounds that compressing the archive may take.
inline constexpr std::int64_t kCompactMillis = 240 * 1000;
inline constexpr std::string_view kStateFileName = "witness-state.json";
inline constexpr std::string_view kLogFileName = "witness-log.txt";
inline constexpr std::string_view kFindingsFileName = "witness-findings.json";
inline constexpr std::string_view kOutageFileName = "witness-outage.json";
inline constexpr unsigned long long kLogLimitBytes = 524288;
// A walk saves the state after this many days or this long, whichever first.
inline constexpr std::size_t kSaveEveryDays = 500;
inline constexpr long long kSaveEveryMillis = 30000;
// The walk's end when the user asked the node to stop.
inline constexpr std::string_view kStopped = "已停止";

// Console colours.
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kBoldGreen = "\x1b[1m\x1b[32m";
inline constexpr std::string_view kBoldRed = "\x1b[1m\x1b[31m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace witness
