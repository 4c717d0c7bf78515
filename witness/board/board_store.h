// The board's storage: one interface over the database, whichever engine
// holds it. Posts are written in transactions of many notes; pages are read
// on pooled connections of their own. Effects: the database.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "witness/board/board_records.h"

namespace witness {

struct boardStore;
struct boardStoreCloser {
  void operator()(boardStore* s) const;
};
using boardStorePtr = std::unique_ptr<boardStore, boardStoreCloser>;

// Which database a --db text names: "sqlite:PATH", or a PostgreSQL URL
// ("postgresql://…" or "postgres://…"). Error: the text that says why not.
struct dbTarget {
  bool postgres = false;
  std::string where;  // the path, or the whole URL
};
std::expected<dbTarget, std::string> parseDbTarget(std::string_view text);

// Opens the database and makes its tables where they are missing. Error: the
// engine's reason, naming the database (a password in a URL masked).
std::expected<boardStorePtr, std::string> openBoardStore(const dbTarget& target);

// How many writers may write at once, each with a connection of its own: one
// for SQLite (which writes one transaction at a time anyway), kPostgresWriters
// for PostgreSQL.
std::size_t writerCount(const boardStore& s);

// Writes the posts in one transaction on the connection of writer, in the
// order of their key names (so that writers, and boards sharing a database,
// never wait on each other in a circle), and tells what became of each, in
// the order given. A transaction the database broke off is tried again,
// kCommitAttempts in all. Error: the engine's reason; then nothing of the
// posts was kept.
// REQUIRES: writer < writerCount(s), and one call at a time for each writer.
std::expected<std::vector<postOutcome>, std::string> storePosts(boardStore& s, std::size_t writer,
                                                                std::span<const postRequest> posts);

// A page of a day's notes from where the cursor says. Error: the engine's reason.
std::expected<dayPage, std::string> readDay(boardStore& s, std::string_view originHash,
                                            std::string_view day, const dayCursor& from);

// The days after `after` (all of them when empty), kDaysPerPage at most.
std::expected<daysPage, std::string> readDays(boardStore& s, std::string_view originHash,
                                              std::string_view after);

// What the board holds of one key, newest day first, from where the cursor says.
std::expected<keyPage, std::string> readKey(boardStore& s, std::string_view keyName,
                                            const keyCursor& before);

// What the page for people shows.
std::expected<boardOverview, std::string> readOverview(boardStore& s);

}  // namespace witness
