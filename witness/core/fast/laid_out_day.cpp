#include "witness/core/fast/laid_out_day.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "witness/core/fast/day_layout.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_cursor.h"
#include "witness/core/json/json_keys.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {
namespace {

// One run of elements to read: written in canonical form when its text goes
// into the digest, checked by the row rules when its array is a kind's rows.
struct runJob {
  const laidOutArray* Array = nullptr;
  std::size_t Run = 0;
  bool Canonical = false;
  std::optional<rowKind> Rows;
  std::string Before;  // the canonical text that goes into the digest before this run's
};

// What a run gave.
struct runResult {
  bool Read = false;
  std::string Text;  // its canonical text, after a '[' that the digest leaves out
  std::vector<rowProblem> Problems;
};

// The text of [open, close] of body with each span [Open, Close] of `inner`
// (ascending, within it) replaced by stand(i).
template <class Span, class Stand>
std::string withStandIns(std::string_view body, std::size_t open, std::size_t close,
                         const std::vector<Span>& inner, Stand stand) {
  std::string t;
  std::size_t at = open;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    t.append(body.substr(at, inner[i].Open - at));
    t += stand(i);
    at = inner[i].Close + 1;
  }
  t.append(body.substr(at, close + 1 - at));
  return t;
}

// The span of the node at `at` (containers span their subtree).
std::size_t spanAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  return n.kind == jsonKind::array || n.kind == jsonKind::object ? n.word : 1;
}

// The record's member values that are objects, by their place among them:
// which one the value node at `at` of the record's part is, if any. Members
// replaced by a later one of the same name count too: each stands in for an
// object of the text.
std::optional<std::size_t> objectOrdinal(const jsonDoc& record, std::size_t at) {
  const std::size_t end = record.nodes[0].word;
  std::size_t ordinal = 0;
  for (std::size_t key = 1; key < end; key += 1 + spanAt(record, key + 1)) {
    if (record.nodes[key + 1].kind != jsonKind::object) continue;
    if (key + 1 == at) return ordinal;
    ++ordinal;
  }
  return std::nullopt;
}

// The array a member's value stands in for: [i], i its place among the
// object's arrays.
std::optional<std::size_t> standInIndex(jsonValue v, std::size_t arrays) {
  if (!v.isArray() || v.size() != 1) return std::nullopt;
  jsonValue i = *elements(v).begin();
  if (!i.isNumber() || !(i.node().flags & kExactInt)) return std::nullopt;
  const double x = i.number();
  if (x < 0 || x >= static_cast<double>(arrays)) return std::nullopt;
  return static_cast<std::size_t>(x);
}

// Reads the run's elements as the elements of one array, which they are in
// the text: the run ends past a ',' (its last element's) or, the last run, at
// the array's ']'. The array read must hold as many elements as the layout
// counted for the run.
void readRun(std::string_view body, const runJob& job, const rowRates& rates, runResult& r) {
  const laidOutArray& a = *job.Array;
  const elementRun& run = a.Runs[job.Run];
  const bool last = job.Run + 1 == a.Runs.size();
  const std::size_t next = last ? a.Count : a.Runs[job.Run + 1].FirstIndex;
  if (next <= run.FirstIndex) return;
  std::size_t to = run.To;
  if (!last) {
    if (body[to - 1] != ',') return;
    --to;
  }
  std::string text;
  text.reserve(to - run.From + 2);
  text += '[';
  text.append(body.substr(run.From, to - run.From));
  text += ']';
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return;
  const jsonValue elements = rootOf(*doc);
  if (elements.size() != next - run.FirstIndex) return;
  if (job.Canonical) {
    // The array's canonical text without its brackets, a comma after it
    // when another run follows.
    writeCanonical(r.Text, elements);
    if (last) {
      r.Text.pop_back();
    } else {
      r.Text.back() = ',';
    }
  }
  if (job.Rows) {
    long long position = static_cast<long long>(run.FirstIndex);
    for (jsonValue row : witness::elements(elements))
      checkRow(*job.Rows, row, ++position, rates, r.Problems);
  }
  r.Read = true;
}

// A record laid out, its parts that are not runs read, and its runs planned.
struct plan {
  std::string_view Body;
  dayLayout Layout;
  std::string PayloadHash;
  jsonDoc Payload;  // the payload's part: its arrays stand in as [i]
  rowRates Rates;
  std::array<std::size_t, 3> RowCounts{};
  std::vector<runJob> Jobs;  // the digest's runs in its order, then those only read
  std::string After;         // the canonical text after the last run's
};

std::optional<plan> planOf(std::string_view body, std::optional<dayLayout> layout) {
  if (body.size() > kMaxJSONText) return std::nullopt;
  if (!layout || layout->Depth >= static_cast<std::size_t>(kMaxJSONDepth)) return std::nullopt;
  plan p;
  p.Body = body;
  p.Layout = std::move(*layout);
  const dayLayout& l = p.Layout;

  // The record: its objects and arrays stand in as {} and [], in text order.
  struct span {
    std::size_t Open, Close;
    bool Object;
  };
  std::vector<span> values;
  for (const laidOutObject& o : l.Objects) values.push_back({o.Open, o.Close, true});
  for (const laidOutArray& a : l.Arrays) values.push_back({a.Open, a.Close, false});
  std::sort(values.begin(), values.end(),
            [](const span& a, const span& b) { return a.Open < b.Open; });
  auto recordDoc =
      readJSON(withStandIns(body, l.Open, l.Close, values,
                            [&](std::size_t i) { return values[i].Object ? "{}" : "[]"; }),
               readMode::wholeText);
  if (!recordDoc) return std::nullopt;
  auto rec = bindDayRecord(std::move(*recordDoc));
  if (!rec || rec->PayloadBuilt) return std::nullopt;
  const auto payloadAt = objectOrdinal(rec->Payload, rec->Payload.root);
  if (!payloadAt) return std::nullopt;
  p.PayloadHash = std::move(rec->PayloadHash);

  // Each object, its arrays standing in as [0], [1], ...: read, and kept for
  // the payload.
  for (std::size_t k = 0; k < l.Objects.size(); ++k) {
    const laidOutObject& o = l.Objects[k];
    auto doc = readJSON(withStandIns(body, o.Open, o.Close, o.Arrays,
                                     [](std::size_t i) {
                                       // Appended: GCC 12 at -O3 warns of an overlap in "[" + t.
                                       std::string t(1, '[');
                                       t += std::to_string(i);
                                       t += ']';
                                       return t;
                                     }),
                        readMode::wholeText);
    if (!doc) return std::nullopt;
    if (k == *payloadAt) p.Payload = std::move(*doc);
  }
  const laidOutObject& payload = l.Objects[*payloadAt];
  const jsonValue root = rootOf(p.Payload);
  p.Rates = ratesOf(root);

  // The payload's canonical text: its live members in the writer's order of
  // keys, an array's elements from its runs.
  std::vector<memberKey> keys;
  for (jsonMember m : members(root)) keys.push_back(memberKeyAt(p.Payload, m.value.at - 1));
  if (!keys.empty()) sortKeys(keys.data(), keys.data() + keys.size(), keyLess);
  std::vector<bool> used(payload.Arrays.size(), false);
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += ',';
    writeJSONString(text, keys[i].key, false);
    text += ':';
    const jsonValue v{&p.Payload, keys[i].at + 1};
    if (!v.isArray()) {
      writeCanonical(text, v);
      continue;
    }
    const auto j = standInIndex(v, payload.Arrays.size());
    if (!j || used[*j]) return std::nullopt;
    used[*j] = true;
    const laidOutArray& a = payload.Arrays[*j];
    std::optional<rowKind> rows;
    for (rowKind k : {rowKind::merchant, rowKind::rider, rowKind::voucher, rowKind::stay}) {
      if (keys[i].key != rowsKey(k)) continue;
      rows = k;
      if (k != rowKind::stay) p.RowCounts[static_cast<std::size_t>(k)] = a.Count;
    }
    text += '[';
    for (std::size_t r = 0; r < a.Runs.size(); ++r) {
      p.Jobs.push_back({&a, r, true, rows, std::move(text)});
      text.clear();
    }
    text += ']';
  }
  text += '}';
  p.After = std::move(text);

  // Every other run is only read: arrays of members replaced by a later one,
  // of the record's other objects, and of the record itself.
  auto readOnly = [&p](const laidOutArray& a) {
    for (std::size_t r = 0; r < a.Runs.size(); ++r) p.Jobs.push_back({&a, r, false, {}, {}});
  };
  for (std::size_t j = 0; j < payload.Arrays.size(); ++j)
    if (!used[j]) readOnly(payload.Arrays[j]);
  for (std::size_t k = 0; k < l.Objects.size(); ++k)
    if (k != *payloadAt)
      for (const laidOutArray& a : l.Objects[k].Arrays) readOnly(a);
  for (const laidOutArray& a : l.Arrays) readOnly(a);
  return p;
}

}  // namespace

void runInTurn(std::size_t n, const std::function<void(std::size_t)>& work,
               const std::function<void(std::size_t)>& take) {
  for (std::size_t i = 0; i < n; ++i) {
    work(i);
    take(i);
  }
}

std::optional<dayCheck> checkLaidOutDay(std::string_view body, std::string_view previous,
                                        std::optional<std::string_view> listed,
                                        const laidOutRunner& runner, std::size_t chunkBytes) {
  return checkLaidOutDay(body, layoutDay(body, chunkBytes), previous, listed, runner);
}

std::optional<dayCheck> checkLaidOutDay(std::string_view body, std::optional<dayLayout> layout,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed,
                                        const laidOutRunner& runner) {
  auto planned = planOf(body, std::move(layout));
  if (!planned) return std::nullopt;
  const plan& p = *planned;
  std::vector<runResult> results(p.Jobs.size());
  std::array<std::vector<rowProblem>, 4> problems;  // by kind, in the rules' order
  sha256StreamPtr hash = newSha256();
  bool read = true;
  runner(
      p.Jobs.size(), [&](std::size_t i) { readRun(p.Body, p.Jobs[i], p.Rates, results[i]); },
      [&](std::size_t i) {
        runResult r = std::move(results[i]);
        read = read && r.Read;
        const runJob& job = p.Jobs[i];
        if (!read || !job.Canonical) return;
        sha256Update(*hash, job.Before);
        sha256Update(*hash, std::string_view(r.Text).substr(1));
        if (job.Rows) {
          auto& kind = problems[static_cast<std::size_t>(*job.Rows)];
          kind.insert(kind.end(), r.Problems.begin(), r.Problems.end());
        }
      });
  if (!read) return std::nullopt;
  sha256Update(*hash, p.After);

  dayCheck c;
  c.Digest = sha256FinishHex(*hash);
  c.PayloadHash = p.PayloadHash;
  c.Previous = std::string(previous);
  c.Chain = chainValue(previous, c.Digest);
  c.Holds = c.Digest == c.PayloadHash && (!listed || c.Chain == *listed);
  if (!c.Holds) return c;
  for (auto& kind : problems)
    c.RowProblems.insert(c.RowProblems.end(), kind.begin(), kind.end());
  c.RowCounts = p.RowCounts;
  const jsonValue totals = rootOf(p.Payload).find("totals");
  if (totals.valid() && totals.isObject()) {
    c.Totals = std::array<double, 3>{amountOf(totals, "merchant_net"),
                                     amountOf(totals, "rider_amount"),
                                     amountOf(totals, "platform_commission")};
  }
  return c;
}

}  // namespace witness
