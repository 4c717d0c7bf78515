// The board's database in one SQLite file: WAL, so readers never wait for the
// writer; synchronous=FULL, so a note answered 200 survives a power cut.
#include <sqlite3.h>

#include <array>

#include "witness/board/board_schema.h"
#include "witness/board/sql_link.h"

namespace witness {

struct sqlLink {
  sqlite3* db = nullptr;
  std::array<sqlite3_stmt*, kMaxStatements> prepared{};
};

namespace {

constexpr int kBusyMilliseconds = 10000;
// Pages of write-ahead log past which the writer, after a commit, copies the
// rest of the log into the database itself and so lets the log start again
// from its beginning (SQLite's default). The housekeeping has copied most of
// it by then, while the writer went on.
constexpr int kAutoCheckpointPages = 1000;
// Each connection's page cache: the writer's inserts land on pages all over
// the indexes (key names are random), so a few MiB would be read again and
// again. Only what is touched is taken.
constexpr int kCacheKiB = 131072;

// The one mapping of SQLite's errors to text.
sqlError sqliteError(sqlite3* db, int code) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int primary = code & 0xFF;
  return sqlError{.text = std::string("sqlite: ") + msg,
                  .retry = primary == SQLITE_BUSY || primary == SQLITE_LOCKED};
}

std::expected<void, sqlError> execText(sqlLink& link, const char* text) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(link.db, text, nullptr, nullptr, &msg);
  sqlite3_free(msg);
  if (rc != SQLITE_OK) return std::unexpected(sqliteError(link.db, rc));
  return {};
}

void closeLink(sqlLink* link) {
  if (link == nullptr) return;
  for (sqlite3_stmt* s : link->prepared) sqlite3_finalize(s);
  sqlite3_close_v2(link->db);
  delete link;
}

std::expected<sqlLink*, std::string> openLink(const std::string& path) {
  auto* link = new sqlLink;
  const int rc = sqlite3_open_v2(path.c_str(), &link->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string text = path + ": " + sqliteError(link->db, rc).text;
    closeLink(link);
    return std::unexpected(text);
  }
  sqlite3_busy_timeout(link->db, kBusyMilliseconds);
  const std::string autoCheckpoint = "PRAGMA wal_autocheckpoint=" + std::to_string(kAutoCheckpointPages);
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheKiB);
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", autoCheckpoint.c_str(), cache.c_str()}) {
    if (auto done = execText(*link, pragma); !done) {
      std::string text = path + ": " + done.error().text;
      closeLink(link);
      return std::unexpected(text);
    }
  }
  return link;
}

std::expected<sqlRows, sqlError> runStatement(sqlLink& link, const sqlStatement& s,
                                              std::span<const sqlParam> params) {
  sqlite3_stmt*& stmt = link.prepared[static_cast<std::size_t>(s.id)];
  if (stmt == nullptr) {
    const std::string text = sqliteParameters(s.text);
    const int rc = sqlite3_prepare_v3(link.db, text.c_str(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(link.db, rc));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    const sqlParam& p = params[i];
    const int rc = p.isInteger ? sqlite3_bind_int64(stmt, at, p.integer)
                               : sqlite3_bind_text(stmt, at, p.text.data(),
                                                   static_cast<int>(p.text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(link.db, rc));
  }
  sqlRows rows;
  rows.columns = static_cast<std::size_t>(sqlite3_column_count(stmt));
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlError e = sqliteError(link.db, rc);
      sqlite3_reset(stmt);
      return std::unexpected(e);
    }
    for (int c = 0; c < static_cast<int>(rows.columns); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      const int n = sqlite3_column_bytes(stmt, c);
      rows.cells.emplace_back(text == nullptr ? "" : std::string(text, static_cast<std::size_t>(n)));
    }
  }
  rows.changed = static_cast<std::size_t>(sqlite3_changes64(link.db));
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rows;
}

std::string prepareSchema(sqlLink& link) {
  if (auto b = execText(link, "BEGIN IMMEDIATE"); !b) return b.error().text;
  for (const std::string& s : schemaStatements(sqlEngine::sqlite)) {
    if (auto done = execText(link, s.c_str()); !done) {
      (void)execText(link, "ROLLBACK");
      return done.error().text;
    }
  }
  const sqlStatement version{kMaxStatements - 1, "SELECT version FROM board_schema"};
  auto found = runStatement(link, version, {});
  std::string refusal;
  if (!found) {
    refusal = found.error().text;
  } else if (found->rows() == 0) {
    const std::string insert =
        "INSERT INTO board_schema (version) VALUES (" + std::to_string(kSchemaVersion) + ")";
    if (auto done = execText(link, insert.c_str()); !done) refusal = done.error().text;
  } else if (found->at(0, 0) != std::to_string(kSchemaVersion)) {
    refusal = otherSchemaText(found->at(0, 0));
  }
  sqlite3_finalize(link.prepared[kMaxStatements - 1]);
  link.prepared[kMaxStatements - 1] = nullptr;
  if (!refusal.empty()) {
    (void)execText(link, "ROLLBACK");
    return refusal;
  }
  if (auto c = execText(link, "COMMIT"); !c) return c.error().text;
  return "";
}

std::expected<void, sqlError> begin(sqlLink& link) { return execText(link, "BEGIN IMMEDIATE"); }
// Copies what it can of the log into the database without waiting for
// readers or the writer.
void maintain(sqlLink& link) { (void)execText(link, "PRAGMA wal_checkpoint(PASSIVE)"); }
std::expected<void, sqlError> commit(sqlLink& link) { return execText(link, "COMMIT"); }
void rollback(sqlLink& link) { (void)execText(link, "ROLLBACK"); }

}  // namespace

const sqlDriver kSqliteDriver{
    .engine = sqlEngine::sqlite,
    .open = openLink,
    .close = closeLink,
    .prepareSchema = prepareSchema,
    .begin = begin,
    .commit = commit,
    .rollback = rollback,
    .run = runStatement,
    .maintain = maintain,
};

}  // namespace witness
