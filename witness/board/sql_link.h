// One connection to the board's database, SQLite or PostgreSQL, behind one
// small table of functions: the board's storage (board_store.cpp) is written
// once over it in the SQL both engines speak, and each engine's file
// (sql_link_sqlite.cpp, sql_link_postgres.cpp) only carries the words across.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

// A statement of the board: its number among the board's statements (each
// connection prepares it once under that number) and its text, with $1, $2,
// ... for its parameters.
struct sqlStatement {
  int id = 0;
  const char* text = "";
};
inline constexpr int kMaxStatements = 64;

// One parameter: a text, or a whole number.
struct sqlParam {
  bool isInteger = false;
  std::int64_t integer = 0;
  std::string_view text;

  sqlParam(std::string_view t) : text(t) {}
  sqlParam(const std::string& t) : text(t) {}
  sqlParam(const char* t) : text(t) {}
  sqlParam(std::int64_t n) : isInteger(true), integer(n) {}
  sqlParam(int n) : isInteger(true), integer(n) {}
};

// The rows a statement returned, every cell as text (a whole number in
// decimal, NULL as an empty text), and how many rows it changed.
struct sqlRows {
  std::size_t columns = 0;
  std::vector<std::string> cells;  // row after row
  std::size_t changed = 0;

  std::size_t rows() const { return columns == 0 ? 0 : cells.size() / columns; }
  const std::string& at(std::size_t row, std::size_t column) const {
    return cells[row * columns + column];
  }
  std::int64_t integer(std::size_t row, std::size_t column) const;
};

struct sqlLink;  // one open connection of either engine

enum class sqlEngine { sqlite, postgresql };

// What went wrong with a statement: the engine's text, and whether running
// the whole transaction again may succeed (a deadlock, a serialization
// failure, a busy database, a connection that was lost and made anew).
struct sqlError {
  std::string text;
  bool retry = false;
};

struct sqlDriver {
  sqlEngine engine;
  // Opens a connection to target (a file path, or a PostgreSQL URL).
  std::expected<sqlLink*, std::string> (*open)(const std::string& target);
  void (*close)(sqlLink* link);
  // Makes the board's tables and indexes where they are missing, once even
  // when several boards start at the same time. Empty on success.
  std::string (*prepareSchema)(sqlLink& link);
  // Starts a transaction that writes (SQLite takes the write lock at once).
  std::expected<void, sqlError> (*begin)(sqlLink& link);
  std::expected<void, sqlError> (*commit)(sqlLink& link);
  void (*rollback)(sqlLink& link);
  // Runs one statement with its parameters and returns what it gave.
  std::expected<sqlRows, sqlError> (*run)(sqlLink& link, const sqlStatement& s,
                                          std::span<const sqlParam> params);
  // The engine's housekeeping, run on a connection of its own every
  // kHousekeepingMillis while the board runs, or null when the engine needs none (SQLite
  // copies its write-ahead log into the database here, so that no writer
  // waits for it).
  void (*maintain)(sqlLink& link);
};

extern const sqlDriver kSqliteDriver;
extern const sqlDriver kPostgresDriver;

// The statement text as SQLite numbers its parameters: $N becomes ?N.
std::string sqliteParameters(std::string_view text);

}  // namespace witness
