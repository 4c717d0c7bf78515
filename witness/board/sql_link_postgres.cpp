// The board's database in PostgreSQL, through libpq: several board processes
// may share it. A connection that was lost is made anew, and the transaction
// it was in is run again, as after a deadlock or a serialization failure.
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "witness/board/board_schema.h"
#include "witness/board/sql_link.h"

namespace witness {

struct sqlLink {
  PGconn* conn = nullptr;
  std::array<bool, kMaxStatements> prepared{};
};

namespace {

// Any number: it only has to be the same in every board, so that boards that
// start together make the tables one after the other.
constexpr long long kSchemaLock = 0x77626f617264LL;  // "wboard"

// One line of libpq's message (it may hold several, each ending in a line feed).
std::string oneLine(const char* msg) {
  std::string out = msg == nullptr ? "" : msg;
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The one mapping of libpq's errors to text. A lost connection is made anew
// (its prepared statements go with it), and the caller may try again.
sqlError postgresError(sqlLink& link, const PGresult* res) {
  sqlError e{.text = "postgresql: " + oneLine(res != nullptr ? PQresultErrorMessage(res)
                                                              : PQerrorMessage(link.conn))};
  if (e.text == "postgresql:") e.text = "postgresql: " + oneLine(PQerrorMessage(link.conn));
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state == nullptr ? "" : state;
  e.retry = code == "40001" || code == "40P01";
  if (PQstatus(link.conn) == CONNECTION_BAD) {
    PQreset(link.conn);
    link.prepared.fill(false);
    e.retry = PQstatus(link.conn) == CONNECTION_OK;
  }
  return e;
}

std::expected<void, sqlError> execText(sqlLink& link, const char* text) {
  PGresult* res = PQexec(link.conn, text);
  const ExecStatusType st = PQresultStatus(res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    sqlError e = postgresError(link, res);
    PQclear(res);
    return std::unexpected(e);
  }
  PQclear(res);
  return {};
}

void closeLink(sqlLink* link) {
  if (link == nullptr) return;
  PQfinish(link->conn);
  delete link;
}

std::expected<sqlLink*, std::string> openLink(const std::string& url) {
  auto* link = new sqlLink;
  link->conn = PQconnectdb(url.c_str());
  if (PQstatus(link->conn) != CONNECTION_OK) {
    std::string text = "postgresql: " + oneLine(PQerrorMessage(link->conn));
    closeLink(link);
    return std::unexpected(text);
  }
  PQsetClientEncoding(link->conn, "UTF8");
  // The server's notices ("relation … already exists, skipping") are not errors.
  PQsetNoticeProcessor(link->conn, [](void*, const char*) {}, nullptr);
  return link;
}

std::expected<sqlRows, sqlError> runStatement(sqlLink& link, const sqlStatement& s,
                                              std::span<const sqlParam> params) {
  const std::string name = "board" + std::to_string(s.id);
  const auto at = static_cast<std::size_t>(s.id);
  if (!link.prepared[at]) {
    PGresult* res = PQprepare(link.conn, name.c_str(), s.text, static_cast<int>(params.size()),
                              nullptr);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
      sqlError e = postgresError(link, res);
      PQclear(res);
      return std::unexpected(e);
    }
    PQclear(res);
    link.prepared[at] = true;
  }
  // Text parameters end in a zero byte for libpq; numbers go as their digits.
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    texts[i] = params[i].isInteger ? std::to_string(params[i].integer)
                                   : std::string(params[i].text);
    values[i] = texts[i].c_str();
  }
  PGresult* res = PQexecPrepared(link.conn, name.c_str(), static_cast<int>(params.size()),
                                 values.data(), nullptr, nullptr, 0);
  const ExecStatusType st = PQresultStatus(res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    sqlError e = postgresError(link, res);
    PQclear(res);
    return std::unexpected(e);
  }
  sqlRows rows;
  const int n = PQntuples(res);
  rows.columns = static_cast<std::size_t>(PQnfields(res));
  rows.cells.reserve(static_cast<std::size_t>(n) * rows.columns);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < static_cast<int>(rows.columns); ++c)
      rows.cells.emplace_back(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
  const std::string_view changed = PQcmdTuples(res);
  std::from_chars(changed.data(), changed.data() + changed.size(), rows.changed);
  PQclear(res);
  return rows;
}

std::string prepareSchema(sqlLink& link) {
  if (auto b = execText(link, "BEGIN"); !b) return b.error().text;
  std::string refusal;
  const std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")";
  if (auto l = execText(link, lock.c_str()); !l) refusal = l.error().text;
  for (const std::string& s : schemaStatements(sqlEngine::postgresql)) {
    if (!refusal.empty()) break;
    if (auto done = execText(link, s.c_str()); !done) refusal = done.error().text;
  }
  if (refusal.empty()) {
    PGresult* res = PQexec(link.conn, "SELECT version FROM board_schema");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
      refusal = postgresError(link, res).text;
    } else if (PQntuples(res) == 0) {
      const std::string insert =
          "INSERT INTO board_schema (version) VALUES (" + std::to_string(kSchemaVersion) + ")";
      if (auto done = execText(link, insert.c_str()); !done) refusal = done.error().text;
    } else if (std::string(PQgetvalue(res, 0, 0)) != std::to_string(kSchemaVersion)) {
      refusal = otherSchemaText(PQgetvalue(res, 0, 0));
    }
    PQclear(res);
  }
  if (!refusal.empty()) {
    (void)execText(link, "ROLLBACK");
    return refusal;
  }
  if (auto c = execText(link, "COMMIT"); !c) return c.error().text;
  return "";
}

std::expected<void, sqlError> begin(sqlLink& link) { return execText(link, "BEGIN"); }
std::expected<void, sqlError> commit(sqlLink& link) { return execText(link, "COMMIT"); }
void rollback(sqlLink& link) { (void)execText(link, "ROLLBACK"); }

}  // namespace

const sqlDriver kPostgresDriver{
    .engine = sqlEngine::postgresql,
    .open = openLink,
    .close = closeLink,
    .prepareSchema = prepareSchema,
    .begin = begin,
    .commit = commit,
    .rollback = rollback,
    .run = runStatement,
    .maintain = nullptr,
};

}  // namespace witness
