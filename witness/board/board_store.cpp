/*
 * Opens and closes the board's database and builds the pages read from it. A read borrows a pooled
 * connection, runs its statements one after another, copies the rows into plain records and gives
 * the connection back when the borrowedLink goes out of scope. Idle and Readers are the pool's
 * state and are changed here under PoolMu, Stopping under StopMu. A store has to outlive its
 * reads, because the closer frees it without waiting for them.
 */
#include "witness/board/board_store.h"

#include <algorithm>

#include "witness/board/board_store_internal.h"
#include "witness/core/texts/redact.h"

namespace witness {

namespace {

// A readers' connection, borrowed for one page and given back when it goes.
// A connection whose statement failed is closed rather than given back, and
// a new one is made for the next page.
struct borrowedLink {
  boardStore* Store = nullptr;
  sqlLink* Link = nullptr;
  bool Broken = false;

  borrowedLink(const borrowedLink&) = delete;
  borrowedLink& operator=(const borrowedLink&) = delete;
  borrowedLink(boardStore* s, sqlLink* l) : Store(s), Link(l) {}
  // Either branch makes room for one borrower, an idle connection or a free place under the limit,
  // so waking one waiter is enough.
  ~borrowedLink() {
    if (Link == nullptr) return;
    std::lock_guard lock(Store->PoolMu);
    if (Broken) {
      Store->Driver->close(Link);
      --Store->Readers;
    } else {
      Store->Idle.push_back(Link);
    }
    Store->PoolFree.notify_one();
  }
};

// Waits without a time limit while all kReadConnections are out, so a thread that already holds
// one must not ask for a second: if every holder did, none would come back.
std::expected<std::unique_ptr<borrowedLink>, std::string> borrow(boardStore& s) {
  std::unique_lock lock(s.PoolMu);
  s.PoolFree.wait(lock, [&] { return !s.Idle.empty() || s.Readers < kReadConnections; });
  if (!s.Idle.empty()) {
    sqlLink* l = s.Idle.back();
    s.Idle.pop_back();
    return std::make_unique<borrowedLink>(&s, l);
  }
  // The place is taken before the lock is released, so that others cannot pass the limit while
  // this connection opens. Opening it unlocked lets them borrow and return meanwhile.
  ++s.Readers;
  lock.unlock();
  auto opened = s.Driver->open(s.Where);
  if (!opened) {
    std::lock_guard again(s.PoolMu);
    --s.Readers;
    s.PoolFree.notify_one();
    return std::unexpected(maskUrlPasswords(opened.error()));
  }
  return std::make_unique<borrowedLink>(&s, *opened);
}

// Runs one statement on a borrowed connection; a failure marks it broken.
std::expected<sqlRows, std::string> runOn(borrowedLink& b, const sqlStatement& st,
                                          std::initializer_list<sqlParam> params) {
  auto rows = b.Store->Driver->run(*b.Link, st, std::span<const sqlParam>(params.begin(), params.size()));
  if (!rows) {
    b.Broken = true;
    return std::unexpected(rows.error().text);
  }
  return std::move(*rows);
}

// Adds the chain values of rows (day, chain, keys), at most kChainsPerDay to
// a day, to the days they name.
void addChains(std::vector<dayTotals>& days, const sqlRows& rows) {
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    auto day = std::find_if(days.begin(), days.end(),
                            [&](const dayTotals& t) { return t.Day == rows.at(r, 0); });
    // Days and chain values come from separate statements, so a day first written in between may
    // have rows here and no entry.
    if (day == days.end()) continue;
    // Relies on the statement putting a day's most held chain values first. With 23 values for a
    // day, 20 are kept and MoreChains ends at 3.
    if (day->Chains.size() < kChainsPerDay) {
      day->Chains.push_back(chainCount{rows.at(r, 1), rows.integer(r, 2)});
    } else {
      ++day->MoreChains;
    }
  }
}

dayTotals totalsOf(std::string_view originHash, const std::string& day, std::int64_t keys) {
  dayTotals t;
  t.OriginHash = originHash;
  t.Day = day;
  t.Keys = keys;
  return t;
}

}  // namespace

void boardStoreCloser::operator()(boardStore* s) const {
  if (s == nullptr) return;
  {
    // Setting the flag under StopMu keeps it from falling between the housekeeper's check and its
    // sleep, where the wake-up would be lost.
    std::lock_guard lock(s->StopMu);
    s->Stopping = true;
  }
  s->StopCv.notify_all();
  if (s->Housekeeper.joinable()) s->Housekeeper.join();
  // Only connections in Idle are closed, so every borrowed one has to be back by now. The
  // housekeeper closes its own before the join returns.
  for (sqlLink* l : s->Idle) s->Driver->close(l);
  for (sqlLink* l : s->Writers) s->Driver->close(l);
  delete s;
}

std::expected<dbTarget, std::string> parseDbTarget(std::string_view text) {
  if (text.starts_with("sqlite:")) {
    std::string path(text.substr(7));
    if (path.empty()) return std::unexpected("--db sqlite: needs a file path, as in sqlite:witness-board.sqlite");
    return dbTarget{.postgres = false, .where = path};
  }
  if (text.starts_with("postgresql://") || text.starts_with("postgres://"))
    return dbTarget{.postgres = true, .where = std::string(text)};
  return std::unexpected("--db " + maskUrlPasswords(text) +
                         ": expected sqlite:PATH or postgresql://USER@HOST/DATABASE");
}

std::expected<boardStorePtr, std::string> openBoardStore(const dbTarget& target) {
  // From here on an early return runs boardStoreCloser, which closes the writers opened so far;
  // with no thread started there is nothing to join.
  boardStorePtr s(new boardStore);
  s->Driver = target.postgres ? &kPostgresDriver : &kSqliteDriver;
  s->Where = target.where;
  const std::string named = target.postgres ? maskUrlPasswords(target.where) : "sqlite:" + target.where;
  const std::size_t writers = target.postgres ? kPostgresWriters : 1;
  for (std::size_t i = 0; i < writers; ++i) {
    auto writer = s->Driver->open(s->Where);
    if (!writer) return std::unexpected(named + ": " + maskUrlPasswords(writer.error()));
    s->Writers.push_back(*writer);
  }
  if (std::string e = s->Driver->prepareSchema(*s->Writers[0]); !e.empty())
    return std::unexpected(named + ": " + e);
  if (s->Driver->maintain != nullptr) {
    auto link = s->Driver->open(s->Where);
    if (!link) return std::unexpected(named + ": " + maskUrlPasswords(link.error()));
    // The thread takes a plain pointer to the store, which stays valid because the closer joins
    // the thread before the delete.
    s->Housekeeper = std::thread([store = s.get(), l = *link] {
      std::unique_lock lock(store->StopMu);
      // wait_for gives the predicate's value: false after kHousekeepingMillis without a stop,
      // which runs one round of upkeep, and true once Stopping is set, which ends the loop.
      while (!store->StopCv.wait_for(lock, std::chrono::milliseconds(kHousekeepingMillis),
                                     [&] { return store->Stopping; })) {
        // Unlocked during upkeep so that the closer can set Stopping; the next wait checks it
        // before sleeping.
        lock.unlock();
        store->Driver->maintain(*l);
        lock.lock();
      }
      store->Driver->close(l);
    });
  }
  return s;
}

std::size_t writerCount(const boardStore& s) { return s.Writers.size();
}

std::expected<dayTotals, sqlError> readTotals(const sqlDriver& d, sqlLink& link,
                                              std::string_view originHash, std::string_view day) {
  dayTotals t;
  t.OriginHash = originHash;
  t.Day = day;
  const sqlParam list[] = {originHash, day};
  const std::span<const sqlParam> params(list);
  auto keys = d.run(link, sql::kDayKeys, params);
  if (!keys) return std::unexpected(keys.error());
  if (keys->rows() == 0) return t;
  t.Keys = keys->integer(0, 0);
  auto chains = d.run(link, sql::kDayChains, params);
  if (!chains) return std::unexpected(chains.error());
  for (std::size_t r = 0; r < chains->rows(); ++r)
    t.Chains.push_back(chainCount{chains->at(r, 0), chains->integer(r, 1)});
  // kDayChains stops at 20 rows, so only a full list can have left some out. A count of 23 gives
  // 3, and one of exactly 20 gives 0.
  if (t.Chains.size() == kChainsPerDay) {
    auto all = d.run(link, sql::kDayChainCount, params);
    if (!all) return std::unexpected(all.error());
    t.MoreChains = all->integer(0, 0) - static_cast<std::int64_t>(kChainsPerDay);
  }
  return t;
}

std::expected<dayPage, std::string> readDay(boardStore& s, std::string_view originHash,
                                            std::string_view day, const dayCursor& from) {
  auto b = borrow(s);
  if (!b) return std::unexpected(b.error());
  dayPage page;
  auto origin = runOn(**b, sql::kOrigin, {originHash});
  if (!origin) return std::unexpected(origin.error());
  if (origin->rows() > 0) page.Origin = origin->at(0, 0);
  auto totals = readTotals(*s.Driver, *(*b)->Link, originHash, day);
  // readTotals runs its statements without runOn, so the connection has to be marked by hand.
  if (!totals) {
    (*b)->Broken = true;
    return std::unexpected(totals.error().text);
  }
  page.Totals = std::move(*totals);
  // With OnlyChain set, the cursor's Chain is not looked at. An empty cursor starts at the first
  // note, since empty text sorts before any other.
  auto rows = from.OnlyChain.empty()
                  ? runOn(**b, sql::kDayNotes,
                          {originHash, day, from.Chain, from.FirstSeen, from.KeyName})
                  : runOn(**b, sql::kDayChainNotes,
                          {originHash, day, from.OnlyChain, from.FirstSeen, from.KeyName});
  if (!rows) return std::unexpected(rows.error());
  for (std::size_t r = 0; r < rows->rows(); ++r) {
    // The statement asks for 101 rows: the 101st only sets More, and exactly 100 leave it false.
    if (page.Notes.size() == kNotesPerPage) {
      page.More = true;
      break;
    }
    page.Notes.push_back(dayNote{.KeyName = rows->at(r, 2),
                                 .Chain = rows->at(r, 0),
                                 .FirstSeen = rows->at(r, 1),
                                 .Contradicted = rows->integer(r, 3) != 0,
                                 .Body = rows->at(r, 4)});
  }
  return page;
}

std::expected<daysPage, std::string> readDays(boardStore& s, std::string_view originHash,
                                              std::string_view after) {
  auto b = borrow(s);
  if (!b) return std::unexpected(b.error());
  daysPage page;
  auto origin = runOn(**b, sql::kOrigin, {originHash});
  if (!origin) return std::unexpected(origin.error());
  if (origin->rows() > 0) page.Origin = origin->at(0, 0);
  auto days = runOn(**b, sql::kDays, {originHash, after});
  if (!days) return std::unexpected(days.error());
  for (std::size_t r = 0; r < days->rows(); ++r) {
    if (page.Days.size() == kDaysPerPage) {
      page.More = true;
      break;
    }
    page.Days.push_back(totalsOf(originHash, days->at(r, 0), days->integer(r, 1)));
  }
  if (page.Days.empty()) return page;
  // The range ends at the last day kept, so a day cut off by the page limit brings no rows. This
  // statement has no LIMIT; addChains does the cutting.
  auto chains = runOn(**b, sql::kDaysChains, {originHash, after, page.Days.back().Day});
  if (!chains) return std::unexpected(chains.error());
  addChains(page.Days, *chains);
  return page;
}

std::expected<keyPage, std::string> readKey(boardStore& s, std::string_view keyName,
                                            const keyCursor& before) {
  auto b = borrow(s);
  if (!b) return std::unexpected(b.error());
  keyPage page;
  auto info = runOn(**b, sql::kKeyInfo, {keyName});
  if (!info) return std::unexpected(info.error());
  if (info->rows() == 0) return page;
  page.Known = true;
  page.FirstSeen = info->at(0, 0);
  page.Contradicted = info->integer(0, 1) != 0;
  // The start needs a statement of its own: kKeyNotesBefore looks for notes below the cursor, and
  // nothing sorts below three empty texts. readDay goes upwards and needs no such case.
  auto rows = before.Day.empty() && before.OriginHash.empty() && before.Chain.empty()
                  ? runOn(**b, sql::kKeyNotes, {keyName})
                  : runOn(**b, sql::kKeyNotesBefore,
                          {keyName, before.Day, before.OriginHash, before.Chain});
  if (!rows) return std::unexpected(rows.error());
  for (std::size_t r = 0; r < rows->rows(); ++r) {
    if (page.Notes.size() == kNotesPerPage) {
      page.More = true;
      break;
    }
    page.Notes.push_back(keyNote{.OriginHash = rows->at(r, 1),
                                 .Day = rows->at(r, 0),
                                 .Chain = rows->at(r, 2),
                                 .Body = rows->at(r, 3)});
  }
  return page;
}

std::expected<boardOverview, std::string> readOverview(boardStore& s) {
  auto b = borrow(s);
  if (!b) return std::unexpected(b.error());
  boardOverview view;
  auto origins = runOn(**b, sql::kTopOrigins, {});
  if (!origins) return std::unexpected(origins.error());
  for (std::size_t o = 0; o < origins->rows(); ++o) {
    platformView p;
    p.OriginHash = origins->at(o, 0);
    p.Origin = origins->at(o, 1);
    auto days = runOn(**b, sql::kRecentDays, {p.OriginHash});
    if (!days) return std::unexpected(days.error());
    for (std::size_t r = 0; r < days->rows(); ++r)
      p.ChartDays.push_back(totalsOf(p.OriginHash, days->at(r, 0), days->integer(r, 1)));
    if (!p.ChartDays.empty()) {
      // The days came newest first, so back() is the oldest of them and bounds the chain values
      // from below.
      auto chains = runOn(**b, sql::kRecentChains, {p.OriginHash, p.ChartDays.back().Day});
      if (!chains) return std::unexpected(chains.error());
      addChains(p.ChartDays, *chains);
    }
    // Newest first as read: the latest days come first, the chart runs oldest first.
    p.Latest.assign(p.ChartDays.begin(),
                    p.ChartDays.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(kPageDays, p.ChartDays.size())));
    // Has to come after both uses above: reversed earlier, back() would be the newest day and
    // Latest would hold the oldest ones.
    std::reverse(p.ChartDays.begin(), p.ChartDays.end());
    view.Platforms.push_back(std::move(p));
  }
  return view;
}

}  // namespace witness
