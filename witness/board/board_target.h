// A request target of the board's API read into what it asks for: which
// route, its path parts and its query parameters, or why it asks for nothing
// the board serves. Pure: no I/O.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace witness {

enum class boardRoute {
  page,        // /
  checkpoint,  // /v1/checkpoint
  day,         // /v1/day/ORIGIN_HASH/DAY
  days,        // /v1/days/ORIGIN_HASH
  key,         // /v1/key/KEY_NAME
};

struct boardTarget {
  boardRoute Route = boardRoute::page;
  std::string OriginHash;  // day, days
  std::string Day;         // day: as a note writes it (noteDay of the decoded path part)
  std::string KeyName;     // key
  std::vector<std::pair<std::string, std::string>> Query;  // names and decoded values
};

// A refusal of a target: 404 for a path the board does not serve, 400 for
// one it serves but asked for wrongly.
struct targetRefusal {
  int Status = 404;
  std::string Reason;
};

// Reads target (the path and query as the request line holds them). The
// day of a day page and query values are percent-decoded ("+" stays "+"), so
// a day reads the same however a client encoded it; a name given twice is
// refused.
std::expected<boardTarget, targetRefusal> parseTarget(std::string_view target);

// The value of a query parameter, or empty when it is not given.
std::string queryValue(const boardTarget& t, std::string_view name);

// The names of t's query parameters that are not among known (refused with 400).
std::string unknownParameter(const boardTarget& t, std::initializer_list<std::string_view> known);

// The text with every byte but letters, digits and "-._~/:," percent-encoded
// (upper-case hex), for a value in a query of a link the board gives.
std::string queryText(std::string_view text);

// Whether text is n lowercase hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t n);

// Whether text is a key name: "w/" and 16 lowercase hexadecimal digits.
bool isKeyName(std::string_view text);

// Whether text is a UTC day as the board writes first-seen days: YYYY-MM-DD.
bool isDayStamp(std::string_view text);

}  // namespace witness
