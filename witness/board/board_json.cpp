#include "witness/board/board_json.h"

#include "witness/core/json/json_writer.h"

namespace witness {

namespace {

void member(std::string& out, std::string_view name, std::string_view text) {
  writeJSONString(out, name, false);
  out += ':';
  writeJSONString(out, text, false);
}

void member(std::string& out, std::string_view name, std::int64_t n) {
  writeJSONString(out, name, false);
  out += ':';
  out += std::to_string(n);
}

void nullableMember(std::string& out, std::string_view name, std::string_view text) {
  if (text.empty()) {
    writeJSONString(out, name, false);
    out += ":null";
  } else {
    member(out, name, text);
  }
}

void boolMember(std::string& out, std::string_view name, bool b) {
  writeJSONString(out, name, false);
  out += b ? ":true" : ":false";
}

// "keys":N,"chains":[…],"more_chains":N
void totalsMembers(std::string& out, const dayTotals& t) {
  member(out, "keys", t.Keys);
  out += ",\"chains\":[";
  for (std::size_t i = 0; i < t.Chains.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    member(out, "chain", t.Chains[i].Chain);
    out += ',';
    member(out, "keys", t.Chains[i].Keys);
    out += '}';
  }
  out += "],";
  member(out, "more_chains", t.MoreChains);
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
  member(out, "result", o.Result == postResult::held ? "held" : "stored");
  out += ',';
  member(out, "origin", o.Totals.OriginHash);
  out += ',';
  member(out, "day", o.Totals.Day);
  out += ',';
  totalsMembers(out, o.Totals);
  out += "}\n";
  return out;
}

std::string dayJSON(const dayPage& p, std::string_view next) {
  std::string out = "{";
  member(out, "origin", p.Totals.OriginHash);
  out += ',';
  nullableMember(out, "platform", p.Origin);
  out += ',';
  member(out, "day", p.Totals.Day);
  out += ',';
  totalsMembers(out, p.Totals);
  out += ",\"notes\":[";
  for (std::size_t i = 0; i < p.Notes.size(); ++i) {
    const dayNote& n = p.Notes[i];
    if (i > 0) out += ',';
    out += '{';
    member(out, "key", n.KeyName);
    out += ',';
    member(out, "chain", n.Chain);
    out += ',';
    member(out, "first_seen", n.FirstSeen);
    out += ',';
    boolMember(out, "contradicted", n.Contradicted);
    out += ',';
    member(out, "note", n.Body);
    out += '}';
  }
  out += "],";
  nullableMember(out, "next", next);
  out += "}\n";
  return out;
}

std::string daysJSON(std::string_view originHash, const daysPage& p, std::string_view next) {
  std::string out = "{";
  member(out, "origin", originHash);
  out += ',';
  nullableMember(out, "platform", p.Origin);
  out += ",\"days\":[";
  for (std::size_t i = 0; i < p.Days.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    member(out, "day", p.Days[i].Day);
    out += ',';
    totalsMembers(out, p.Days[i]);
    out += '}';
  }
  out += "],";
  nullableMember(out, "next", next);
  out += "}\n";
  return out;
}

std::string keyJSON(std::string_view keyName, const keyPage& p, std::string_view next) {
  std::string out = "{";
  member(out, "key", keyName);
  out += ',';
  nullableMember(out, "first_seen", p.FirstSeen);
  out += ',';
  boolMember(out, "contradicted", p.Contradicted);
  out += ",\"notes\":[";
  for (std::size_t i = 0; i < p.Notes.size(); ++i) {
    const keyNote& n = p.Notes[i];
    if (i > 0) out += ',';
    out += '{';
    member(out, "origin", n.OriginHash);
    out += ',';
    member(out, "day", n.Day);
    out += ',';
    member(out, "chain", n.Chain);
    out += ',';
    member(out, "note", n.Body);
    out += '}';
  }
  out += "],";
  nullableMember(out, "next", next);
  out += "}\n";
  return out;
}

}  // namespace witness
