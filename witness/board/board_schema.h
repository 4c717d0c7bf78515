// The board's tables, one text for both engines: the words that differ (text
// compared byte by byte, whole numbers, SQLite's tables without row ids) are
// filled in per engine, so SQLite and PostgreSQL hold the same schema. Pure.
#pragma once

#include <string>
#include <vector>

#include "witness/board/sql_link.h"

namespace witness {

// The schema's version, kept in board_schema; a database of another version
// is refused rather than changed.
inline constexpr int kSchemaVersion = 1;

// The statements that make every table and index where it is missing.
std::vector<std::string> schemaStatements(sqlEngine engine);

// The text of the refusal of a database whose schema version is another.
std::string otherSchemaText(const std::string& found);

}  // namespace witness
