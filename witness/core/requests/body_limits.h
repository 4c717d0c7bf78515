// The largest body the node takes for each kind of response, and so the
// largest saved file of each kind that a recheck reads. A body comes from the
// party being watched: one past its limit fails the request.
#pragma once

#include <cstddef>

namespace witness {

inline constexpr std::size_t kSummaryBodyLimit = std::size_t{64} << 10;   // /nodes/summary
inline constexpr std::size_t kListingBodyLimit = std::size_t{16} << 20;   // a page of anchors
inline constexpr std::size_t kDayBodyLimit = std::size_t{256} << 20;      // a day record
// The largest of them: no body is ever taken past it.
inline constexpr std::size_t kMaxBodyBytes = kDayBodyLimit;

}  // namespace witness
