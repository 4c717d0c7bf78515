// Fuzz target: any bytes are read as a segment of the witness archive, record
// by record as a reader takes them, and as a record's meta text. Each record
// read must lie within the bytes, agree with its header, and, written again in
// its form, read back the same and write the same bytes once more; a
// compressed record's parts, laid out again, must give its data byte for byte.
// A meta read must write a text that reads back to it. Aborts on any
// difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "witness/core/archive/archive_format.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The record f written again in its own form.
std::string written(const recordFrame& f) {
  std::string out;
  if (f.Stored) {
    putStoredHead(out, f.Meta, f.Data.size());
    out += f.Data;
  } else {
    putPackedRecord(out, f.Meta, f.Data);
  }
  return out;
}

void checkRecord(std::string_view seg, std::size_t at, const recordFrame& f) {
  auto head = readRecordHeader(seg.substr(at));
  check(head.has_value() && head->Stored == f.Stored);
  check(f.End == at + head->bytes() && f.End <= seg.size());
  check(f.Data.data() + f.Data.size() == seg.data() + f.End);
  if (f.Stored) check(f.Meta.Size == f.Data.size());

  const std::string once = written(f);
  auto again = frameAt(once, 0);
  check(again.has_value());
  check(again->Meta == f.Meta && again->Stored == f.Stored && again->Data == f.Data);
  check(again->End == once.size());
  check(written(*again) == once);

  if (!f.Stored) {
    const recordParts parts = partsOf(f.Data, f.Meta.Size);
    std::string data;
    std::uint64_t total = 0;
    for (const recordPart& p : parts.Parts) {
      putPart(data, p.Bytes, p.Stream);
      total += p.Bytes;
    }
    check(total <= f.Meta.Size && f.Data.starts_with(data));
    if (parts.Error.empty()) check(data == f.Data && total == f.Meta.Size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view seg(reinterpret_cast<const char*>(data), size);

  for (std::size_t at = 0; at < seg.size();) {
    auto f = frameAt(seg, at);
    if (!f) break;
    check(f->End > at);
    checkRecord(seg, at, *f);
    at = f->End;
  }

  if (auto m = decodeMeta(seg)) {
    std::string text;
    putMeta(text, *m, m->Size);
    auto back = decodeMeta(text);
    check(back.has_value() && *back == *m);
    std::string again;
    putMeta(again, *back, back->Size);
    check(again == text);
  }

  if (const unsigned n = segmentNumber(seg)) check(segmentNumber(segmentName(n)) == n);
  return 0;
}
