#include "witness/board/board_schema.h"

#include <string_view>

namespace witness {

namespace {

// {T}: a text ordered by its bytes (PostgreSQL orders by the "C" collation,
// as SQLite does by default, so pages are cut at the same places on both);
// {I}: a 64-bit whole number; {W}: how a table clustered on its primary key
// is declared.
constexpr std::string_view kSchema[] = {
    // The version of these tables.
    "CREATE TABLE IF NOT EXISTS board_schema (version {I} NOT NULL)",
    // Each key the board holds a note of: its verifier key text, the UTC day
    // the board first stored a note of it, when (Unix seconds) it stored the
    // latest (for the rate of notes), and 1 once it signed two chain values
    // for one day.
    "CREATE TABLE IF NOT EXISTS board_keys (key_name {T} PRIMARY KEY, verifier {T} NOT NULL,"
    " first_seen {T} NOT NULL, last_note_at {I} NOT NULL, contradicted {I} NOT NULL){W}",
    // Each platform (the ORIGIN line of its notes) by its origin hash, with
    // how many notes the board keeps of it (the page shows the busiest).
    "CREATE TABLE IF NOT EXISTS board_origins (origin_hash {T} PRIMARY KEY,"
    " origin {T} NOT NULL, notes {I} NOT NULL){W}",
    "CREATE INDEX IF NOT EXISTS board_origins_by_notes ON board_origins (notes)",
    // Every note kept: one per key, platform, day and chain value, the first
    // that came; ordered for day pages as they are served (by chain value,
    // then the keys the board has known longest).
    "CREATE TABLE IF NOT EXISTS board_notes (origin_hash {T} NOT NULL, day {T} NOT NULL,"
    " chain {T} NOT NULL, first_seen {T} NOT NULL, key_name {T} NOT NULL, note {T} NOT NULL,"
    " PRIMARY KEY (origin_hash, day, chain, first_seen, key_name))",
    // A key's notes, newest day first, and whether it signed a day before.
    "CREATE INDEX IF NOT EXISTS board_notes_by_key ON board_notes (key_name, day, origin_hash,"
    " chain)",
    // How many keys signed each chain value of a day, and each day in all.
    "CREATE TABLE IF NOT EXISTS board_day_chains (origin_hash {T} NOT NULL, day {T} NOT NULL,"
    " chain {T} NOT NULL, keys {I} NOT NULL, PRIMARY KEY (origin_hash, day, chain)){W}",
    "CREATE TABLE IF NOT EXISTS board_days (origin_hash {T} NOT NULL, day {T} NOT NULL,"
    " keys {I} NOT NULL, PRIMARY KEY (origin_hash, day)){W}",
};

std::string fill(std::string_view text, sqlEngine engine) {
  const bool pg = engine == sqlEngine::postgresql;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
      switch (text[i + 1]) {
        case 'T': out += pg ? "TEXT COLLATE \"C\"" : "TEXT"; break;
        case 'I': out += pg ? "BIGINT" : "INTEGER"; break;
        case 'W': out += pg ? "" : " WITHOUT ROWID"; break;
      }
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> schemaStatements(sqlEngine engine) {
  std::vector<std::string> out;
  for (std::string_view s : kSchema) out.push_back(fill(s, engine));
  return out;
}

std::string otherSchemaText(const std::string& found) {
  return "the database holds the tables of board schema version " + found + ", not " +
         std::to_string(kSchemaVersion) + "; use the witness-board that made it";
}

}  // namespace witness
