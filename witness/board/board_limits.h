// Every limit the community board holds to, named once: what a post may
// weigh and how often it may come, how long a page is, and how much the
// server takes on at a time. Pure: constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace witness {

// A posted note, with its verifier key, is at most this many bytes (413 over).
inline constexpr std::size_t kMaxNoteBytes = 1024;

// One stored note per key per this many seconds (429 sooner). A node posts
// once a round, five minutes apart, so an honest key never meets it.
inline constexpr std::int64_t kKeyNoteSeconds = 240;

// New keys a client address may bring in one UTC day, unless
// --new-keys-per-address says otherwise (0: no limit). Counted in memory only.
inline constexpr int kDefaultNewKeysPerAddress = 5;

// Addresses counted for new keys at once: past it, an address not yet counted
// today may bring no new key until the day ends (the count is in memory).
inline constexpr std::size_t kMaxCountedAddresses = 1 << 20;

// Days in one page of GET /v1/days/…, notes in one page of GET /v1/day/…
// and GET /v1/key/…, chain values listed for one day (the most held first).
inline constexpr std::size_t kDaysPerPage = 400;
inline constexpr std::size_t kNotesPerPage = 100;
inline constexpr std::size_t kChainsPerDay = 20;

// How long a client or proxy may keep a day page, the days' listing or the
// page for people; how long the board itself serves one it made, and how
// many it keeps at once.
inline constexpr int kDayPageMaxAgeSeconds = 60;
inline constexpr std::int64_t kCachedPageMillis = 1000;
inline constexpr std::size_t kCachedPages = 4096;

// The page for people: platforms shown, latest days shown for each, days in
// its chart.
inline constexpr std::size_t kPagePlatforms = 10;
inline constexpr std::size_t kPageDays = 14;
inline constexpr std::size_t kChartDays = 30;

// The HTTP server: worker threads (--threads), connections waiting for one
// (the accept loop waits past it), requests on one connection, how long an
// idle connection is kept, and how long a request may take to arrive or a
// reply to leave.
inline constexpr int kDefaultThreads = 64;
inline constexpr int kMaxThreads = 1024;
inline constexpr std::size_t kQueuedConnections = 1024;
inline constexpr std::size_t kRequestsPerConnection = 10000;
inline constexpr int kKeepAliveSeconds = 2;
inline constexpr int kReadTimeoutSeconds = 5;
inline constexpr int kWriteTimeoutSeconds = 5;
inline constexpr int kListenBacklog = 4096;

// Notes written in one transaction at most; a post waits at most this long
// for its transaction before it is answered 503.
inline constexpr std::size_t kMaxNotesPerCommit = 512;
inline constexpr int kCommitWaitSeconds = 10;

// Database connections for the readers, and attempts at a transaction that
// the database broke off (a deadlock or a lost connection) before a post is
// answered 503.
inline constexpr std::size_t kReadConnections = 16;
// Writers at once on PostgreSQL, each with its own connection and
// transactions (SQLite has one), and platforms whose ORIGIN a board
// remembers rather than reads again.
inline constexpr std::size_t kPostgresWriters = 4;
inline constexpr std::size_t kRememberedOrigins = 1024;
// How often the engine's housekeeping runs (SQLite's checkpoints).
inline constexpr int kHousekeepingMillis = 250;
inline constexpr int kCommitAttempts = 3;

}  // namespace witness
