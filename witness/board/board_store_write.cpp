// Writing posts: one transaction for many notes. Every row the transaction
// locks, it locks in one order (keys by name, then the counters by their
// keys), so two boards on one PostgreSQL never deadlock on each other.
#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "witness/board/board_store.h"
#include "witness/board/board_store_internal.h"
#include "witness/core/texts/time_text.h"

namespace witness {

namespace {

// "YYYY-MM-DD" of a Unix time, in UTC: the day granularity of per-key data.
std::string utcDay(std::int64_t unixSeconds) { return utcText(unixSeconds).substr(0, 10); }

// The origin kept for a hash, once read from the database (it never
// changes), or empty.
std::string knownOrigin(boardStore& s, const std::string& hash) {
  std::lock_guard lock(s.OriginsMu);
  auto at = s.Origins.find(hash);
  return at == s.Origins.end() ? "" : at->second;
}

void rememberOrigin(boardStore& s, const std::string& hash, const std::string& origin) {
  std::lock_guard lock(s.OriginsMu);
  if (s.Origins.size() < kRememberedOrigins) s.Origins.emplace(hash, origin);
}

// What one transaction adds to the counters, applied at its end.
struct counterDeltas {
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> chains;
  std::map<std::pair<std::string, std::string>, std::int64_t> days;
  std::map<std::string, std::pair<std::string, std::int64_t>> origins;
};

struct keyState {
  bool known = false;
  std::string verifier, firstSeen;
  std::int64_t lastNoteAt = 0;
};

postOutcome outcomeOf(postResult r) {
  postOutcome o;
  o.Result = r;
  return o;
}

using runResult = std::expected<sqlRows, sqlError>;

// One writer's transaction: the store and the writer's own connection.
struct writing {
  boardStore& Store;
  sqlLink& Link;
};

runResult run(writing& w, const sqlStatement& st, std::initializer_list<sqlParam> params) {
  return w.Store.Driver->run(w.Link, st, std::span<const sqlParam>(params.begin(), params.size()));
}

std::expected<keyState, sqlError> loadKey(writing& s, const std::string& name) {
  const bool pg = s.Store.Driver->engine == sqlEngine::postgresql;
  auto rows = run(s, pg ? sql::kKeyLocked : sql::kKey, {name});
  if (!rows) return std::unexpected(rows.error());
  keyState k;
  if (rows->rows() == 0) return k;
  k.known = true;
  k.verifier = rows->at(0, 0);
  k.firstSeen = rows->at(0, 1);
  k.lastNoteAt = rows->integer(0, 2);
  return k;
}

// Decides and writes one post inside the transaction.
std::expected<postOutcome, sqlError> writeOne(writing& s, const postRequest& p,
                                              std::map<std::string, std::string>& origins,
                                              counterDeltas& deltas) {
  const postedNote& n = p.Note;
  postOutcome out;
  auto origin = origins.find(n.OriginHash);
  if (origin == origins.end()) {
    std::string kept = knownOrigin(s.Store, n.OriginHash);
    if (kept.empty()) {
      auto rows = run(s, sql::kOrigin, {n.OriginHash});
      if (!rows) return std::unexpected(rows.error());
      if (rows->rows() > 0) {
        kept = rows->at(0, 0);
        rememberOrigin(s.Store, n.OriginHash, kept);
      } else {
        kept = n.Origin;  // new: kept with this transaction's notes
      }
    }
    origin = origins.emplace(n.OriginHash, std::move(kept)).first;
  }
  if (origin->second != n.Origin) return outcomeOf(postResult::originTaken);

  auto key = loadKey(s, n.KeyName);
  if (!key) return std::unexpected(key.error());
  bool added = false;
  if (!key->known) {
    if (!p.MayAddKey) return outcomeOf(postResult::tooManyNewKeys);
    auto add = run(s, sql::kAddKey, {n.KeyName, n.Verifier, utcDay(p.Now), p.Now});
    if (!add) return std::unexpected(add.error());
    added = add->changed == 1;
    if (!added) {  // another board added it a moment ago
      key = loadKey(s, n.KeyName);
      if (!key) return std::unexpected(key.error());
    } else {
      key->known = true;
      key->verifier = n.Verifier;
      key->firstSeen = utcDay(p.Now);
    }
  }
  if (key->verifier != n.Verifier) return outcomeOf(postResult::nameTaken);

  // A key added just now has signed nothing yet, and its time is set.
  sqlRows signedDay;
  if (!added) {
    auto rows = run(s, sql::kKeyDayChains, {n.KeyName, n.Day, n.OriginHash});
    if (!rows) return std::unexpected(rows.error());
    signedDay = std::move(*rows);
  }
  for (std::size_t r = 0; r < signedDay.rows(); ++r)
    if (signedDay.at(r, 0) == n.Chain) return outcomeOf(postResult::held);
  if (!added && p.Now - key->lastNoteAt < kKeyNoteSeconds) {
    postOutcome soon = outcomeOf(postResult::tooSoon);
    soon.RetryAfter = kKeyNoteSeconds - (p.Now - key->lastNoteAt);
    return soon;
  }

  const bool contradicts = signedDay.rows() > 0;
  auto note = run(s, sql::kAddNote, {n.OriginHash, n.Day, n.Chain, key->firstSeen, n.KeyName, n.Body});
  if (!note) return std::unexpected(note.error());
  if (!added) {
    auto noted = run(s, sql::kKeyNoted, {n.KeyName, p.Now, contradicts ? 1 : 0});
    if (!noted) return std::unexpected(noted.error());
  }
  deltas.chains[{n.OriginHash, n.Day, n.Chain}] += 1;
  if (!contradicts) deltas.days[{n.OriginHash, n.Day}] += 1;
  auto& o = deltas.origins[n.OriginHash];
  o.first = n.Origin;
  o.second += 1;
  out.Result = contradicts ? postResult::contradicts : postResult::stored;
  out.AddedKey = added;
  return out;
}

bool wantsTotals(postResult r) {
  return r == postResult::stored || r == postResult::held || r == postResult::contradicts;
}

// One attempt at the whole transaction.
std::expected<std::vector<postOutcome>, sqlError> attempt(writing& s,
                                                         std::span<const postRequest> posts,
                                                         const std::vector<std::size_t>& order) {
  const sqlDriver& d = *s.Store.Driver;
  if (auto b = d.begin(s.Link); !b) return std::unexpected(b.error());
  auto fail = [&](sqlError e) -> std::expected<std::vector<postOutcome>, sqlError> {
    d.rollback(s.Link);
    return std::unexpected(std::move(e));
  };
  std::vector<postOutcome> out(posts.size());
  std::map<std::string, std::string> origins;
  counterDeltas deltas;
  for (std::size_t i : order) {
    auto one = writeOne(s, posts[i], origins, deltas);
    if (!one) return fail(one.error());
    out[i] = std::move(*one);
  }
  // The maps are ordered, so the counters are locked in one order too.
  for (const auto& [at, n] : deltas.chains) {
    auto r = run(s, sql::kCountChain, {std::get<0>(at), std::get<1>(at), std::get<2>(at), n});
    if (!r) return fail(r.error());
  }
  for (const auto& [at, n] : deltas.days) {
    auto r = run(s, sql::kCountDay, {at.first, at.second, n});
    if (!r) return fail(r.error());
  }
  for (const auto& [hash, o] : deltas.origins) {
    auto r = run(s, sql::kCountOrigin, {hash, o.first, o.second});
    if (!r) return fail(r.error());
  }
  std::map<std::pair<std::string, std::string>, dayTotals> totals;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (!wantsTotals(out[i].Result)) continue;
    const std::pair<std::string, std::string> at{posts[i].Note.OriginHash, posts[i].Note.Day};
    auto t = totals.find(at);
    if (t == totals.end()) {
      auto read = readTotals(d, s.Link, at.first, at.second);
      if (!read) return fail(read.error());
      t = totals.emplace(at, std::move(*read)).first;
    }
    out[i].Totals = t->second;
  }
  if (auto c = d.commit(s.Link); !c) return fail(c.error());
  return out;
}

}  // namespace

std::expected<std::vector<postOutcome>, std::string> storePosts(boardStore& store, std::size_t writer,
                                                                std::span<const postRequest> posts) {
  writing s{store, *store.Writers[writer]};
  std::vector<std::size_t> order(posts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return posts[a].Note.KeyName < posts[b].Note.KeyName;
  });
  std::string last;
  for (int tries = 0; tries < kCommitAttempts; ++tries) {
    auto done = attempt(s, posts, order);
    if (done) return std::move(*done);
    last = done.error().text;
    if (!done.error().retry) break;
  }
  return std::unexpected(last);
}

}  // namespace witness
