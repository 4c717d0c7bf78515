// The page for people: for each platform, its latest days with how many keys
// agree, each disagreement in red with its chain values, and a chart of keys
// per day drawn by the server as SVG, so the page needs no script. Chinese
// and English side by side. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

#include "witness/board/board_records.h"

namespace witness {

// The whole page.
std::string boardPageHTML(const boardOverview& view);

// The chart of keys per day of one platform: a bar a day, oldest on the
// left, the keys that signed other chain values than the most held one in
// red on top of it.
std::string keysChartSVG(const platformView& p);

// text with &, <, >, " and ' written as character references.
std::string htmlText(std::string_view text);

}  // namespace witness
