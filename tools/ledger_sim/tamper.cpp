/*
 * Falsifies a ledger in memory and takes the falsification back. Edits to a day parse its body,
 * copy the payload into an editable tree, change it and render it again, either behind the old
 * hashes or with the hashes and chain recomputed. Edits to the listing touch only the order of
 * indices into the days. Both kinds end by rebuilding the lookup maps, which the next switch
 * relies on to find its day. The first version of an edited day is kept in the ledger, and the
 * reset restores from it.
 */
#include "tools/ledger_sim/tamper.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "tools/ledger_sim/generate.h"
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/records.h"

namespace witness {

namespace {

// A mutable copy of a payload, for editing. Payloads are shallow, so the
// recursion here is fine.
struct tree {
  jsonKind Kind = jsonKind::null;
  bool Bool = false;
  double Num = 0;
  std::string Str;
  std::vector<tree> Elems;
  std::vector<std::pair<std::string, tree>> Members;

  // Returns the first member with this key. The pointer goes stale once Members grows, so use it
  // before adding a member to the same object.
  tree* find(std::string_view key) {
    for (auto& [k, v] : Members)
      if (k == key) return &v;
    return nullptr;
  }
};

// Copies every string and key, so the tree can be edited and outlive the parsed document it came
// from.
tree toTree(jsonValue v) {
  tree t;
  t.Kind = v.kind();
  switch (t.Kind) {
    case jsonKind::null:
      break;
    case jsonKind::boolean:
      t.Bool = v.boolean();
      break;
    case jsonKind::number:
      t.Num = v.number();
      break;
    case jsonKind::string:
      t.Str = v.text();
      break;
    case jsonKind::array:
      for (jsonValue e : elements(v)) t.Elems.push_back(toTree(e));
      break;
    case jsonKind::object:
      for (jsonMember m : members(v)) t.Members.emplace_back(std::string(m.key), toTree(m.value));
      break;
  }
  return t;
}

// Writes members in their stored order, so an unedited part of the payload goes back to the
// builder in the order it was read.
void build(jsonBuilder& b, const tree& t) {
  switch (t.Kind) {
    case jsonKind::null:
      b.null();
      break;
    case jsonKind::boolean:
      b.boolean(t.Bool);
      break;
    case jsonKind::number:
      b.number(t.Num);
      break;
    case jsonKind::string:
      b.string(t.Str);
      break;
    case jsonKind::array:
      b.beginArray();
      for (const tree& e : t.Elems) build(b, e);
      b.end();
      break;
    case jsonKind::object:
      b.beginObject();
      for (const auto& [k, v] : t.Members) {
        b.key(k);
        build(b, v);
      }
      b.end();
      break;
  }
}

tree number(double x) {
  tree t;
  t.Kind = jsonKind::number;
  t.Num = x;
  return t;
}

tree text(std::string_view s) {
  tree t;
  t.Kind = jsonKind::string;
  t.Str = s;
  return t;
}

// Sets key of object t to v, adding the member when it is absent.
void set(tree& t, std::string_view key, tree v) {
  // An existing member is replaced in place and keeps its position; a new one goes to the end.
  if (tree* old = t.find(key)) {
    *old = std::move(v);
  } else {
    t.Members.emplace_back(std::string(key), std::move(v));
  }
}

// Adds delta to the number under key of object row (a missing or non-number
// field counts as 0, as the row rules read it).
void add(tree& row, std::string_view key, double delta) {
  tree* f = row.find(key);
  set(row, key, number((f && f->Kind == jsonKind::number ? f->Num : 0) + delta));
}

// The object rows of payload[key], in order.
std::vector<tree*> rowsOf(tree& payload, std::string_view key) {
  // The pointers lead into the array's own storage and hold only until that array grows or is
  // replaced. Elements that are not objects are skipped.
  std::vector<tree*> out;
  tree* a = payload.find(key);
  if (a && a->Kind == jsonKind::array)
    for (tree& e : a->Elems)
      if (e.Kind == jsonKind::object) out.push_back(&e);
  return out;
}

// Changes a payload that has no row fit for the edit. A string note gets the mark appended; a
// missing or non-string one is replaced by the mark alone.
void markNotes(tree& payload, std::string_view mark) {
  tree* n = payload.find("notes");
  set(payload, "notes", text((n && n->Kind == jsonKind::string ? n->Str : "") + std::string(mark)));
}

enum class edit { skim, cutRider, breakRow };

void applyEdit(tree& p, edit e) {
  if (e == edit::skim) {
    auto rows = rowsOf(p, "merchant_rows");
    if (rows.empty()) return markNotes(p, "(已更正)");
    // Amounts are in hundredths of a yuan. With food 1000, commission 60 and net 940, the row
    // becomes 160 and 840: net still equals food minus commission, so the row identity holds.
    add(*rows[0], "commission", 100);
    add(*rows[0], "net", -100);
  } else if (e == edit::cutRider) {
    for (tree* r : rowsOf(p, "rider_rows")) {
      tree* amount = r->find("amount");
      // Takes the first rider with at least 100, so the cut cannot make an amount negative: 100
      // becomes 0, while 99 is passed over.
      if (amount && amount->Kind == jsonKind::number && amount->Num >= 100) {
        amount->Num -= 100;
        if (tree* t = p.find("totals"); t && t->Kind == jsonKind::object)
          add(*t, "rider_amount", -100);
        return;
      }
    }
    markNotes(p, "(已更正)");
  } else {
    auto rows = rowsOf(p, "merchant_rows");
    if (rows.empty()) {
      // With no merchant row to break, one is made up that is already wrong: food 1000 less
      // commission 60 is 940, but net says 1000.
      tree row;
      row.Kind = jsonKind::object;
      set(row, "o", text("M-999999"));
      set(row, "food", number(1000));
      set(row, "commission", number(60));
      set(row, "net", number(1000));
      // An array without object rows gets the new row appended; a missing or non-array member is
      // set to a new array.
      if (tree* a = p.find("merchant_rows"); a && a->Kind == jsonKind::array) {
        a->Elems.push_back(std::move(row));
      } else {
        tree arr;
        arr.Kind = jsonKind::array;
        arr.Elems.push_back(std::move(row));
        set(p, "merchant_rows", std::move(arr));
      }
      return;
    }
    // Picks the middle row: index 2 of five, index 0 when there is only one. Only net moves, so it
    // ends 100 away from where it stood against food minus commission.
    add(*rows[rows.size() / 2], "net", 100);
  }
}

// Rewrites the body of the day at index i with an edited payload; with
// republish, the payload_hash is recomputed and the chain relinked.
std::string rewriteDay(simLedger& l, std::string_view day, edit e, bool republish) {
  auto it = l.DayIndex.find(std::string(day));
  if (it == l.DayIndex.end()) return "no such day: " + std::string(day);
  std::size_t i = it->second;
  simDay& d = l.Days[i];
  auto doc = readJSON(d.Body, readMode::firstValue);
  if (!doc) return "day " + d.Day + ": " + doc.error();
  auto rec = bindDayRecord(std::move(*doc));
  if (!rec) return "day " + d.Day + ": " + rec.error();
  tree p = toTree(rootOf(rec->Payload));
  applyEdit(p, e);
  jsonBuilder b;
  build(b, p);
  jsonDoc edited = b.finish();

  // try_emplace keeps an earlier entry, so a second edit of the same day does not overwrite the
  // original with an already edited version. It comes after parsing, so a body that fails to parse
  // leaves no entry.
  l.Originals.try_emplace(i, d);
  // Depends only on the ledger's seed and the day's index, so repeating an edit on the same ledger
  // passes the same value.
  std::uint64_t shuffle = l.Seed ^ (0x5bd1e995ULL * (i + 7));
  if (republish) {
    // The next line replaces the whole day, so the old chain value is carried across before relink
    // runs from this day on.
    std::string chain = d.ChainHash;
    d = makeDay(d.Day, rootOf(edited), l.Format, shuffle);
    d.ChainHash = chain;
    relink(l, i);
  } else {
    // The new body is wrapped with the old payload hash, and no relink follows, so the published
    // hashes stay as they were.
    d.Body = dayBody(renderPayload(rootOf(edited), l.Format, shuffle), d.PayloadHash, l.Format);
  }
  reindex(l);
  return {};
}

// Gives the position in Listing, which differs from the index in Days once the listing was cut or
// reordered.
std::expected<std::size_t, std::string> listedAt(const simLedger& l, std::string_view day) {
  auto it = l.ListingPos.find(std::string(day));
  if (it == l.ListingPos.end()) return std::unexpected("day not listed: " + std::string(day));
  return it->second;
}

}  // namespace

std::expected<endpoint, std::string> parseEndpoint(std::string_view name) {
  if (name == "anchors") return endpoint::anchors;
  if (name == "days") return endpoint::days;
  if (name == "heartbeat") return endpoint::heartbeat;
  if (name == "summary") return endpoint::summary;
  return std::unexpected("unknown endpoint (anchors, days, heartbeat, summary): " +
                         std::string(name));
}

std::string tamperRewrite(simLedger& l, std::string_view day) {
  return rewriteDay(l, day, edit::skim, false);
}

std::string tamperRechain(simLedger& l, std::string_view day) {
  return rewriteDay(l, day, edit::cutRider, true);
}

std::string tamperRow(simLedger& l, std::string_view day) {
  return rewriteDay(l, day, edit::breakRow, true);
}

std::string tamperDrop(simLedger& l, std::string_view day) {
  auto at = listedAt(l, day);
  if (!at) return at.error();
  l.Listing.erase(l.Listing.begin() + static_cast<long>(*at));
  // Erasing shifts every later entry down by one, so the stored positions must be rebuilt before
  // the next lookup.
  reindex(l);
  return {};
}

std::string tamperSwap(simLedger& l, std::string_view a, std::string_view b) {
  // Both days are looked up before anything moves, so an unknown second day leaves the listing
  // unchanged.
  auto x = listedAt(l, a);
  if (!x) return x.error();
  auto y = listedAt(l, b);
  if (!y) return y.error();
  std::swap(l.Listing[*x], l.Listing[*y]);
  reindex(l);
  return {};
}

std::expected<simLedger, std::string> splitView(const simLedger& l, std::string_view day) {
  simLedger split = l;
  if (std::string err = tamperRechain(split, day); !err.empty()) return std::unexpected(err);
  // untamper restores from Originals; emptying it makes the rewritten day this copy's baseline.
  split.Originals.clear();
  return split;
}

void untamper(simLedger& l) {
  for (auto& [i, d] : l.Originals) l.Days[i] = std::move(d);
  l.Originals.clear();
  // Originals holds only the edited days, not the later ones whose chain values a rechain changed.
  // Those are recomputed here, which needs the original days back in place first.
  relink(l);
  l.Listing.resize(l.Days.size());
  for (std::size_t i = 0; i < l.Listing.size(); ++i) l.Listing[i] = i;
  reindex(l);
}

std::string applySwitch(simLedger& l, faults& f, std::string_view op, std::string_view arg) {
  if (op == "rewrite") return tamperRewrite(l, arg);
  if (op == "rechain") return tamperRechain(l, arg);
  if (op == "row") return tamperRow(l, arg);
  if (op == "drop") return tamperDrop(l, arg);
  if (op == "swap") {
    auto comma = arg.find(',');
    if (comma == std::string_view::npos) return "swap needs DAY1,DAY2: " + std::string(arg);
    // Splits at the first comma only: "A,B,C" looks up "A" and "B,C".
    return tamperSwap(l, arg.substr(0, comma), arg.substr(comma + 1));
  }
  if (op == "fail" || op == "stall") {
    auto eq = arg.find('=');
    if (eq == std::string_view::npos)
      return op == "fail" ? "fail needs ENDPOINT=STATUS: " + std::string(arg)
                          : "stall needs ENDPOINT=SECONDS: " + std::string(arg);
    auto e = parseEndpoint(arg.substr(0, eq));
    if (!e) return e.error();
    std::string_view num = arg.substr(eq + 1);
    // Starts outside both accepted ranges, so text that does not parse is refused. The ptr check
    // also refuses trailing characters, as in "503x". A value of 0 passes for either switch and
    // clears that endpoint's fault.
    int v = -1;
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    bool ok = ec == std::errc() && ptr == num.data() + num.size() &&
              (op == "fail" ? (v == 0 || (v >= 100 && v <= 599)) : (v >= 0 && v <= 3600));
    if (!ok) return "bad " + std::string(op) + " value: " + std::string(num);
    (op == "fail" ? f.Status : f.StallSeconds)[static_cast<std::size_t>(*e)] = v;
    return {};
  }
  if (op == "reset") {
    untamper(l);
    f = faults{};
    return {};
  }
  return "unknown switch (rewrite, rechain, row, drop, swap, fail, stall, reset): " +
         std::string(op);
}

}  // namespace witness
