#include "witness/core/canonical_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "witness/core/canonical_row.h"
#include "witness/core/format.h"
#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_number_text.h"
#include "witness/core/json/json_reader.h"

namespace witness {

enum class frameRole : std::uint8_t { record, payload, rows, row, totals, other };

struct canonicalFrame {
  frameRole role = frameRole::other;
  bool object = false;
  rowKind kind = rowKind::merchant;
  std::size_t count = 0;  // members or elements so far
  std::size_t keyAt = 0;  // the current member's name
  std::size_t keyLen = 0;
  std::size_t valueAt = 0;  // where the current member's or element's value starts
  int field = -1;           // which of the role's members the current one is, or -1
  // A row's facts and where its id's text lies.
  rowFacts facts;
  bool hasId = false;
  std::size_t idAt = 0, idEnd = 0;
};

namespace {

enum expectation : int {
  kStart = 0,     // the record, after any whitespace
  kValue,         // a value, after a colon or a comma
  kValueOrClose,  // after '['
  kKeyOrClose,    // after '{'
  kKey,           // after ',' in an object
  kColon,         // after a member name
  kCommaOrClose,  // after a value inside an array or object
};

enum class valueType : std::uint8_t { string, number, literal, array, object };

struct value {
  valueType type;
  std::size_t at, end;       // its bytes
  std::string_view content;  // a string's raw content (canonical, so escapes only where needed)
  bool escaped = false;      // the content holds an escape
  double number = 0;
};

// The record's members the check reads.
constexpr int kPayloadField = 0, kPayloadHashField = 1;
// The payload's members the check reads.
constexpr int kRateField = 0;  // + 0..2: commission, voucher, stay
constexpr int kRowsField = 3;  // + rowKind
constexpr int kTotalsField = 3 + kRowKinds;
constexpr std::string_view kRateKeys[3] = {"commission_rate_max", "voucher_rate", "stay_rate"};
constexpr std::string_view kTotalsKeys[3] = {"merchant_net", "rider_amount", "platform_commission"};
constexpr std::size_t kMaxNumberText = 64;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when name equals want under ASCII case folding. REQUIRES: name is ASCII.
bool foldsTo(std::string_view name, std::string_view want) {
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lowerASCII(name[i]) != want[i]) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not canonical
}

// The record's member name: which field it fills, -1 for none. Fails (-2)
// for a name the reader would match to a field only under case folding, or
// one it would fold by rules beyond ASCII.
int recordField(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return -2;
  if (name == "payload") return kPayloadField;
  if (name == "payload_hash") return kPayloadHashField;
  if (foldsTo(name, "payload") || foldsTo(name, "payload_hash")) return -2;
  return -1;
}

int payloadField(std::string_view name) {
  for (int i = 0; i < 3; ++i)
    if (name == kRateKeys[i]) return kRateField + i;
  for (std::size_t k = 0; k < kRowKinds; ++k)
    if (name == rowsKey(static_cast<rowKind>(k))) return kRowsField + static_cast<int>(k);
  if (name == "totals") return kTotalsField;
  return -1;
}

int totalsField(std::string_view name) {
  for (int i = 0; i < 3; ++i)
    if (name == kTotalsKeys[i]) return i;
  return -1;
}

struct scanner {
  canonicalScan& s;
  std::string_view body;

  bool fail() {
    s.failed = true;
    return false;
  }

  canonicalFrame* top() { return s.frames.empty() ? nullptr : &s.frames.back(); }

  // Scans a string token starting at s.pos (a quotation mark), resuming where
  // an earlier call stopped. True when it is complete (v filled, s.pos past
  // it); false when more bytes are needed or the string is not canonical
  // (then s.failed).
  bool scanString(value& v) {
    const char* base = body.data();
    const char* end = base + body.size();
    if (!s.inString) {
      s.inString = true;
      s.stringAt = s.pos;
      s.stringScanned = s.pos + 1;
      s.stringEscaped = false;
    }
    const char* q = base + s.stringScanned;
    bool& escaped = s.stringEscaped;
    for (;;) {
      q = scanAttention(q, end);
      if (q == end) break;
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"') {
        v.type = valueType::string;
        v.at = s.stringAt;
        v.end = static_cast<std::size_t>(q + 1 - base);
        v.content = std::string_view(base + s.stringAt + 1, q - (base + s.stringAt + 1));
        v.escaped = escaped;
        s.inString = false;
        s.pos = v.end;
        return true;
      }
      if (c == '\\') {
        if (end - q < 2) break;
        escaped = true;
        char e = q[1];
        if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
          q += 2;
          continue;
        }
        if (e != 'u') return fail();
        if (end - q < 6) break;
        int h[4];
        for (int i = 0; i < 4; ++i)
          if ((h[i] = hexDigit(q[2 + i])) < 0) return fail();
        const unsigned unit = static_cast<unsigned>(h[0] << 12 | h[1] << 8 | h[2] << 4 | h[3]);
        const bool shortForm = unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C ||
                               unit == 0x0D;
        if (!((unit < 0x20 && !shortForm) || unit == 0x2028 || unit == 0x2029)) return fail();
        q += 6;
        continue;
      }
      if (c < 0x20) return fail();
      // 0x80 and above: a well-formed character, written raw unless it is
      // U+2028 or U+2029. Three-byte characters (most of CJK) are taken in a
      // run of their own.
      while (end - q >= 3) {
        const auto b0 = static_cast<unsigned char>(q[0]), b1 = static_cast<unsigned char>(q[1]),
                   b2 = static_cast<unsigned char>(q[2]);
        if (b0 < 0xE1 || b0 == 0xED || b0 > 0xEF || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
          break;
        if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9)) return fail();
        q += 3;
      }
      if (q == end || static_cast<unsigned char>(*q) < 0x80) continue;
      int len = utf8Length(q, end);
      if (len == 0) {
        if (end - q < 4) break;  // perhaps a character not yet complete
        return fail();
      }
      if (len == 3 && static_cast<unsigned char>(q[0]) == 0xE2 &&
          static_cast<unsigned char>(q[1]) == 0x80 &&
          (static_cast<unsigned char>(q[2]) == 0xA8 || static_cast<unsigned char>(q[2]) == 0xA9))
        return fail();
      q += len;
    }
    s.stringScanned = static_cast<std::size_t>(q - base);
    return false;
  }

  // Opens an array or object at s.pos as the value of the current member or
  // element of the top frame.
  bool open(bool object) {
    if (s.frames.size() >= static_cast<std::size_t>(kMaxJSONDepth)) return fail();
    canonicalFrame f;
    f.object = object;
    canonicalFrame* parent = top();
    if (parent == nullptr) {
      if (!object) return fail();
      f.role = frameRole::record;
    } else if (parent->role == frameRole::record && parent->field == kPayloadField) {
      if (!object || s.sawPayload) return fail();
      s.sawPayload = true;
      s.payloadStart = s.pos;
      s.hashed = s.pos;
      f.role = frameRole::payload;
    } else if (parent->role == frameRole::payload && parent->field >= kRowsField &&
               parent->field < kTotalsField && !object) {
      f.role = frameRole::rows;
      f.kind = static_cast<rowKind>(parent->field - kRowsField);
    } else if (parent->role == frameRole::payload && parent->field == kTotalsField && object) {
      f.role = frameRole::totals;
      s.totals = std::array<double, 3>{};
    } else if (parent->role == frameRole::rows && object) {
      f.role = frameRole::row;
      f.kind = parent->kind;
    }
    s.frames.push_back(f);
    ++s.pos;
    s.expect = object ? kKeyOrClose : kValueOrClose;
    return true;
  }

  // A member name of the top frame (an object).
  bool key(const value& v) { return v.escaped ? fail() : name(v.content); }

  // A member name without escapes.
  bool name(std::string_view name) {
    canonicalFrame& f = s.frames.back();
    if (f.role == frameRole::record) {
      f.field = recordField(name);
      if (f.field == -2) return fail();
    } else {
      // Names in ascending byte order, each once; an escaped name is left to
      // the reader, which compares names as they read.
      if (f.count > 0) {
        const std::string_view prev(body.data() + f.keyAt, f.keyLen);
        // Names mostly differ in their first byte.
        const bool ascending =
            !prev.empty() && !name.empty() && prev[0] != name[0]
                ? static_cast<unsigned char>(prev[0]) < static_cast<unsigned char>(name[0])
                : prev < name;
        if (!ascending) return fail();
      }
      switch (f.role) {
        case frameRole::payload: f.field = payloadField(name); break;
        case frameRole::row: f.field = rowFieldOf(f.kind, name); break;
        case frameRole::totals: f.field = totalsField(name); break;
        default: f.field = -1; break;
      }
    }
    f.keyAt = static_cast<std::size_t>(name.data() - body.data());
    f.keyLen = name.size();
    s.expect = kColon;
    return true;
  }

  // A complete value of the top frame's current member or element, or the
  // record itself when no frame is open.
  bool valueDone(const value& v) {
    canonicalFrame* fp = top();
    if (fp == nullptr) {
      s.done = true;
      return true;
    }
    canonicalFrame& f = *fp;
    ++f.count;
    s.expect = kCommaOrClose;
    switch (f.role) {
      case frameRole::record:
        if (f.field == kPayloadField && v.type != valueType::object) return fail();
        if (f.field == kPayloadHashField) {
          if (v.type != valueType::string || v.escaped || s.payloadHash) return fail();
          s.payloadHash = std::string(v.content);
        }
        break;
      case frameRole::payload:
        if (f.field >= kRateField && f.field < kRowsField && v.type == valueType::number) {
          double* rate[3] = {&s.rates.CommissionMax, &s.rates.Voucher, &s.rates.Stay};
          *rate[f.field - kRateField] = v.number;
        }
        break;
      case frameRole::rows:
        if (v.type != valueType::object)
          s.problems[static_cast<std::size_t>(f.kind)].push_back(
              notAnObject(f.kind, static_cast<long long>(f.count)));
        break;
      case frameRole::row:
        if (f.field == 0) {
          f.hasId = true;
          f.idAt = v.at;
          f.idEnd = v.end;
        } else if (f.field == 1) {
          if (v.type == valueType::string && !v.escaped) {
            f.facts.KindEarning = v.content == "earning";
            f.facts.KindSettle = v.content == "settle";
            f.facts.KindPenalty = v.content == "penalty";
          }
        } else if (f.field >= 2) {
          f.facts.Amounts[static_cast<std::size_t>(f.field - 2)] =
              v.type == valueType::number ? v.number : 0;
        }
        break;
      case frameRole::totals:
        if (f.field >= 0 && v.type == valueType::number)
          (*s.totals)[static_cast<std::size_t>(f.field)] = v.number;
        break;
      case frameRole::other:
        break;
    }
    return true;
  }

  // The rules on a row that closed: its problems, each with its id (empty
  // when it has none) as printed. False when the id cannot be read.
  bool rowChecked(rowKind kind, const rowFacts& facts, std::string_view idText) {
    const unsigned failures = rowFailures(kind, facts, s.rates);
    if (failures == 0) return true;
    std::string id = formatId(jsonValue{});
    if (!idText.empty()) {
      auto doc = readJSON(std::string(idText), readMode::wholeText);
      if (!doc) return fail();
      id = formatId(rootOf(*doc));
    }
    appendRowProblems(kind, failures, id, s.rates, s.problems[static_cast<std::size_t>(kind)]);
    return true;
  }

  // Rows in the usual form that lie whole in the bytes received, from the
  // one that opens at s.pos on: each checked in one pass over its bytes
  // (scanCanonicalRows). Stops before the first that is anything else, or not
  // all here yet, which the general steps then take. False when none was
  // taken.
  bool usualRows() {
    canonicalFrame& rows = s.frames.back();
    const rowKind kind = rows.kind;
    // What a name's bytes say never changes: the names met are kept for
    // every day this thread checks.
    thread_local rowNames names;
    const char* base = body.data();
    const char* end = base + body.size();
    const char* p = base + s.pos;
    const char* last = nullptr;  // the end of the last row taken
    std::size_t taken = 0;
    canonicalRow row;
    for (;;) {
      const rowRun run = scanCanonicalRows(p, end, kind, s.rates, names, row);
      if (run.taken == 0) break;
      taken += run.taken;
      last = run.end;
      if (run.failures != 0 &&
          !rowChecked(kind, row.facts,
                      row.id
                          ? std::string_view(row.id, static_cast<std::size_t>(row.idEnd - row.id))
                          : std::string_view()))
        break;  // failed
      // Another row right behind a comma is taken here too.
      if (end - last < 2 || last[0] != ',' || last[1] != '{') break;
      p = last + 1;
    }
    if (taken == 0) return false;
    rows.count += taken;
    if (p > last) {  // a comma behind the last row taken, and a row not taken
      s.pos = static_cast<std::size_t>(p - base);
      s.expect = kValue;
    } else {
      s.pos = static_cast<std::size_t>(last - base);
      s.expect = kCommaOrClose;
    }
    return true;
  }

  // Closes the top frame at s.pos.
  bool close() {
    canonicalFrame f = std::move(s.frames.back());
    s.frames.pop_back();
    ++s.pos;
    value v{f.object ? valueType::object : valueType::array, 0, s.pos, {}, false, 0};
    switch (f.role) {
      case frameRole::payload:
        s.payloadEnd = s.pos;
        break;
      case frameRole::rows:
        if (f.kind != rowKind::stay) s.rowCounts[static_cast<std::size_t>(f.kind)] = f.count;
        break;
      case frameRole::row:
        if (!rowChecked(f.kind, f.facts,
                        f.hasId ? body.substr(f.idAt, f.idEnd - f.idAt) : std::string_view()))
          return false;
        break;
      default:
        break;
    }
    if (!s.frames.empty()) v.at = s.frames.back().valueAt;
    return valueDone(v);
  }

  // Scans one scalar or the opening of a container at s.pos. False when more
  // bytes are needed or the record is not in the scan's form.
  bool scanValue() {
    const std::size_t at = s.pos;
    if (canonicalFrame* f = top()) f->valueAt = at;
    const char c = body[at];
    if (c == '{') return open(true);
    if (c == '[') return open(false);
    value v{valueType::literal, at, at, {}, false, 0};
    if (c == '"') {
      // The usual text: plain ASCII up to its closing quote.
      if (!s.inString) {
        const char* k = body.data() + at + 1;
        const char* end = body.data() + body.size();
        const char* q = scanAttention(k, end);
        if (q < end && *q == '"') {
          v.type = valueType::string;
          v.content = std::string_view(k, static_cast<std::size_t>(q - k));
          s.pos = v.end = static_cast<std::size_t>(q + 1 - body.data());
          return valueDone(v);
        }
      }
      if (!scanString(v)) return false;
      return valueDone(v);
    }
    if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (body.size() - at < word.size()) return false;
      if (body.substr(at, word.size()) != word) return fail();
      s.pos = v.end = at + word.size();
      return valueDone(v);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      // A whole number of up to 15 digits without leading zeros, the usual
      // amount, is its own canonical text and reads exactly.
      {
        std::size_t e = at + (c == '-');
        std::int64_t whole = 0;
        const std::size_t first = e;
        const std::size_t stop = std::min(body.size(), first + 16);
        while (e < stop && static_cast<unsigned>(body[e] - '0') <= 9) {
          whole = whole * 10 + (body[e] - '0');
          ++e;
        }
        const std::size_t digits = e - first;
        if (e < body.size() && digits >= 1 && digits <= 15 && (body[first] != '0' || digits == 1) &&
            body[e] != '.' && body[e] != 'e' && body[e] != 'E' && body[e] != '-' &&
            body[e] != '+' && !(body[e] >= '0' && body[e] <= '9')) {
          const double x = static_cast<double>(whole);
          v.type = valueType::number;
          v.number = c == '-' ? -x : x;
          s.pos = v.end = e;
          return valueDone(v);
        }
      }
      std::size_t e = at;
      while (e < body.size() && e - at <= kMaxNumberText) {
        char d = body[e];
        if (!((d >= '0' && d <= '9') || d == '-' || d == '+' || d == '.' || d == 'e' || d == 'E'))
          break;
        ++e;
      }
      if (e - at > kMaxNumberText) return fail();
      if (e == body.size()) return false;  // the number may go on
      auto x = canonicalNumber(body.data() + at, body.data() + e);
      if (!x) return fail();
      v.type = valueType::number;
      v.number = *x;
      s.pos = v.end = e;
      return valueDone(v);
    }
    return fail();
  }

  // One step of the grammar at s.pos. False when more bytes are needed, the
  // record ended, or the scan failed.
  bool step() {
    if (s.pos >= body.size()) return false;
    const char c = body[s.pos];
    switch (s.expect) {
      case kStart:
        if (isSpace(c)) {  // only before the record
          ++s.pos;
          return true;
        }
        return scanValue();
      case kValueOrClose:
        if (c == ']') return close();
        [[fallthrough]];
      case kValue:
        if (c == '{' && !s.frames.empty() && s.frames.back().role == frameRole::rows && usualRows())
          return !s.failed;
        return scanValue();
      case kKeyOrClose:
        if (c == '}') return close();
        [[fallthrough]];
      case kKey: {
        if (c != '"') return fail();
        // The usual name: plain ASCII, its colon right behind it.
        if (!s.inString) {
          const char* k = body.data() + s.pos + 1;
          const char* end = body.data() + body.size();
          const char* q = scanAttention(k, end);
          if (end - q >= 2 && *q == '"' && q[1] == ':') {
            if (!name(std::string_view(k, static_cast<std::size_t>(q - k)))) return false;
            s.pos = static_cast<std::size_t>(q + 2 - body.data());
            s.expect = kValue;
            return true;
          }
        }
        value v{};
        if (!scanString(v)) return false;
        return key(v);
      }
      case kColon:
        if (c != ':') return fail();
        ++s.pos;
        s.expect = kValue;
        return true;
      case kCommaOrClose: {
        canonicalFrame& f = s.frames.back();
        if (c == ',') {
          ++s.pos;
          s.expect = f.object ? kKey : kValue;
          return true;
        }
        if (c == (f.object ? '}' : ']')) return close();
        return fail();
      }
    }
    return fail();
  }
};

}  // namespace

canonicalScan::canonicalScan() : hash(newSha256()) {}
canonicalScan::canonicalScan(canonicalScan&&) noexcept = default;
canonicalScan& canonicalScan::operator=(canonicalScan&&) noexcept = default;
canonicalScan::~canonicalScan() = default;

namespace {

// The payload's bytes scanned so far go into its digest.
void hashKnown(canonicalScan& s, std::string_view received) {
  const std::size_t upTo = payloadKnown(s);
  if (upTo > s.hashed) {
    sha256Update(*s.hash, received.substr(s.hashed, upTo - s.hashed));
    s.hashed = upTo;
  }
}

}  // namespace

std::size_t payloadKnown(const canonicalScan& s) {
  if (!s.sawPayload || s.failed) return 0;
  return s.payloadEnd != 0 ? s.payloadEnd : s.pos;
}

[[gnu::flatten]] void scanCanonical(canonicalScan& s, std::string_view received) {
  if (s.failed || s.done) return;
  scanner sc{s, received};
  while (!s.failed && !s.done && sc.step()) {
  }
  if (!s.callerHashes) hashKnown(s, received);
}

std::optional<dayCheck> finishCanonical(canonicalScan& s, std::string_view body,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed) {
  scanCanonical(s, body);
  hashKnown(s, body);
  if (s.failed || !s.done || !s.sawPayload || !s.payloadHash) return std::nullopt;
  dayCheck c;
  c.Digest = sha256FinishHex(*s.hash);
  c.PayloadHash = std::move(*s.payloadHash);
  c.Previous = std::string(previous);
  c.Chain = chainValue(previous, c.Digest);
  c.Holds = c.Digest == c.PayloadHash && (!listed || c.Chain == *listed);
  if (!c.Holds) return c;
  for (auto& kind : s.problems)
    for (rowProblem& p : kind) c.RowProblems.push_back(std::move(p));
  c.RowCounts = s.rowCounts;
  c.Totals = s.totals;
  return c;
}

std::optional<dayCheck> checkCanonicalDay(std::string_view body, std::string_view previous,
                                          std::optional<std::string_view> listed) {
  canonicalScan s;
  // In steps, so each piece is hashed while it is still in the cache.
  constexpr std::size_t kStep = std::size_t{64} << 10;
  for (std::size_t n = kStep; n < body.size() && !s.failed && !s.done; n += kStep)
    scanCanonical(s, body.substr(0, n));
  return finishCanonical(s, body, previous, listed);
}

}  // namespace witness
