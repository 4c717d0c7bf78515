/*
 * Writes a ledger to a directory as plain files and rebuilds one from them. Saving puts down the
 * settings, then each day's body, and the anchor list last, so that list is written only once
 * every body has been. Loading runs the other way: the anchor list decides which day files are
 * opened and in what order the days stand. Failures travel back as text, and the first one ends
 * the work.
 */
#include "tools/ledger_sim/store.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"

namespace witness {

namespace {

std::string writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the state tested on the next line also covers bytes that could
  // not be written out at the end.
  out.close();
  return out ? std::string() : "cannot write " + p.string();
}

std::expected<std::string, std::string> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file gives an empty string: copying no characters sets the fail bit on s, but str()
  // still returns normally.
  return s.str();
}

}  // namespace

std::string saveLedger(const simLedger& l, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(dir) / "days", ec);
  if (ec) return "cannot create " + dir + "/days: " + ec.message();
  // The loader reads this text as whitespace-separated pairs, so values must hold no spaces. An
  // empty value would take the following key as its own.
  std::string meta = "format " +
                     std::string(l.Format == payloadFormat::pretty ? "pretty" : "canonical") +
                     "\nseed " + std::to_string(l.Seed) + "\nrows " + std::to_string(l.Rows) +
                     "\nstart " + l.Start + "\n";
  if (auto err = writeFile(fs::path(dir) / "ledger.txt", meta); !err.empty()) return err;
  std::string anchors = "[";
  for (std::size_t i = 0; i < l.Days.size(); ++i) {
    const simDay& d = l.Days[i];
    if (i > 0) anchors += ",\n";
    anchors += "{\"day\":";
    writeJSONString(anchors, d.Day, false);
    anchors +=
        ",\"payload_hash\":\"" + d.PayloadHash + "\",\"chain_hash\":\"" + d.ChainHash + "\"}";
    // The day becomes a file name, so a name that is empty, contains a slash or starts with a dot,
    // such as "../x", is refused before its file is written.
    if (d.Day.empty() || d.Day.find('/') != std::string::npos || d.Day[0] == '.')
      return "cannot save a day named " + d.Day;
    if (auto err = writeFile(fs::path(dir) / "days" / (d.Day + ".json"), d.Body); !err.empty())
      return err;
  }
  anchors += "]\n";
  return writeFile(fs::path(dir) / "anchors.json", anchors);
}

std::expected<simLedger, std::string> loadLedger(const std::string& dir) {
  namespace fs = std::filesystem;
  simLedger l;
  // A missing ledger.txt is no error: the settings keep their defaults and loading goes on.
  if (auto meta = readFile(fs::path(dir) / "ledger.txt")) {
    std::istringstream in(*meta);
    std::string key, value;
    while (in >> key >> value) {
      if (key == "format")
        l.Format = value == "pretty" ? payloadFormat::pretty : payloadFormat::canonical;
      // On text that is not a number, from_chars leaves the field at its default.
      if (key == "seed") std::from_chars(value.data(), value.data() + value.size(), l.Seed);
      if (key == "rows") std::from_chars(value.data(), value.data() + value.size(), l.Rows);
      if (key == "start") l.Start = value;
    }
  }
  auto text = readFile(fs::path(dir) / "anchors.json");
  if (!text) return std::unexpected(text.error());
  auto doc = readJSON(std::move(*text), readMode::wholeText);
  if (!doc) return std::unexpected(dir + "/anchors.json: " + doc.error());
  auto anchors = bindAnchors(*doc);
  if (!anchors) return std::unexpected(dir + "/anchors.json: " + anchors.error());
  l.Days.reserve(anchors->size());
  for (anchor& a : *anchors) {
    auto body = readFile(fs::path(dir) / "days" / (a.Day + ".json"));
    if (!body) return std::unexpected(body.error());
    // The body had to be read first, because a.Day is moved from here.
    l.Days.push_back(simDay{std::move(a.Day), std::move(*body), std::move(a.PayloadHash),
                            std::move(a.ChainHash)});
  }
  l.Listing.resize(l.Days.size());
  for (std::size_t i = 0; i < l.Listing.size(); ++i) l.Listing[i] = i;
  reindex(l);
  return l;
}

}  // namespace witness
