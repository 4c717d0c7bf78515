#include "witness/core/notes/dissent_index.h"

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

void str(std::string& out, std::string_view s) { writeJSONString(out, s, true); }

}  // namespace

std::string encodeDissentIndex(const dissentIndex& d) {
  std::string out = "{";
  if (!d.Board.empty() || !d.BoardReplies.empty()) {
    out += "\"board\":{\"replies\":[";
    for (std::size_t i = 0; i < d.BoardReplies.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"file\":";
      str(out, d.BoardReplies[i].first);
      out += ",\"url\":";
      str(out, d.BoardReplies[i].second);
      out += '}';
    }
    out += "],\"shown\":";
    str(out, d.Board);
    out += "},";
  }
  out += "\"day\":";
  str(out, d.Day);
  out += ",\"format\":";
  str(out, kDissentFormat);
  out += ",\"notes\":{\"others\":[";
  for (std::size_t i = 0; i < d.OtherNotes.size(); ++i) {
    if (i > 0) out += ',';
    str(out, d.OtherNotes[i]);
  }
  out += "],\"this_node\":";
  str(out, d.ThisNote);
  out += "},\"origin\":";
  str(out, d.Origin);
  out += ",\"ours\":";
  str(out, d.Ours);
  out += ",\"records\":[";
  for (std::size_t i = 0; i < d.Records.size(); ++i) {
    const dissentRecordFile& r = d.Records[i];
    if (i > 0) out += ',';
    out += "{\"chain\":";
    str(out, r.Chain);
    out += ",\"day\":";
    str(out, r.Day);
    out += ",\"file\":";
    str(out, r.File);
    out += ",\"previous\":";
    str(out, r.Previous);
    out += '}';
  }
  out += "],\"seen\":[";
  for (std::size_t i = 0; i < d.Seen.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"chain\":";
    str(out, d.Seen[i].second);
    out += ",\"day\":";
    str(out, d.Seen[i].first);
    out += '}';
  }
  out += "],\"time\":" + std::to_string(d.Time) + ",\"version\":";
  str(out, d.Version);
  return out + "}\n";
}

std::expected<dissentIndex, std::string> decodeDissentIndex(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::unexpected(std::string(kDissentFileName) + ": " + doc.error());
  const jsonValue root = rootOf(*doc);
  std::string err;
  auto fail = [&](std::string_view what) {
    if (err.empty()) err = std::string(kDissentFileName) + ": " + std::string(what);
  };
  auto textOf = [&](jsonValue obj, const char* name) -> std::string {
    jsonValue v = obj.valid() && obj.isObject() ? obj.find(name) : jsonValue{};
    if (!v.valid() || !v.isString()) {
      fail(std::string("no text member ") + name);
      return {};
    }
    return std::string(v.text());
  };
  auto listOf = [&](jsonValue obj, const char* name) -> jsonValue {
    jsonValue v = obj.valid() && obj.isObject() ? obj.find(name) : jsonValue{};
    if (!v.valid() || !v.isArray()) fail(std::string("no list member ") + name);
    return v.valid() && v.isArray() ? v : jsonValue{};
  };
  if (!root.isObject()) return std::unexpected(std::string(kDissentFileName) + ": not an object");
  if (textOf(root, "format") != kDissentFormat) fail("not the format " + std::string(kDissentFormat));
  dissentIndex d;
  d.Version = textOf(root, "version");
  d.Origin = textOf(root, "origin");
  d.Day = textOf(root, "day");
  d.Ours = textOf(root, "ours");
  if (!isChainText(d.Ours)) fail("ours is not a chain value");
  jsonValue time = root.find("time");
  if (!time.valid() || !time.isNumber() || time.number() < 0 ||
      time.number() > static_cast<double>(kLastUnixSecond)) {
    fail("no time");
  } else {
    d.Time = static_cast<std::int64_t>(time.number());
  }
  jsonValue notes = root.find("notes");
  if (!notes.valid() || !notes.isObject()) fail("no notes");
  d.ThisNote = textOf(notes, "this_node");
  if (!d.ThisNote.empty() && !plainFileName(d.ThisNote)) fail("an unsafe file name");
  if (jsonValue others = listOf(notes, "others"); others.valid()) {
    for (jsonValue e : elements(others)) {
      if (!e.isString() || !plainFileName(e.text())) {
        fail("an unsafe file name");
        continue;
      }
      d.OtherNotes.emplace_back(e.text());
    }
  }
  if (jsonValue records = listOf(root, "records"); records.valid()) {
    for (jsonValue e : elements(records)) {
      dissentRecordFile r{textOf(e, "file"), textOf(e, "day"), textOf(e, "previous"),
                          textOf(e, "chain")};
      if (!plainFileName(r.File)) fail("an unsafe file name");
      if (!isChainText(r.Previous) || !isChainText(r.Chain)) fail("a record's chain value");
      d.Records.push_back(std::move(r));
    }
  }
  if (jsonValue board = root.find("board"); board.valid()) {
    d.Board = textOf(board, "shown");
    if (jsonValue replies = listOf(board, "replies"); replies.valid()) {
      for (jsonValue e : elements(replies)) {
        std::string file = textOf(e, "file");
        if (!plainFileName(file)) fail("an unsafe file name");
        d.BoardReplies.emplace_back(std::move(file), textOf(e, "url"));
      }
    }
  }
  if (jsonValue seen = listOf(root, "seen"); seen.valid()) {
    for (jsonValue e : elements(seen)) d.Seen.emplace_back(textOf(e, "day"), textOf(e, "chain"));
  }
  if (!err.empty()) return std::unexpected(err);
  return d;
}

}  // namespace witness
