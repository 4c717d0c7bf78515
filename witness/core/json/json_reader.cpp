#include "witness/core/json/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/fast/huge_pages.h"
#include "witness/core/json/json_cursor.h"
#include "witness/core/json/json_keys.h"
#include "witness/core/json/json_tokens.h"

namespace witness {
namespace {

// Nodes on a fresh tape: a small document never grows it.
constexpr std::size_t kFirstTape = 64;

// Where the walk stands after a step.
enum class next : std::uint8_t {
  value,  // a value starts at p
  ended,  // a value just ended before p
  done,   // the document is read
  fault,  // the cursor holds the error
};

// Builds the tape of a document in one pass over its text, holding the open
// arrays and objects on a stack of its own instead of the call stack.
struct builder {
  jsonCursor c;
  jsonDoc& doc;
  bool lenientNumbers;
  std::vector<std::size_t> open;  // indices of the arrays and objects not yet closed
  std::vector<memberKey> keys;     // scratch for settling objects

  next fault(const char* q, std::string_view what) {
    c.fail(q, what);
    return next::fault;
  }

  // REQUIRES: room() since the last value began.
  void push(jsonNode n) { doc.nodes.push_back(n); }

  // Makes room on the tape for the nodes of one value step: a value and,
  // after it, the next member's key. The tape doubles, so its memory follows
  // what the text has built so far, never the bytes still unread.
  bool room() {
    jsonTape& t = doc.nodes;
    if (t.capacity() - t.size() >= 2) [[likely]] return true;
    return grow();
  }

  [[gnu::noinline]] bool grow() {
    jsonTape& t = doc.nodes;
    std::size_t want = std::max<std::size_t>(t.capacity() * 2, kFirstTape);
    if (!t.tryReserve(want)) {
      c.error = "out of memory at byte " + c.offset(c.p);
      return false;
    }
    adviseHugePages(t.data(), t.capacity() * sizeof(jsonNode));
    return true;
  }

  // Reads a member name and its ':' with the whitespace around them.
  bool readKey() {
    if (c.p == c.end || *c.p != '"') return c.fail(c.p, "expected '\"'");
    if (!readString(c, doc)) return false;
    c.skipSpace();
    if (c.p == c.end || *c.p != ':') return c.fail(c.p, "expected ':'");
    ++c.p;
    c.skipSpace();
    return true;
  }

  // Sets the span of the innermost open container and settles it if it is an
  // object.
  void close() {
    std::size_t at = open.back();
    open.pop_back();
    doc.nodes[at].word = static_cast<std::uint32_t>(doc.nodes.size() - at);
    if (doc.nodes[at].kind == jsonKind::object) settleObject(doc, at, keys);
  }

  // Opens the array or object at p. An empty one closes at once; in any other
  // the first value follows, after its key in an object.
  [[gnu::always_inline]] next openContainer(bool object) {
    if (open.size() == static_cast<std::size_t>(kMaxJSONDepth)) {
      c.error = "nesting deeper than " + std::to_string(kMaxJSONDepth) + " at byte " + c.offset(c.p);
      return next::fault;
    }
    open.push_back(doc.nodes.size());
    push(jsonNode{object ? jsonKind::object : jsonKind::array, 0, 0, 0, 0});
    ++c.p;
    c.skipSpace();
    if (c.p < c.end && *c.p == (object ? '}' : ']')) {
      ++c.p;
      close();
      return next::ended;
    }
    doc.nodes[open.back()].size = 1;
    if (object && !readKey()) return next::fault;
    return next::value;
  }

  // Reads the value that starts at p: a whole scalar, or the opening of an
  // array or object.
  [[gnu::always_inline]] next readValue() {
    if (c.p == c.end) return fault(c.p, "");
    if (!room()) return next::fault;
    bool ok;
    switch (*c.p) {
      case '[':
        return openContainer(false);
      case '{':
        return openContainer(true);
      case '"':
        ok = readString(c, doc);
        break;
      case 't':
        ok = readLiteral(c, doc, "true", jsonNode{jsonKind::boolean, 0, 0, 0, 1});
        break;
      case 'f':
        ok = readLiteral(c, doc, "false", jsonNode{jsonKind::boolean, 0, 0, 0, 0});
        break;
      case 'n':
        ok = readLiteral(c, doc, "null", jsonNode{});
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        ok = readNumber(c, doc, lenientNumbers);
        break;
      default:
        if (c.end - c.p >= 3 && std::memcmp(c.p, "\xEF\xBB\xBF", 3) == 0) {
          c.error = "byte-order mark at byte " + c.offset(c.p);
          return next::fault;
        }
        return fault(c.p, "expected a value");
    }
    return ok ? next::ended : next::fault;
  }

  // After a value: closes the containers that end here, then steps past the
  // ',' (and the key, in an object) before the next value.
  [[gnu::always_inline]] next endValue(readMode mode) {
    for (;;) {
      if (open.empty()) {
        if (mode == readMode::firstValue) return next::done;
        c.skipSpace();
        if (c.p != c.end) return fault(c.p, "unexpected data after the value");
        return next::done;
      }
      c.skipSpace();
      jsonNode& top = doc.nodes[open.back()];
      bool object = top.kind == jsonKind::object;
      if (c.p == c.end) return fault(c.p, "");
      if (*c.p == ',') {
        if (top.size == kMaxNodeCount) {
          c.error = std::string(object ? "object" : "array") + " at byte " + c.offset(c.p) +
                    " has more than 4294967295 members";
          return next::fault;
        }
        ++top.size;
        ++c.p;
        c.skipSpace();
        if (object && !readKey()) return next::fault;
        return next::value;
      }
      if (*c.p == (object ? '}' : ']')) {
        ++c.p;
        close();
        continue;
      }
      return fault(c.p, object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
  }

  bool run(readMode mode) {
    c.skipSpace();
    for (;;) {
      next step = readValue();
      if (step == next::ended) step = endValue(mode);
      if (step == next::done) return true;
      if (step == next::fault) return false;
    }
  }
};

}  // namespace

std::expected<jsonDoc, std::string> readJSON(std::string text, readMode mode,
                                             bool lenientNumbers) {
  if (text.size() > kMaxJSONText) {
    return std::unexpected("text larger than " + std::to_string(kMaxJSONText) + " bytes");
  }
  jsonDoc doc;
  doc.source = std::move(text);
  const char* begin = doc.source.data();
  const char* end = begin + doc.source.size();
  builder b{jsonCursor{begin, begin, end, {}}, doc, lenientNumbers, {}, {}};
  if (!b.run(mode)) return std::unexpected(std::move(b.c.error));
  doc.root = 0;
  return doc;
}

}  // namespace witness
