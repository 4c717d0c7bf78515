// Inside the board's storage: the open database with its connections, and
// every statement the board runs, numbered for the connections' caches.
// Only board_store.cpp and board_store_write.cpp include this.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "witness/board/board_limits.h"
#include "witness/board/board_records.h"
#include "witness/board/sql_link.h"

namespace witness {

struct boardStore {
  const sqlDriver* Driver = nullptr;
  std::string Where;
  std::vector<sqlLink*> Writers;  // each writer's own connection
  std::mutex OriginsMu;
  std::map<std::string, std::string> Origins;  // origin hash to ORIGIN, as kept
  std::mutex PoolMu;
  std::condition_variable PoolFree;
  std::vector<sqlLink*> Idle;  // readers' connections not in use
  std::size_t Readers = 0;     // readers' connections open
  // The engine's housekeeping on a connection of its own.
  std::thread Housekeeper;
  std::mutex StopMu;
  std::condition_variable StopCv;
  bool Stopping = false;
};

// The statements. Text compared as bytes, whole numbers as BIGINT/INTEGER;
// nothing in them differs between the engines but the row lock that only
// PostgreSQL needs (SQLite's writer holds the whole database).
// The LIMITs below are these limits, and one more row tells that a page goes on.
static_assert(kChainsPerDay == 20 && kNotesPerPage == 100 && kDaysPerPage == 400);
static_assert(kPagePlatforms == 10 && kChartDays == 30);

namespace sql {
// Writing.
inline constexpr sqlStatement kKey{1,
    "SELECT verifier, first_seen, last_note_at, contradicted FROM board_keys WHERE key_name = $1"};
inline constexpr sqlStatement kKeyLocked{2,
    "SELECT verifier, first_seen, last_note_at, contradicted FROM board_keys WHERE key_name = $1"
    " FOR UPDATE"};
inline constexpr sqlStatement kAddKey{3,
    "INSERT INTO board_keys (key_name, verifier, first_seen, last_note_at, contradicted)"
    " VALUES ($1, $2, $3, $4, 0) ON CONFLICT (key_name) DO NOTHING"};
inline constexpr sqlStatement kOrigin{4, "SELECT origin FROM board_origins WHERE origin_hash = $1"};
inline constexpr sqlStatement kKeyDayChains{5,
    "SELECT chain FROM board_notes WHERE key_name = $1 AND day = $2 AND origin_hash = $3"};
inline constexpr sqlStatement kAddNote{6,
    "INSERT INTO board_notes (origin_hash, day, chain, first_seen, key_name, note)"
    " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING"};
inline constexpr sqlStatement kKeyNoted{7,
    "UPDATE board_keys SET last_note_at = $2,"
    " contradicted = CASE WHEN $3 = 1 THEN 1 ELSE contradicted END WHERE key_name = $1"};
inline constexpr sqlStatement kCountChain{8,
    "INSERT INTO board_day_chains (origin_hash, day, chain, keys) VALUES ($1, $2, $3, $4)"
    " ON CONFLICT (origin_hash, day, chain) DO UPDATE SET keys = board_day_chains.keys +"
    " excluded.keys"};
inline constexpr sqlStatement kCountDay{9,
    "INSERT INTO board_days (origin_hash, day, keys) VALUES ($1, $2, $3)"
    " ON CONFLICT (origin_hash, day) DO UPDATE SET keys = board_days.keys + excluded.keys"};
inline constexpr sqlStatement kCountOrigin{10,
    "INSERT INTO board_origins (origin_hash, origin, notes) VALUES ($1, $2, $3)"
    " ON CONFLICT (origin_hash) DO UPDATE SET notes = board_origins.notes + excluded.notes"};
// A day's totals.
inline constexpr sqlStatement kDayKeys{11,
    "SELECT keys FROM board_days WHERE origin_hash = $1 AND day = $2"};
inline constexpr sqlStatement kDayChains{12,
    "SELECT chain, keys FROM board_day_chains WHERE origin_hash = $1 AND day = $2"
    " ORDER BY keys DESC, chain LIMIT 20"};
inline constexpr sqlStatement kDayChainCount{13,
    "SELECT COUNT(*) FROM board_day_chains WHERE origin_hash = $1 AND day = $2"};
// Pages.
inline constexpr sqlStatement kDayNotes{14,
    "SELECT n.chain, n.first_seen, n.key_name, k.contradicted, n.note FROM board_notes n"
    " JOIN board_keys k ON k.key_name = n.key_name WHERE n.origin_hash = $1 AND n.day = $2"
    " AND (n.chain, n.first_seen, n.key_name) > ($3, $4, $5)"
    " ORDER BY n.chain, n.first_seen, n.key_name LIMIT 101"};
inline constexpr sqlStatement kDayChainNotes{15,
    "SELECT n.chain, n.first_seen, n.key_name, k.contradicted, n.note FROM board_notes n"
    " JOIN board_keys k ON k.key_name = n.key_name WHERE n.origin_hash = $1 AND n.day = $2"
    " AND n.chain = $3 AND (n.first_seen, n.key_name) > ($4, $5)"
    " ORDER BY n.first_seen, n.key_name LIMIT 101"};
inline constexpr sqlStatement kDays{16,
    "SELECT day, keys FROM board_days WHERE origin_hash = $1 AND day > $2 ORDER BY day LIMIT 401"};
inline constexpr sqlStatement kDaysChains{17,
    "SELECT day, chain, keys FROM board_day_chains WHERE origin_hash = $1 AND day > $2"
    " AND day <= $3 ORDER BY day, keys DESC, chain"};
inline constexpr sqlStatement kKeyInfo{18,
    "SELECT first_seen, contradicted FROM board_keys WHERE key_name = $1"};
inline constexpr sqlStatement kKeyNotes{19,
    "SELECT day, origin_hash, chain, note FROM board_notes WHERE key_name = $1"
    " ORDER BY day DESC, origin_hash DESC, chain DESC LIMIT 101"};
inline constexpr sqlStatement kKeyNotesBefore{20,
    "SELECT day, origin_hash, chain, note FROM board_notes WHERE key_name = $1"
    " AND (day, origin_hash, chain) < ($2, $3, $4)"
    " ORDER BY day DESC, origin_hash DESC, chain DESC LIMIT 101"};
inline constexpr sqlStatement kTopOrigins{21,
    "SELECT origin_hash, origin FROM board_origins ORDER BY notes DESC, origin_hash LIMIT 10"};
inline constexpr sqlStatement kRecentDays{22,
    "SELECT day, keys FROM board_days WHERE origin_hash = $1 ORDER BY day DESC LIMIT 30"};
inline constexpr sqlStatement kRecentChains{23,
    "SELECT day, chain, keys FROM board_day_chains WHERE origin_hash = $1 AND day >= $2"
    " ORDER BY day DESC, keys DESC, chain"};
}  // namespace sql

// A day's totals as they stand, read on link (inside or outside a transaction).
std::expected<dayTotals, sqlError> readTotals(const sqlDriver& d, sqlLink& link,
                                              std::string_view originHash, std::string_view day);

}  // namespace witness
