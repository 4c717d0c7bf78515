/*
 * Answers a parsed request by its route and turns every outcome into a status, a body and cache
 * headers. A posted note passes the size check and checkPostedNote, takes a new key from the
 * address's quota and goes to the writer, whose result picks the reply. The read routes check
 * their query, read one page from the store and build the link to the next page from its last
 * entry. Day pages, the days' listing and the overview go through the page cache when there is
 * one; key pages are read from the store each time.
 */
#include "witness/board/board_handlers.h"

#include "witness/board/board_json.h"
#include "witness/board/board_limits.h"
#include "witness/board/board_page.h"
#include "witness/board/board_target.h"
#include "witness/board/note_check.h"
#include "witness/board/page_cache.h"
#include "witness/core/notes/checkpoint.h"
#include "witness/core/ledger/cycle_logic.h"

namespace witness {

namespace {

const std::pair<std::string, std::string> kNoStore{"Cache-Control", "no-store"};
const std::pair<std::string, std::string> kPublic{
    "Cache-Control", "public, max-age=" + std::to_string(kDayPageMaxAgeSeconds)};

boardResponse reply(int status, const char* type, std::string body,
                    std::pair<std::string, std::string> cache) {
  boardResponse r;
  r.Status = status;
  r.ContentType = type;
  r.Body = std::move(body);
  r.Headers.push_back(std::move(cache));
  return r;
}

boardResponse json(int status, std::string body, std::pair<std::string, std::string> cache) {
  return reply(status, kJSONType, std::move(body), std::move(cache));
}

// Refusals carry no-store, because the same request may succeed a moment later and a cached
// refusal would hide that.
boardResponse refusal(int status, std::string_view reason) {
  return json(status, errorJSON(reason), kNoStore);
}

boardResponse tooMany(std::string_view reason, std::int64_t retryAfter) {
  boardResponse r = refusal(429, reason);
  r.Headers.emplace_back("Retry-After", std::to_string(retryAfter));
  return r;
}

// The database's own message goes into Log only; the client gets a fixed sentence.
boardResponse unavailable(std::string_view what, const std::string& why) {
  boardResponse r = refusal(503, "the board's database is unavailable; try again later");
  r.Log = std::string(what) + ": " + why;
  return r;
}

boardResponse wrongMethod(std::string_view allowed) {
  boardResponse r = refusal(405, "this page takes " + std::string(allowed) + " only");
  r.Headers.emplace_back("Allow", allowed);
  return r;
}

boardResponse post(board& b, const boardRequest& r) {
  // The size is checked before the note is examined, so an oversized body costs no parsing.
  if (r.Body.size() > kMaxNoteBytes) return tooLargeResponse();
  auto note = checkPostedNote(r.Body);
  if (!note)
    return refusal(note.error().Fault == noteFault::badSignature ? 403 : 400, note.error().Reason);
  // The name and the day are copied here because the note is moved into the writer's request
  // below, while the replies still need both.
  const std::string keyName = note->KeyName;
  const std::string day = note->Day;
  // The key is taken before it is known whether the note brings one, so parallel posts from one
  // address cannot share its last one. A false result does not refuse the post: a key the board
  // already knows may still write.
  const bool mayAdd = takeNewKey(*b.Quota, r.Client, r.Now);
  auto outcome = writeNote(*b.Writer, postRequest{.Note = std::move(*note), .MayAddKey = mayAdd, .Now = r.Now});
  // Gives the key back unless the writer really added one, also when the write failed. r.Now is
  // the same as in the take, so both calls mean the same day.
  if (mayAdd && !(outcome && outcome->AddedKey)) returnNewKey(*b.Quota, r.Client, r.Now);
  if (!outcome) return unavailable("POST /v1/checkpoint", outcome.error());
  switch (outcome->Result) {
    case postResult::stored:
    case postResult::held:
      return json(200, postJSON(*outcome), kNoStore);
    case postResult::contradicts:
      return refusal(409, keyName + " already signed another chain value for " + day +
                              "; the board keeps both notes");
    case postResult::tooSoon:
      return tooMany(keyName + " posted a note less than " + std::to_string(kKeyNoteSeconds) +
                         " s ago",
                     outcome->RetryAfter);
    case postResult::tooManyNewKeys:
      return tooMany("this address brought " + std::to_string(b.Quota->Limit) +
                         " new keys today, the most it may",
                     secondsToNextDay(r.Now));
    case postResult::nameTaken:
      return refusal(403, "another verifier key already goes by the name " + keyName);
    case postResult::originTaken:
      return refusal(400, "another platform already has this note's origin hash");
  }
  // Reached only by a result without a case; the switch has no default, so a compiler can point
  // out a missing one.
  return refusal(500, "no reply for this outcome");
}

// "A,B,C" into its three parts, the last two without commas: a day may hold
// commas, a chain value, a hash, a first-seen day and a key name never do.
bool splitCursor(std::string_view text, std::string& a, std::string& b, std::string& c) {
  // Searching from the right leaves the commas of a day in the first part: "d 1000,x,HASH,CHAIN"
  // gives "d 1000,x", "HASH" and "CHAIN".
  const std::size_t second = text.rfind(',');
  // With the comma at 0, second - 1 would wrap around and the next search would cover the whole
  // text again. The first part may still come out empty, which callers have to check.
  if (second == std::string_view::npos || second == 0) return false;
  const std::size_t first = text.rfind(',', second - 1);
  if (first == std::string_view::npos) return false;
  a = text.substr(0, first);
  b = text.substr(first + 1, second - first - 1);
  c = text.substr(second + 1);
  return true;
}

boardResponse day(board& b, const boardTarget& t) {
  if (std::string u = unknownParameter(t, {"chain", "after"}); !u.empty())
    return refusal(400, "a day page takes chain= and after=, not " + u + "=");
  dayCursor from;
  // An empty chain= counts as not given, as does an empty after= below.
  from.OnlyChain = queryValue(t, "chain");
  if (!from.OnlyChain.empty() && !isLowerHex(from.OnlyChain, 64))
    return refusal(400, "chain= is a chain value: 64 lowercase hex digits");
  if (const std::string after = queryValue(t, "after"); !after.empty()) {
    // Each part of the cursor is checked before it reaches the store. Under a chain filter the
    // cursor must lie on that same chain, otherwise the page would start outside what it lists.
    if (!splitCursor(after, from.Chain, from.FirstSeen, from.KeyName) ||
        !isLowerHex(from.Chain, 64) || !isDayStamp(from.FirstSeen) || !isKeyName(from.KeyName) ||
        (!from.OnlyChain.empty() && from.Chain != from.OnlyChain))
      return refusal(400, "after= is the next link of the page before");
  }
  auto page = readDay(*b.Store, t.OriginHash, t.Day, from);
  if (!page) return unavailable("GET /v1/day", page.error());
  std::string next;
  if (page->More) {
    // The last note shown becomes the cursor. back() relies on More being set only for a page that
    // holds notes.
    const dayNote& last = page->Notes.back();
    next = "/v1/day/" + t.OriginHash + "/" + urlText(t.Day) + "?";
    // The filter is repeated in the link, or the second page would list all chains.
    if (!from.OnlyChain.empty()) next += "chain=" + from.OnlyChain + "&";
    next += "after=" + last.Chain + "," + last.FirstSeen + "," + last.KeyName;
  }
  return json(200, dayJSON(*page, next), kPublic);
}

boardResponse days(board& b, const boardTarget& t) {
  if (std::string u = unknownParameter(t, {"after"}); !u.empty())
    return refusal(400, "the days' listing takes after=, not " + u + "=");
  const std::string after = queryValue(t, "after");
  // A given day is turned into the form that notes hold before it goes to the store; an empty one
  // stays empty and means the start of the list.
  auto page = readDays(*b.Store, t.OriginHash, after.empty() ? after : noteDay(after));
  if (!page) return unavailable("GET /v1/days", page.error());
  std::string next;
  // The stored day is turned back and then encoded for a query, so that the request made from this
  // link arrives at the same stored day through noteDay.
  if (page->More)
    next = "/v1/days/" + t.OriginHash + "?after=" + queryText(dayOfNoteDay(page->Days.back().Day));
  return json(200, daysJSON(t.OriginHash, *page, next), kPublic);
}

boardResponse key(board& b, const boardTarget& t) {
  if (std::string u = unknownParameter(t, {"before"}); !u.empty())
    return refusal(400, "a key page takes before=, not " + u + "=");
  keyCursor before;
  if (const std::string text = queryValue(t, "before"); !text.empty()) {
    // An empty day is refused here because splitCursor lets it through, as in ",HASH,CHAIN".
    if (!splitCursor(text, before.Day, before.OriginHash, before.Chain) || before.Day.empty() ||
        !isLowerHex(before.OriginHash, 16) || !isLowerHex(before.Chain, 64))
      return refusal(400, "before= is the next link of the page before");
    // Converted only after the split, which works on the text as the link carries it.
    before.Day = noteDay(before.Day);
  }
  auto page = readKey(*b.Store, t.KeyName, before);
  if (!page) return unavailable("GET /v1/key", page.error());
  std::string next;
  if (page->More) {
    const keyNote& last = page->Notes.back();
    next = "/v1/key/" + t.KeyName + "?before=" + queryText(dayOfNoteDay(last.Day)) + "," +
           last.OriginHash + "," + last.Chain;
  }
  return json(200, keyJSON(t.KeyName, *page, next), kNoStore);
}

boardResponse page(board& b) {
  auto view = readOverview(*b.Store);
  if (!view) return unavailable("GET /", view.error());
  boardResponse r = reply(200, kHTMLType, boardPageHTML(*view), kPublic);
  // Lets the page use inline styles and load nothing else, so a script added to it would not run.
  r.Headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  return r;
}

// A page that may come from the cache: the day pages, the days' listing and
// the page for people, answered alike whatever the method that reads them.
boardResponse cached(board& b, const boardRequest& r, boardResponse (*make)(board&, const boardTarget&),
                     const boardTarget& t) {
  // The cache's key is the target as it was sent, so two spellings of one page are kept apart.
  // Millis drives the cache's age, not the wall clock in Now.
  if (b.Pages == nullptr) return make(b, t);
  if (auto kept = cachedPage(*b.Pages, r.Target, r.Millis)) return std::move(*kept);
  boardResponse made = make(b, t);
  keepPage(*b.Pages, r.Target, made, r.Millis);
  return made;
}

// Gives page() the signature that cached() expects of its makers; the overview has no use for the
// target.
boardResponse pageOf(board& b, const boardTarget&) { return page(b); }

}  // namespace

boardResponse handleRequest(board& b, const boardRequest& r) {
  auto t = parseTarget(r.Target);
  if (!t) return refusal(t.error().Status, t.error().Reason);
  // HEAD is answered like GET here, body included.
  const bool get = r.Method == "GET" || r.Method == "HEAD";
  switch (t->Route) {
    case boardRoute::checkpoint:
      // The method is checked before the query, so a GET with a query on this route gets 405 and
      // not 400.
      if (r.Method != "POST") return wrongMethod("POST");
      if (!t->Query.empty()) return refusal(400, "a post takes no query");
      return post(b, r);
    case boardRoute::page:
      if (!get) return wrongMethod("GET, HEAD");
      return cached(b, r, pageOf, *t);
    case boardRoute::day:
      if (!get) return wrongMethod("GET, HEAD");
      return cached(b, r, day, *t);
    case boardRoute::days:
      if (!get) return wrongMethod("GET, HEAD");
      return cached(b, r, days, *t);
    case boardRoute::key:
      if (!get) return wrongMethod("GET, HEAD");
      // Not cached, in line with the no-store header that key() sets.
      return key(b, *t);
  }
  return refusal(404, "no such page");
}

boardResponse tooLargeResponse() {
  return refusal(413, "a note is at most " + std::to_string(kMaxNoteBytes) + " bytes");
}

}  // namespace witness
