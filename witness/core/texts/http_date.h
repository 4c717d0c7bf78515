// The Date header of HTTP, in the one form a server sends (IMF-fixdate,
// "Sun, 06 Nov 1994 08:49:37 GMT"): written from a Unix time, and read back.
// Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace witness {

// The IMF-fixdate text of a Unix time.
std::string httpDateText(std::int64_t unixSeconds);

// The Unix time of an IMF-fixdate text; nothing for any other text (the
// obsolete forms included), a day that does not exist or a weekday that is
// not the date's.
std::optional<std::int64_t> httpDateSeconds(std::string_view text);

}  // namespace witness
