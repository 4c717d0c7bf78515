/*
 * Builds each reply by appending to one string, with no tree of values in between. The public
 * functions write the opening brace and the helpers then add members, so the order of calls is the
 * order of members in the text. Commas are decided from the last character already written, which
 * spares the loops a first-item flag. The two replies that carry notes are closed by notesAndNext;
 * the others close themselves.
 */
#include "witness/board/board_json.h"

#include "witness/core/json/json_writer.h"

namespace witness {

namespace {

// Starts a member or an element: a comma unless it is the first.
void next(std::string& out) {
  // out must not be empty, since back() on an empty string is undefined; callers have written a
  // brace by then. After {"keys":3 the last character is 3, so a comma follows; after a bare {
  // none does.
  if (out.back() != '{' && out.back() != '[') out += ',';
}

void name(std::string& out, std::string_view n) {
  next(out);
  writeJSONString(out, n, false);
  out += ':';
}

void member(std::string& out, std::string_view n, std::string_view text) {
  name(out, n);
  writeJSONString(out, text, false);
}

void member(std::string& out, std::string_view n, std::int64_t number) {
  name(out, n);
  out += std::to_string(number);
}

// A text, or null for an empty one.
void nullableMember(std::string& out, std::string_view n, std::string_view text) {
  if (text.empty()) {
    name(out, n);
    out += "null";
  } else {
    member(out, n, text);
  }
}

// Not an overload of member: a string literal would then pick bool, a built-in conversion, over
// string_view, and "held" would print as true.
void boolMember(std::string& out, std::string_view n, bool b) {
  name(out, n);
  out += b ? "true" : "false";
}

// "keys":N,"chains":[…],"more_chains":N
void totalsMembers(std::string& out, const dayTotals& t) {
  member(out, "keys", t.Keys);
  name(out, "chains");
  out += '[';
  for (const chainCount& c : t.Chains) {
    // For a second chain the last character is the } of the first, so this adds the comma between
    // elements.
    next(out);
    out += '{';
    member(out, "chain", c.Chain);
    member(out, "keys", c.Keys);
    out += '}';
  }
  out += ']';
  member(out, "more_chains", t.MoreChains);
}

// "notes":[ITEM…],"next":NEXT} and the line feed, each item written by write.
template <typename T, typename Write>
void notesAndNext(std::string& out, const std::vector<T>& notes, std::string_view link, Write write) {
  name(out, "notes");
  out += '[';
  for (const T& n : notes) {
    next(out);
    out += '{';
    // write adds only the members, with the braces and commas placed here. The callers' lambdas
    // hold the same out by reference, so an item lands between its braces.
    write(n);
    out += '}';
  }
  out += ']';
  nullableMember(out, "next", link);
  out += "}\n";
}

}  // namespace

std::string errorJSON(std::string_view reason) {
  std::string out = "{";
  member(out, "error", reason);
  out += "}\n";
  return out;
}

std::string postJSON(const postOutcome& o) {
  std::string out = "{";
  // Whatever is not held reads as stored, including any value later added to postResult.
  member(out, "result", o.Result == postResult::held ? "held" : "stored");
  member(out, "origin", o.Totals.OriginHash);
  member(out, "day", o.Totals.Day);
  totalsMembers(out, o.Totals);
  out += "}\n";
  return out;
}

std::string dayJSON(const dayPage& p, std::string_view link) {
  std::string out = "{";
  member(out, "origin", p.Totals.OriginHash);
  nullableMember(out, "platform", p.Origin);
  member(out, "day", p.Totals.Day);
  totalsMembers(out, p.Totals);
  notesAndNext(out, p.Notes, link, [&](const dayNote& n) {
    member(out, "key", n.KeyName);
    member(out, "chain", n.Chain);
    member(out, "first_seen", n.FirstSeen);
    boolMember(out, "contradicted", n.Contradicted);
    member(out, "note", n.Body);
  });
  return out;
}

std::string daysJSON(std::string_view originHash, const daysPage& p, std::string_view link) {
  std::string out = "{";
  member(out, "origin", originHash);
  nullableMember(out, "platform", p.Origin);
  name(out, "days");
  out += '[';
  for (const dayTotals& d : p.Days) {
    next(out);
    out += '{';
    member(out, "day", d.Day);
    totalsMembers(out, d);
    out += '}';
  }
  out += ']';
  nullableMember(out, "next", link);
  out += "}\n";
  return out;
}

std::string keyJSON(std::string_view keyName, const keyPage& p, std::string_view link) {
  std::string out = "{";
  member(out, "key", keyName);
  nullableMember(out, "first_seen", p.FirstSeen);
  boolMember(out, "contradicted", p.Contradicted);
  notesAndNext(out, p.Notes, link, [&](const keyNote& n) {
    // Each note names its own origin, where dayJSON states it once above the notes.
    member(out, "origin", n.OriginHash);
    member(out, "day", n.Day);
    member(out, "chain", n.Chain);
    member(out, "note", n.Body);
  });
  return out;
}

}  // namespace witness
