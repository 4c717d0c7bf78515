#include "witness/core/fast/canonical_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/fast/canonical_scan_state.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_token_rules.h"

namespace witness {
namespace {

enum class valueType : std::uint8_t { string, number, literal, array, object };

struct value {
  valueType type;
  std::size_t at, end;       // its bytes
  std::string_view content;  // a string's raw content (canonical, so escapes only where needed)
  bool escaped = false;      // the content holds an escape
  double number = 0;
};

// No number's canonical text is longer (the longest have some 25 bytes, such
// as -0.0000012345678901234567): a longer number text is not canonical.
constexpr std::size_t kMaxNumberText = 64;

struct scanner {
  canonicalScanState& s;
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
        const int n = canonicalEscapeLength(q, end);
        if (n == kEscapeCut) break;
        if (n == 0) return fail();
        escaped = true;
        q += n;
        continue;
      }
      if (c < 0x20) return fail();
      // 0x80 and above: a character the writer writes as it stands. Three-byte
      // characters (most of CJK) are taken in a run of their own.
      while (end - q >= 3) {
        const auto* u = reinterpret_cast<const unsigned char*>(q);
        if (u[0] < 0xE1 || u[0] == 0xED || u[0] > 0xEF || (u[1] & 0xC0) != 0x80 ||
            (u[2] & 0xC0) != 0x80)
          break;
        if (isLineSeparator(u)) return fail();
        q += 3;
      }
      if (q == end || static_cast<unsigned char>(*q) < 0x80) continue;
      const int len = rawCharacterLength(q, end);
      if (len == 0) {
        // Perhaps a character not yet complete.
        if (end - q < 4 && utf8Length(q, end) == 0) break;
        return fail();
      }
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
        case frameRole::row: f.field = static_cast<int>(rowMemberOf(f.kind, name)); break;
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
        if (const auto m = static_cast<rowMember>(f.field); m == rowMember::id) {
          f.hasId = true;
          f.idAt = v.at;
          f.idEnd = v.end;
        } else {
          noteRowMember(f.facts, m,
                        v.type == valueType::string   ? textValue(v.content)
                        : v.type == valueType::number ? numberValue(v.number)
                                                      : rowValue{});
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
        if (!checkClosedRow(s, f.kind, f.facts,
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
      // A plain text: ASCII with no byte to escape, up to its closing quote.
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
      // A whole number, as most amounts are, that is its own canonical text.
      const char* bytes = body.data();
      if (const char* e = wholeNumberEnd(bytes + at, bytes + body.size(), v.number)) {
        v.type = valueType::number;
        s.pos = v.end = static_cast<std::size_t>(e - bytes);
        return valueDone(v);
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
        if (isJSONSpace(c)) {  // only before the record
          ++s.pos;
          return true;
        }
        return scanValue();
      case kValueOrClose:
        if (c == ']') return close();
        [[fallthrough]];
      case kValue:
        if (c == '{' && !s.frames.empty() && s.frames.back().role == frameRole::rows && takePlainRows(s, body))
          return !s.failed;
        return scanValue();
      case kKeyOrClose:
        if (c == '}') return close();
        [[fallthrough]];
      case kKey: {
        if (c != '"') return fail();
        // A plain name: plain text with its colon right behind it.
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

canonicalScan::canonicalScan() : state(std::make_unique<canonicalScanState>()) {}
canonicalScan::canonicalScan(canonicalScan&&) noexcept = default;
canonicalScan& canonicalScan::operator=(canonicalScan&&) noexcept = default;
canonicalScan::~canonicalScan() = default;

namespace {

// How far the payload's bytes are known (scanProgress::PayloadTo).
std::size_t payloadKnown(const canonicalScanState& s) {
  if (!s.sawPayload || s.failed) return 0;
  return s.payloadEnd != 0 ? s.payloadEnd : s.pos;
}

}  // namespace

void hashKnown(canonicalScanState& s, std::string_view received) {
  const std::size_t upTo = payloadKnown(s);
  if (upTo > s.hashed) {
    sha256Update(*s.hash, received.substr(s.hashed, upTo - s.hashed));
    s.hashed = upTo;
  }
}

scanProgress progressOf(const canonicalScan& scan) {
  const canonicalScanState& s = *scan.state;
  return {s.failed, s.done, s.payloadStart, payloadKnown(s), s.hashed};
}

sha256Stream& handOverHashing(canonicalScan& scan) {
  scan.state->callerHashes = true;
  return *scan.state->hash;
}

void takeHashingBack(canonicalScan& scan, std::size_t hashed) {
  canonicalScanState& s = *scan.state;
  s.callerHashes = false;
  s.hashed = std::max(s.hashed, hashed);
}

[[gnu::flatten]] void scanCanonical(canonicalScan& scan, std::string_view received) {
  canonicalScanState& s = *scan.state;
  if (s.done) return;
  if (!s.failed) {
    scanner sc{s, received};
    while (!s.failed && !s.done && sc.step()) {
    }
    if (!s.callerHashes) hashKnown(s, received);
  }
  // A record in another form is laid out as it arrives.
  if (s.failed) layoutMore(s.layout, received);
}

}  // namespace witness
