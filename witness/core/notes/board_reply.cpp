/*
 * Reads a board's replies strictly and builds the paths to ask for them. Each reply reader goes
 * through readReply, which parses the body, lets a callback fill the result from the root object,
 * and reads the next link last. The callbacks share a reader that records the first fault and
 * hands back empty values after it, so they run to their end without error paths, and the whole
 * reply is refused afterwards.
 */
#include "witness/core/notes/board_reply.h"

#include <algorithm>
#include <cmath>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

bool lowerHexOf(std::string_view text, std::size_t n) {
  return text.size() == n && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Only the shape is checked: 2024-99-99 passes. The fixed width is what lets first-seen days be
// compared as text.
bool isStamp(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Reads members of one object, remembering the first fault.
struct reader {
  std::string fault;

  // Later faults may only follow from an earlier one, so the first is the one kept.
  void fail(std::string what) {
    if (fault.empty()) fault = std::move(what);
  }
  jsonValue member(jsonValue obj, std::string_view name) {
    jsonValue v = obj.find(name);
    if (!v.valid()) fail("no member " + std::string(name));
    return v;
  }
  std::string text(jsonValue obj, std::string_view name) {
    jsonValue v = member(obj, name);
    if (!v.valid()) return {};
    if (!v.isString()) {
      fail(std::string(name) + " is not a text");
      return {};
    }
    return std::string(v.text());
  }
  // A text member, or empty for null.
  std::string nullableText(jsonValue obj, std::string_view name) {
    // Null gives an empty text, but a missing member is still a fault.
    jsonValue v = member(obj, name);
    if (v.valid() && v.isNull()) return {};
    return text(obj, name);
  }
  std::int64_t count(jsonValue obj, std::string_view name) {
    jsonValue v = member(obj, name);
    if (!v.valid()) return 0;
    // A double holds each whole number up to 2^53, about 9.007e15, exactly, so below 9e15 nothing
    // is rounded and the cast fits 64 bits. Both -1 and 1.5 are faults.
    if (!v.isNumber() || v.number() < 0 || v.number() > 9e15 ||
        v.number() != std::floor(v.number())) {
      fail(std::string(name) + " is not a count");
      return 0;
    }
    return static_cast<std::int64_t>(v.number());
  }
  bool flag(jsonValue obj, std::string_view name) {
    jsonValue v = member(obj, name);
    if (!v.valid()) return false;
    if (!v.isBool()) {
      fail(std::string(name) + " is not true or false");
      return false;
    }
    return v.boolean();
  }
  // Each element of a list member that is an object.
  std::vector<jsonValue> objects(jsonValue obj, std::string_view name) {
    std::vector<jsonValue> out;
    jsonValue v = member(obj, name);
    if (!v.valid()) return out;
    if (!v.isArray()) {
      fail(std::string(name) + " is not a list");
      return out;
    }
    for (jsonValue e : elements(v)) {
      if (!e.isObject()) {
        fail("an element of " + std::string(name) + " is not an object");
        // The loop goes on to the next element, but the recorded fault already refuses the reply.
        continue;
      }
      out.push_back(e);
    }
    return out;
  }
  std::string chain(jsonValue obj, std::string_view name) {
    std::string c = text(obj, name);
    // After a fault c may be empty for want of a value, so its form is not judged.
    if (fault.empty() && !isChainText(c)) fail(std::string(name) + " is not a chain value");
    return c;
  }
  std::string day(jsonValue obj, std::string_view name) {
    std::string d = text(obj, name);
    if (fault.empty() && !isNoteDay(d)) fail(std::string(name) + " is not a day");
    return d;
  }
  std::vector<boardChainCount> chains(jsonValue obj) {
    std::vector<boardChainCount> out;
    // A braced list is evaluated from left to right, so a bad chain value is reported before a bad
    // key count.
    for (jsonValue c : objects(obj, "chains")) out.push_back({chain(c, "chain"), count(c, "keys")});
    return out;
  }
};

// Reads body as one JSON object: fill reads its members into a T, then the
// next link; the first fault refuses the whole reply.
template <typename T, typename Fill>
std::expected<T, std::string> readReply(std::string body, Fill fill) {
  auto doc = readJSON(std::move(body), readMode::wholeText);
  if (!doc) return std::unexpected(doc.error());
  const jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::unexpected("not a JSON object");
  reader r;
  T out;
  // fill may leave half-read values in out; the fault check below keeps them from the caller. The
  // reader copies texts into strings, so the result can outlive doc.
  fill(r, root, out);
  // Each kind of reply must have this member, as a text or as null; leaving it out is a fault.
  out.Next = r.nullableText(root, "next");
  if (!r.fault.empty()) return std::unexpected(r.fault);
  return out;
}

}  // namespace

std::expected<boardDayReply, std::string> readBoardDay(std::string body) {
  return readReply<boardDayReply>(std::move(body), [](reader& r, jsonValue root, boardDayReply& d) {
    d.Day = r.day(root, "day");
    d.Chains = r.chains(root);
    for (jsonValue n : r.objects(root, "notes")) {
      boardDayNote note;
      note.Key = r.text(n, "key");
      if (r.fault.empty() && !isBoardKeyName(note.Key)) r.fail("key is not a key name");
      note.Chain = r.chain(n, "chain");
      note.FirstSeen = r.text(n, "first_seen");
      if (r.fault.empty() && !isStamp(note.FirstSeen)) r.fail("first_seen is not a day");
      note.Contradicted = r.flag(n, "contradicted");
      // Any text is accepted here; the signature is checked when addBoardNotes reads the note.
      note.Note = r.text(n, "note");
      d.Notes.push_back(std::move(note));
    }
  });
}

std::expected<boardDaysReply, std::string> readBoardDays(std::string body) {
  return readReply<boardDaysReply>(std::move(body), [](reader& r, jsonValue root, boardDaysReply& d) {
    for (jsonValue e : r.objects(root, "days")) d.Days.push_back({r.day(e, "day"), r.chains(e)});
  });
}

std::expected<boardKeyReply, std::string> readBoardKey(std::string body) {
  return readReply<boardKeyReply>(std::move(body), [](reader& r, jsonValue root, boardKeyReply& k) {
    for (jsonValue n : r.objects(root, "notes")) {
      boardKeyNote note;
      note.OriginHash = r.text(n, "origin");
      // This is the form boardOriginHash gives, so holdsOwnNote can compare the two as text.
      if (r.fault.empty() && !lowerHexOf(note.OriginHash, 16)) r.fail("origin is not an origin hash");
      note.Day = r.day(n, "day");
      note.Chain = r.chain(n, "chain");
      note.Note = r.text(n, "note");
      k.Notes.push_back(std::move(note));
    }
  });
}

std::string boardOriginHash(std::string_view origin) { return sha256Hex(origin).substr(0, 16); }

std::string boardDayPath(std::string_view originHash, std::string_view noteDay,
                         std::string_view chain) {
  // The day goes through urlText, but the hash and the chain value are put in as given, so they
  // must already fit a URL.
  std::string p = "/v1/day/" + std::string(originHash) + "/" + urlText(noteDay);
  if (!chain.empty()) p += "?chain=" + std::string(chain);
  return p;
}

std::string boardDaysPath(std::string_view originHash) {
  return "/v1/days/" + std::string(originHash);
}

// The name's own slash stays, so a key name takes up two path segments.
std::string boardKeyPath(std::string_view keyName) { return "/v1/key/" + std::string(keyName); }

bool followsFrom(std::string_view next, std::string_view asked) {
  const std::string_view path = asked.substr(0, asked.find('?'));
  // The link must have the asked path and a query of at least one character. After /v1/days/ab,
  // /v1/days/ab?c passes, while /v1/days/abc?c and /v1/days/ab? fail.
  if (!next.starts_with(path) || next.size() <= path.size() + 1 || next[path.size()] != '?')
    return false;
  // Spaces, control bytes and bytes outside ASCII fail whether char is signed or not, and so does
  // '#', which would begin a fragment.
  return std::all_of(next.begin(), next.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; });
}

bool isBoardKeyName(std::string_view text) {
  // The 18 is two bytes for w/ and 16 hex digits; uppercase digits fail.
  return text.size() == 18 && text.starts_with("w/") && lowerHexOf(text.substr(2), 16);
}

}  // namespace witness
