/*
 * Writes the two JSON indexes of an evidence folder and reads them back, checking what it reads.
 * The encode functions check nothing, so a record with bad values is written as it stands and
 * refused only on reading. The decode functions parse the whole text, then test one member after
 * another and return the first fault as text that starts with the file's name. Findings are the
 * exception: when they do not fit the problem texts they are dropped without an error. The small
 * predicates at the end hold the rules for file names, times and chain values.
 */
#include "witness/core/evidence/evidence_format.h"

#include <cstdio>
#include <set>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/problem_fields.h"

namespace witness {
namespace {

// Appends one string member with its leading comma. Pass first = true only straight after an
// opening brace, otherwise the comma is lost and the JSON breaks. Numbers cannot go through here,
// since the value is written as a JSON string.
void member(std::string& out, std::string_view key, std::string_view value, bool first = false) {
  if (!first) out += ',';
  writeJSONString(out, key, false);
  out += ':';
  writeJSONString(out, value, false);
}

// Days go out as an array of objects, not as one object keyed by day, so their order and any
// repeated day survive. "chain" comes before "day" to keep the keys in byte order.
void writeDayChains(std::string& out, const dayChains& days) {
  out += '[';
  bool first = true;
  for (const auto& [day, chain] : days) {
    if (!first) out += ',';
    first = false;
    out += '{';
    member(out, "chain", chain, true);
    member(out, "day", day);
    out += '}';
  }
  out += ']';
}

// Reads a string member; fails with the file and member named.
std::string textMember(jsonValue obj, std::string_view file, std::string_view key,
                       std::string& out) {
  jsonValue v = obj.find(key);
  if (!v.valid() || !v.isString())
    return std::string(file) + ": \"" + std::string(key) + "\" is missing or not a string";
  // Reached only on success: a failed read leaves out as it was. The empty string returned below
  // means no error, which is why callers test !err.empty().
  out = std::string(v.text());
  return {};
}

// Appends to out as it goes, so entries read before a fault stay there; decodeWitnessed then
// discards the whole record. Only the chain value has its form checked, the day is taken as any
// string.
std::string readDayChains(jsonValue obj, std::string_view key, dayChains& out) {
  jsonValue v = obj.find(key);
  std::string where = std::string(kWitnessedFileName) + ": \"" + std::string(key) + "\"";
  if (!v.valid() || !v.isArray()) return where + " is missing or not an array";
  // Tested before the loop, so an oversized array is refused before any entry is copied.
  if (v.size() > kMaxSavedResponses) return where + " has too many entries";
  for (jsonValue e : elements(v)) {
    if (!e.isObject()) return where + " holds an entry that is not an object";
    std::string day, chain;
    if (auto err = textMember(e, kWitnessedFileName, "day", day); !err.empty()) return err;
    if (auto err = textMember(e, kWitnessedFileName, "chain", chain); !err.empty()) return err;
    if (!isChainText(chain))
      return where + " holds a chain value that is not 64 lowercase hex digits";
    out.emplace_back(std::move(day), std::move(chain));
  }
  return {};
}

}  // namespace

// The order of the calls below is the order of the keys in the file, so a new member has to go in
// at its alphabetical place. Each entry after the first starts on a new line.
std::string encodeResponses(const std::vector<savedResponse>& responses) {
  std::string out = "{\"format\":";
  writeJSONString(out, kEvidenceFormat, false);
  out += ",\"responses\":[";
  for (std::size_t i = 0; i < responses.size(); ++i) {
    const savedResponse& r = responses[i];
    if (i > 0) out += ",\n";
    out += '{';
    // "failure" and "headers" are written for refusals alone. If another kind has them filled in,
    // they are lost in the file.
    const bool refusal = r.Kind == "refusal";
    member(out, "arrived", r.Arrived, true);
    member(out, "date", r.Date);
    member(out, "day", r.Day);
    if (refusal) member(out, "failure", r.Failure);
    member(out, "file", r.File);
    if (refusal) member(out, "headers", r.Headers);
    member(out, "kind", r.Kind);
    out += ",\"status\":" + std::to_string(r.Status);
    member(out, "url", r.URL);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::string encodeWitnessed(const witnessedRecord& w) {
  std::string out = "{\"chain_before\":";
  writeDayChains(out, w.ChainBefore);
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < w.Findings.size(); ++i) {
    if (i > 0) out += ',';
    // Written whatever the number of findings. If it differs from the number of problems,
    // decodeWitnessed ignores the list.
    writeProblemFields(out, w.Findings[i]);
  }
  out += "],\"problems\":[";
  for (std::size_t i = 0; i < w.Problems.size(); ++i) {
    if (i > 0) out += ',';
    writeJSONString(out, w.Problems[i], false);
  }
  out += "],\"verdict_time\":" + std::to_string(w.VerdictTime);
  member(out, "version", w.Version);
  out += ",\"witnessed\":";
  writeDayChains(out, w.Witnessed);
  out += "}\n";
  return out;
}

std::expected<std::vector<savedResponse>, std::string> decodeResponses(std::string text) {
  const std::string file(kResponsesFileName);
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::unexpected(file + ": " + doc.error());
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::unexpected(file + ": not a JSON object");
  jsonValue format = root.find("format");
  // Checked before the entries, so a file in another format is reported as that and not as a fault
  // in some entry.
  if (!format.valid() || !format.isString() || format.text() != kEvidenceFormat)
    return std::unexpected(file + ": \"format\" is not " + std::string(kEvidenceFormat));
  jsonValue list = root.find("responses");
  if (!list.valid() || !list.isArray())
    return std::unexpected(file + ": \"responses\" is missing or not an array");
  // Has to come before reserve, which would otherwise allocate for whatever length the file
  // claims.
  if (list.size() > kMaxSavedResponses) return std::unexpected(file + ": too many responses");
  std::vector<savedResponse> out;
  out.reserve(list.size());
  std::set<std::string, std::less<>> names;
  for (jsonValue e : elements(list)) {
    if (!e.isObject()) return std::unexpected(file + ": an entry is not an object");
    savedResponse r;
    // Pairs each required key with the field it fills; the order decides which missing member is
    // reported first. Only the first pair spells out its type, and the compiler deduces the list's
    // type from it.
    for (auto [key, field] : {std::pair<std::string_view, std::string*>{"arrived", &r.Arrived},
                              {"date", &r.Date},
                              {"day", &r.Day},
                              {"file", &r.File},
                              {"kind", &r.Kind},
                              {"url", &r.URL}}) {
      if (auto err = textMember(e, file, key, *field); !err.empty()) return std::unexpected(err);
    }
    for (auto [key, field] : {std::pair<std::string_view, std::string*>{"failure", &r.Failure},
                              {"headers", &r.Headers}}) {
      // An absent member leaves the field empty, but one that is present must be a string. Both
      // are read for any kind, not just for refusals.
      if (!e.find(key).valid()) continue;
      if (auto err = textMember(e, file, key, *field); !err.empty()) return std::unexpected(err);
    }
    jsonValue status = e.find("status");
    // A refusal may have had no response at all: status 0.
    const bool none = r.Kind == "refusal" && status.valid() && status.isNumber() && status.number() == 0;
    // The range tests come first, so the cast to int only sees values from 100 to 999. The cast
    // drops a fraction: 200.5 becomes 200, which differs from 200.5, and the entry is refused.
    if (!none && (!status.valid() || !status.isNumber() || status.number() < 100 || status.number() > 999 ||
                  status.number() != static_cast<double>(static_cast<int>(status.number()))))
      return std::unexpected(file + ": \"status\" of " + r.File + " is not an HTTP status");
    r.Status = static_cast<int>(status.number());
    if (!plainFileName(r.File))
      return std::unexpected(file + ": unsafe file name \"" + r.File + "\"");
    // Names that differ in case only are one file on Windows.
    std::string folded = r.File;
    // Folding ASCII letters is enough, because plainFileName has already refused all other
    // letters. The set keeps the folded name while the record keeps its own spelling.
    for (char& ch : folded)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (!names.insert(std::move(folded)).second)
      return std::unexpected(file + ": \"" + r.File + "\" is listed twice");
    if (!isUtcText(r.Arrived))
      return std::unexpected(file + ": \"arrived\" of " + r.File +
                             " is not a time from 1970 to 9999");
    if (r.File == kFindingFileName || r.File == kResponsesFileName || r.File == kWitnessedFileName)
      return std::unexpected(file + ": \"" + r.File + "\" is not a response file");
    // encodeResponses writes Kind unchecked, so a new kind must be added here too or its files
    // will not read back.
    if (r.Kind != "listing" && r.Kind != "day" && r.Kind != "refusal")
      return std::unexpected(file + ": unknown kind \"" + r.Kind + "\"");
    out.push_back(std::move(r));
  }
  return out;
}

std::expected<witnessedRecord, std::string> decodeWitnessed(std::string text) {
  const std::string file(kWitnessedFileName);
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::unexpected(file + ": " + doc.error());
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::unexpected(file + ": not a JSON object");
  witnessedRecord w;
  if (auto err = textMember(root, file, "version", w.Version); !err.empty())
    return std::unexpected(err);
  jsonValue t = root.find("verdict_time");
  // Range before cast again, so the value fits the integer. The upper bound is far below 2^53, so
  // a double holds each whole second exactly; 1.5 casts to 1 and is refused.
  if (!t.valid() || !t.isNumber() || t.number() < 0 || t.number() > kLastUnixSecond ||
      t.number() != static_cast<double>(static_cast<std::int64_t>(t.number())))
    return std::unexpected(file + ": \"verdict_time\" is not a time from 1970 to 9999");
  w.VerdictTime = static_cast<std::int64_t>(t.number());
  jsonValue problems = root.find("problems");
  if (!problems.valid() || !problems.isArray())
    return std::unexpected(file + ": \"problems\" is missing or not an array");
  // The texts must be read before the findings, which are matched against them by count and by
  // position.
  for (jsonValue p : elements(problems)) {
    if (!p.isString()) return std::unexpected(file + ": a problem is not a string");
    w.Problems.emplace_back(p.text());
  }
  // The fields beside the texts, when they render exactly those texts.
  jsonValue findings = root.find("findings");
  // Three texts with two findings, or no "findings" member at all, leave Findings empty and the
  // read still succeeds.
  if (findings.valid() && findings.isArray() && findings.size() == w.Problems.size()) {
    std::size_t i = 0;
    for (jsonValue f : elements(findings)) {
      auto p = readProblemFields(f, w.Problems[i++]);
      if (!p) {
        // One finding that does not fit discards those already read, so Findings is either empty
        // or has one entry for each problem at the same index.
        w.Findings.clear();
        break;
      }
      w.Findings.push_back(std::move(*p));
    }
  }
  if (auto err = readDayChains(root, "witnessed", w.Witnessed); !err.empty())
    return std::unexpected(err);
  if (auto err = readDayChains(root, "chain_before", w.ChainBefore); !err.empty())
    return std::unexpected(err);
  return w;
}

bool plainFileName(std::string_view name) {
  // Windows drops a final dot, so "a." would be the file "a".
  if (name.empty() || name.size() > 64 || name[0] == '.' || name.back() == '.') return false;
  // A list of allowed characters: slash, backslash and colon are not in it, so no path or drive
  // can be spelled. ".." already failed on its leading dot.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return !isWindowsDeviceName(name);
}

bool isWindowsDeviceName(std::string_view name) {
  // The name up to its first dot, in upper case: "con.json" is the console.
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The length test comes first and makes base[3] valid. It also keeps "com10" (five characters)
  // and "lpt" (three) from counting as devices.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

bool isUtcText(std::string_view s) {
  // Each 'd' stands for a digit, any other character for itself. The length is compared first, so
  // both strings can share one index.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  int field[6] = {};
  int k = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (shape[i] != 'd') {
      if (s[i] != shape[i]) return false;
      // A separator closes the current number. The final 'Z' raises k to 6, past the array, but it
      // is the last character and nothing is stored after it.
      ++k;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return false;
    // Builds the number digit by digit: "2024" gives 2, 20, 202, 2024. With four digits at most it
    // cannot overflow.
    field[k] = field[k] * 10 + (s[i] - '0');
  }
  auto [y, mo, d, h, mi, se] = field;
  // Hours, minutes and seconds need no lower bound, as digits alone cannot give a negative number.
  // Second 60 is let through because UTC can have a leap second.
  return y >= 1970 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && se <= 60;
}

// Upper case is refused, so a value has one spelling and can be compared as plain text.
bool isChainText(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace witness
