#include "witness/core/notes/crosscheck_record.h"

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

dissentRecord* findDissent(crosscheckRecord& r, std::string_view key, std::string_view day) {
  for (dissentRecord& d : r.Dissents)
    if (d.Key == key && d.Day == day) return &d;
  return nullptr;
}

std::string encodeCrosscheck(const crosscheckRecord& r) {
  std::string out = "{\"dissents\":[";
  for (std::size_t i = 0; i < r.Dissents.size(); ++i) {
    const dissentRecord& d = r.Dissents[i];
    if (i > 0) out += ',';
    auto text = [&](const char* name, const std::string& v) {
      out += name;
      writeJSONString(out, v, true);
    };
    out += std::string("{\"alarmed\":") + (d.Alarmed ? "true" : "false");
    text(",\"day\":", d.Day);
    text(",\"evidence\":", d.Evidence);
    out += ",\"first_seen\":" + std::to_string(d.FirstSeen);
    text(",\"key\":", d.Key);
    text(",\"our_day\":", d.OurDay);
    text(",\"ours\":", d.Ours);
    text(",\"theirs\":", d.Theirs);
    out += std::string(",\"trusted\":") + (d.Trusted ? "true" : "false") + "}";
  }
  return out + "]}\n";
}

crosscheckRecord decodeCrosscheck(std::string text) {
  crosscheckRecord r;
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return r;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return r;
  jsonValue list = root.find("dissents");
  if (!list.valid() || !list.isArray()) return r;
  for (jsonValue e : elements(list)) {
    if (!e.isObject()) continue;
    dissentRecord d;
    bool whole = true;
    auto textOf = [&](const char* name, std::string& to) {
      jsonValue v = e.find(name);
      if (v.valid() && v.isString()) {
        to = std::string(v.text());
      } else {
        whole = false;
      }
    };
    auto flag = [&](const char* name, bool& to) {
      jsonValue v = e.find(name);
      if (v.valid() && v.isBool()) {
        to = v.boolean();
      } else {
        whole = false;
      }
    };
    textOf("key", d.Key);
    textOf("day", d.Day);
    textOf("theirs", d.Theirs);
    textOf("ours", d.Ours);
    textOf("our_day", d.OurDay);
    textOf("evidence", d.Evidence);
    flag("trusted", d.Trusted);
    flag("alarmed", d.Alarmed);
    jsonValue first = e.find("first_seen");
    if (first.valid() && first.isNumber() && first.number() >= 0 && first.number() < 1e15) {
      d.FirstSeen = static_cast<std::int64_t>(first.number());
    } else {
      whole = false;
    }
    if (whole && findDissent(r, d.Key, d.Day) == nullptr) r.Dissents.push_back(std::move(d));
  }
  return r;
}

}  // namespace witness
