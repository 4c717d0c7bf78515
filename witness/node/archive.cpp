#include "witness/node/archive.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/node/config.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "WAR1";
constexpr std::size_t kHeaderBytes = 16;
constexpr std::uint32_t kMaxMetaBytes = 64 << 10;

fs::path fsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t getU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The segment number of a file named "segment-NNNNNN.war", or 0.
unsigned segmentNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "segment-", kSuffix = ".war";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (name.empty() || name.size() > 9) return 0;
  unsigned n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::string segmentName(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "segment-%06u.war", n);
  return buf;
}

// The segments under dir, in number order, with their sizes.
std::vector<std::pair<fs::path, std::uint64_t>> segments(const fs::path& dir) {
  std::vector<std::pair<unsigned, std::pair<fs::path, std::uint64_t>>> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    unsigned n = segmentNumber(utf8Of(it->path().filename()));
    std::error_code e2;
    if (n == 0 || !it->is_regular_file(e2)) continue;
    std::uintmax_t size = it->file_size(e2);
    found.push_back({n, {it->path(), e2 ? 0 : static_cast<std::uint64_t>(size)}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<fs::path, std::uint64_t>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::string encodeMeta(const archivedMeta& m) {
  std::string s = "{\"day\":";
  writeJSONString(s, m.Day, false);
  s += ",\"chain\":";
  writeJSONString(s, m.Chain, false);
  s += ",\"previous\":";
  writeJSONString(s, m.Previous, false);
  s += ",\"payload_hash\":";
  writeJSONString(s, m.PayloadHash, false);
  s += ",\"size\":" + std::to_string(m.Size) + "}";
  return s;
}

std::optional<archivedMeta> decodeMeta(std::string_view text) {
  auto doc = readJSON(std::string(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  archivedMeta m;
  auto text_ = [&](std::string_view key, std::string& into) {
    jsonValue v = root.find(key);
    if (!v.valid() || !v.isString()) return false;
    into = std::string(v.text());
    return true;
  };
  if (!text_("day", m.Day) || !text_("chain", m.Chain) || !text_("previous", m.Previous) ||
      !text_("payload_hash", m.PayloadHash))
    return std::nullopt;
  jsonValue size = root.find("size");
  if (!size.valid() || !size.isNumber() || size.number() < 0 || size.number() > 9.0e15)
    return std::nullopt;
  m.Size = static_cast<std::uint64_t>(size.number());
  return m;
}

// One whole record of a segment.
struct frame {
  archivedMeta meta;
  std::string_view data;
  std::size_t end = 0;
};

// The record at `at` of a segment's bytes, or nothing when it is cut short
// or damaged.
std::optional<frame> frameAt(std::string_view seg, std::size_t at) {
  if (seg.size() - at < kHeaderBytes || seg.substr(at, 4) != kMagic) return std::nullopt;
  std::uint32_t metaLen = getU32(seg, at + 4), dataLen = getU32(seg, at + 8),
                crc = getU32(seg, at + 12);
  std::size_t body = at + kHeaderBytes;
  if (metaLen > kMaxMetaBytes || seg.size() - body < std::uint64_t{metaLen} + dataLen)
    return std::nullopt;
  std::string_view both = seg.substr(body, std::size_t{metaLen} + dataLen);
  if (crc32Of(both) != crc) return std::nullopt;
  auto meta = decodeMeta(both.substr(0, metaLen));
  if (!meta) return std::nullopt;
  return frame{std::move(*meta), both.substr(metaLen), body + metaLen + dataLen};
}

// n bytes of the stream at offset, or nothing when it holds fewer.
std::optional<std::string> readAt(std::ifstream& in, std::uint64_t offset, std::size_t n) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(n, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(n))) return std::nullopt;
  return bytes;
}

// A record's data: the body in parts of at most kArchivePartBytes, each the
// part's size and its zlib stream's size (32-bit little-endian) and the
// stream. A large body's parts are compressed on two threads at once.
std::string compressParts(std::string_view body) {
  std::size_t n =
      std::max<std::size_t>(1, (body.size() + kArchivePartBytes - 1) / kArchivePartBytes);
  std::vector<std::string> parts(n);
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < n; i += 2)
      parts[i] = compressBytes(body.substr(i * kArchivePartBytes, kArchivePartBytes));
  };
  if (n > 1) {
    std::thread other(work, 1);
    work(0);
    other.join();
  } else {
    work(0);
  }
  std::size_t total = 0;
  for (const std::string& p : parts) total += 8 + p.size();
  std::string data;
  data.reserve(total);
  for (std::size_t i = 0; i < n; ++i) {
    putU32(data, static_cast<std::uint32_t>(
                     body.substr(i * kArchivePartBytes, kArchivePartBytes).size()));
    putU32(data, static_cast<std::uint32_t>(parts[i].size()));
    data += parts[i];
  }
  return data;
}

std::expected<std::string, std::string> uncompressParts(std::string_view data, std::uint64_t size) {
  std::string body;
  body.reserve(static_cast<std::size_t>(size));
  while (!data.empty()) {
    if (data.size() < 8) return std::unexpected(std::string("archive record: parts cut short"));
    std::uint32_t raw = getU32(data, 0), packed = getU32(data, 4);
    if (data.size() - 8 < packed || body.size() + raw > size)
      return std::unexpected(std::string("archive record: parts do not fit"));
    auto part = uncompressBytes(data.substr(8, packed), raw);
    if (!part) return std::unexpected(part.error());
    body += *part;
    data.remove_prefix(8 + std::size_t{packed});
  }
  if (body.size() != size) return std::unexpected(std::string("archive record: wrong size"));
  return body;
}

// Counts the segments on disk and picks the number of this run's first one.
void survey(witnessArchive& a) {
  a.Surveyed = true;
  std::error_code ec;
  fs::create_directories(fsPath(a.Dir), ec);
  for (const auto& [path, size] : segments(fsPath(a.Dir))) {
    a.Bytes += size;
    a.NextSegment = std::max(a.NextSegment, segmentNumber(utf8Of(path.filename())) + 1);
  }
}

// A new segment of this run's own: a name no other run has taken.
bool startSegment(witnessArchive& a) {
  if (a.Out) (void)syncAppendFile(*a.Out);
  a.Out.reset();
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = utf8Of(fsPath(a.Dir) / fsPath(segmentName(a.NextSegment++)));
    auto f = createAppendFile(path);
    if (f) {
      a.Out = std::move(*f);
      a.OutBytes = 0;
      return true;
    }
    if (!fileExists(path)) return false;  // not taken, just failing
  }
  return false;
}

}  // namespace

witnessArchive newArchive(std::string dir, std::uint64_t limitMB) {
  witnessArchive a;
  a.Dir = std::move(dir);
  a.Limit = limitMB > (std::uint64_t{1} << 40) ? std::uint64_t{1} << 60 : limitMB << 20;
  return a;
}

std::string archiveFrame(const archivedMeta& meta, std::string_view body) {
  archivedMeta m = meta;
  m.Size = body.size();
  std::string metaText = encodeMeta(m);
  std::string data = compressParts(body);
  std::string out;
  out.reserve(kHeaderBytes + metaText.size() + data.size());
  out += kMagic;
  putU32(out, static_cast<std::uint32_t>(metaText.size()));
  putU32(out, static_cast<std::uint32_t>(data.size()));
  putU32(out, crc32Of(data, crc32Of(metaText)));
  out += metaText;
  out += data;
  return out;
}

struct archiveCompressor {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<archivedMeta, std::string>> todo;  // records to compress, in order
  std::deque<std::string> done;                           // their frames, in order
  std::size_t working = 0;                                // taken from todo, not yet in done
  std::size_t todoBytes = 0;                              // of the bodies in todo
  bool stop = false;
  std::thread thread;
};

void archiveCompressorStop::operator()(archiveCompressor* c) const {
  {
    std::lock_guard lock(c->mu);
    c->stop = true;
  }
  c->cv.notify_all();
  if (c->thread.joinable()) c->thread.join();
  delete c;
}

namespace {

void compressLoop(archiveCompressor& c) {
  std::unique_lock lock(c.mu);
  for (;;) {
    c.cv.wait(lock, [&] { return c.stop || !c.todo.empty(); });
    if (c.stop) return;
    auto job = std::move(c.todo.front());
    c.todo.pop_front();
    c.todoBytes -= job.second.size();
    ++c.working;
    lock.unlock();
    std::string f = archiveFrame(job.first, job.second);
    lock.lock();
    --c.working;
    c.done.push_back(std::move(f));
    c.cv.notify_all();
  }
}

// Appends one record's frame, within the limit.
void appendFrame(witnessArchive& a, const outputSink& out, const std::string& f) {
  if (a.Full || a.Failed) return;
  if (!a.Surveyed) survey(a);
  if (a.Bytes + f.size() > a.Limit) {
    a.Full = true;
    say(out, kDim, "  见证存档已满(上限 %d MB),已存的记录保留,本次运行不再新增",
        {static_cast<long long>(a.Limit >> 20)});
    return;
  }
  if ((!a.Out || a.OutBytes >= kArchiveSegmentBytes) && !startSegment(a)) {
    a.Failed = true;
    return;
  }
  if (!appendBytes(*a.Out, f).empty()) {
    // What was cut short fails its check; later records go to no segment.
    a.Failed = true;
    return;
  }
  a.Bytes += f.size();
  a.OutBytes += f.size();
  a.Unsynced = true;
}

// Appends the frames the helper has finished; with `all`, waits for every
// record handed to it.
void drain(witnessArchive& a, const outputSink& out, bool all) {
  if (!a.Compressor) return;
  archiveCompressor& c = *a.Compressor;
  for (;;) {
    std::deque<std::string> ready;
    {
      std::unique_lock lock(c.mu);
      if (all)
        c.cv.wait(lock, [&] { return !c.done.empty() || (c.todo.empty() && c.working == 0); });
      ready.swap(c.done);
    }
    if (ready.empty()) return;
    for (const std::string& f : ready) appendFrame(a, out, f);
  }
}

}  // namespace

void archiveDay(witnessArchive& a, const outputSink& out, archivedMeta meta,
                std::string_view body) {
  if (a.Limit == 0 || a.Full || a.Failed) return;
  // A record's data length is a 32-bit number; bodies are far smaller.
  if (body.size() >= (std::uint64_t{1} << 32) - (std::uint64_t{1} << 20)) return;
  if (body.size() > kArchiveQueuedBodyBytes) {
    drain(a, out, true);  // records stay in the order they were witnessed
    appendFrame(a, out, archiveFrame(meta, body));
    return;
  }
  if (!a.Compressor) {
    a.Compressor.reset(new archiveCompressor);
    archiveCompressor* c = a.Compressor.get();
    c->thread = std::thread([c] { compressLoop(*c); });
  }
  bool behind = false;
  {
    std::lock_guard lock(a.Compressor->mu);
    a.Compressor->todo.emplace_back(std::move(meta), std::string(body));
    a.Compressor->todoBytes += body.size();
    behind = a.Compressor->todoBytes > kArchiveQueuedBytes;
  }
  a.Compressor->cv.notify_all();
  // A helper far behind holds the walk back rather than fill memory.
  drain(a, out, behind);
}

void syncArchive(witnessArchive& a, const outputSink& out) {
  drain(a, out, true);
  if (!a.Unsynced || !a.Out) return;
  a.Unsynced = false;
  (void)syncAppendFile(*a.Out);
}

std::vector<archivedRecord> findArchived(const std::string& dir,
                                         const std::function<bool(const archivedMeta&)>& wanted) {
  std::vector<archivedRecord> found;
  for (const auto& [path, size] : segments(fsPath(dir))) {
    std::ifstream in(path, std::ios::binary);
    // Headers and metas only; a record's data is read (and checked) when it is wanted.
    for (std::uint64_t at = 0; in && at + kHeaderBytes <= size;) {
      auto head = readAt(in, at, kHeaderBytes);
      if (!head || head->substr(0, 4) != kMagic) break;
      std::uint32_t metaLen = getU32(*head, 4), dataLen = getU32(*head, 8);
      std::uint64_t end = at + kHeaderBytes + metaLen + dataLen;
      if (metaLen > kMaxMetaBytes || end > size) break;
      auto metaText = readAt(in, at + kHeaderBytes, metaLen);
      if (!metaText) break;
      auto meta = decodeMeta(*metaText);
      if (!meta) break;
      if (wanted(*meta)) {
        auto whole = readAt(in, at, static_cast<std::size_t>(end - at));
        if (!whole || !frameAt(*whole, 0)) break;  // damaged: nothing after it counts
        found.push_back({std::move(*meta), utf8Of(path), at});
      }
      at = end;
    }
  }
  return found;
}

std::expected<std::string, std::string> readArchived(const archivedRecord& r) {
  std::ifstream in(fsPath(r.Segment), std::ios::binary);
  auto head = in ? readAt(in, r.Offset, kHeaderBytes) : std::nullopt;
  if (!head) return std::unexpected("archive record missing: " + r.Segment);
  std::uint64_t len = std::uint64_t{kHeaderBytes} + getU32(*head, 4) + getU32(*head, 8);
  auto whole = readAt(in, r.Offset, static_cast<std::size_t>(len));
  auto f = whole ? frameAt(*whole, 0) : std::nullopt;
  if (!f) return std::unexpected("archive record damaged: " + r.Segment);
  return uncompressParts(f->data, f->meta.Size);
}

}  // namespace witness
