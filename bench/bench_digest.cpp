// Times the verification of one large day as the node checks it (checkDayText:
// canonical bytes checked and hashed as they stand, any other form read, written
// canonically and hashed; the row rules included), against SHA-256 alone over
// the same canonical text. Also measures the peak memory of that verification.
//
// Usage: bench_digest [megabytes]   (default 64: the size of the generated day)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/ledger/day_check.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace {

using namespace witness;

// ---------------------------------------------------------------------------
// A deterministic day.

struct rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  template <class T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }
};

const char* const kNameHeads[] = {"张记", "老王", "川味", "兰州", "沙县", "黄焖鸡", "麦香", "一品",
                                  "小杨", "阿强", "湘里人家", "潮汕", "东北", "粤式", "老北京"};
const char* const kNameDishes[] = {"麻辣烫", "牛肉面", "小吃", "米饭", "煎饼果子", "烧烤",
                                   "火锅", "饺子馆", "奶茶", "炸鸡", "砂锅粥", "烤鸭"};
const char* const kNameBranches[] = {"", "(朝阳店)", "(海淀店)", "(西湖店)", "(天河店)",
                                     "(南山店)", "(徐汇店)", "(武侯店)"};
// Kinds that pass the row rules: the day is clean, as a day usually is.
const char* const kRiderKinds[] = {"earning"};
const char* const kStayKinds[] = {"settle"};

// One member of an object: its key and its value's compact text.
using member = std::pair<std::string, std::string>;

// prefix followed by n in decimal. (Built by appending: GCC 12 at -O3 warns
// falsely about `"V" + std::to_string(n)`.)
std::string numbered(const char* prefix, std::uint64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

std::string quoted(std::string_view s) {
  std::string out;
  writeJSONString(out, s, false);
  return out;
}

// Writes an object of scalar members; compact with the members in key order
// (they are given in key order), or pretty at the given indent, shuffled.
void writeRow(std::string& out, std::vector<member>& row, bool pretty, int indent, rng& shuffle) {
  if (!pretty) {
    out += '{';
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      out += quoted(row[i].first);
      out += ':';
      out += row[i].second;
    }
    out += '}';
    return;
  }
  for (std::size_t i = row.size(); i > 1; --i) std::swap(row[i - 1], row[shuffle.below(i)]);
  out += "{\n";
  for (std::size_t i = 0; i < row.size(); ++i) {
    out.append(static_cast<std::size_t>(indent + 2), ' ');
    out += quoted(row[i].first);
    out += ": ";
    out += row[i].second;
    out += i + 1 < row.size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += '}';
}

struct totals {
  std::int64_t merchantNet = 0, riderAmount = 0, commission = 0;
};

// The rows arrays of a day, as (key, text) members of the payload: `count`
// rounds, each adding a merchant and a rider row and some voucher and stay rows.
std::vector<member> makeRows(std::uint64_t count, bool pretty, rng values, rng shuffle,
                             totals& sum) {
  const int indent = 4;  // rows sit inside record -> payload -> array
  std::string merchants, riders, vouchers, stays;
  std::vector<member> row;
  auto open = [&](std::string& s) { s += pretty ? "[\n" : "["; };
  auto sep = [&](std::string& s) {
    if (s.size() > 2) s += pretty ? ",\n" : ",";
    if (pretty) s.append(static_cast<std::size_t>(indent + 2), ' ');
  };
  open(merchants);
  open(riders);
  open(vouchers);
  open(stays);
  for (std::uint64_t n = 0; n < count; ++n) {
    // A merchant settlement.
    std::int64_t food = 1000 + static_cast<std::int64_t>(values.below(500000));
    std::int64_t commission = food * static_cast<std::int64_t>(values.below(7)) / 100;
    std::string name = std::string(values.pick(kNameHeads)) + values.pick(kNameDishes) +
                       values.pick(kNameBranches);
    row = {{"commission", std::to_string(commission)},
           {"food", std::to_string(food)},
           {"name", quoted(name)},
           {"net", std::to_string(food - commission)},
           {"o", quoted(numbered("M20240501", 1000000 + n))}};
    sum.merchantNet += food - commission;
    sum.commission += commission;
    sep(merchants);
    writeRow(merchants, row, pretty, indent + 2, shuffle);

    // A rider earning, with a numeric id.
    std::int64_t amount = 300 + static_cast<std::int64_t>(values.below(3000));
    row = {{"amount", std::to_string(amount)},
           {"kind", quoted(values.pick(kRiderKinds))},
           {"o", std::to_string(50000000 + n)}};
    sum.riderAmount += amount;
    sep(riders);
    writeRow(riders, row, pretty, indent + 2, shuffle);

    if (n % 3 != 2) {  // a voucher sale
      std::int64_t gross = 990 + static_cast<std::int64_t>(values.below(60000));
      std::int64_t fee = gross * 3 / 100;
      row = {{"fee", std::to_string(fee)},
             {"gross", std::to_string(gross)},
             {"net", std::to_string(gross - fee)},
             {"p", quoted(numbered("V", 700000000 + 3 * n))}};
      sep(vouchers);
      writeRow(vouchers, row, pretty, indent + 2, shuffle);
    }
    if (n % 2 == 0) {  // a lodging stay, ids alternating between texts and numbers
      std::int64_t gross = 9900 + static_cast<std::int64_t>(values.below(200000));
      std::int64_t fee = gross * static_cast<std::int64_t>(values.below(6)) / 100;
      row = {{"fee", std::to_string(fee)},
             {"gross", std::to_string(gross)},
             {"kind", quoted(values.pick(kStayKinds))},
             {"net", std::to_string(gross - fee)},
             {"s", n % 4 ? quoted(numbered("S", n)) : std::to_string(900000 + n)}};
      sep(stays);
      writeRow(stays, row, pretty, indent + 2, shuffle);
    }
  }
  for (std::string* s : {&merchants, &riders, &vouchers, &stays}) {
    if (pretty) {
      *s += '\n';
      s->append(static_cast<std::size_t>(indent), ' ');
    }
    *s += ']';
  }
  return {{"merchant_rows", std::move(merchants)},
          {"rider_rows", std::move(riders)},
          {"stay_rows", std::move(stays)},
          {"voucher_rows", std::move(vouchers)}};
}

// The day record {"chain_hash", "day", "payload", "payload_hash"}: compact with
// every object in key order (so the payload member is its own canonical text),
// or pretty-printed with 2-space indentation and shuffled member order.
std::string makeDayRecord(std::uint64_t rounds, bool pretty, std::uint64_t seed) {
  rng shuffle{seed};
  totals sum;
  std::vector<member> payload = makeRows(rounds, pretty, rng{42}, rng{seed + 1}, sum);
  std::vector<member> t = {{"merchant_net", std::to_string(sum.merchantNet)},
                           {"platform_commission", std::to_string(sum.commission)},
                           {"rider_amount", std::to_string(sum.riderAmount)}};
  std::string totalsText;
  writeRow(totalsText, t, pretty, 4, shuffle);
  payload.push_back({"commission_rate_max", "0.06"});
  payload.push_back({"day", quoted("2024-05-01")});
  payload.push_back({"stay_rate", "0.05"});
  payload.push_back({"totals", std::move(totalsText)});
  payload.push_back({"voucher_rate", "0.03"});
  std::sort(payload.begin(), payload.end());
  std::string payloadText;
  writeRow(payloadText, payload, pretty, 2, shuffle);
  std::string digest = sha256Hex(payloadText);  // only right for the compact form
  std::vector<member> record = {{"chain_hash", quoted(chainValue(kInitialChainValue, digest))},
                                {"day", quoted("2024-05-01")},
                                {"payload", std::move(payloadText)},
                                {"payload_hash", quoted(digest)}};
  std::string out;
  writeRow(out, record, pretty, 0, shuffle);
  if (pretty) out += '\n';
  return out;
}

// ---------------------------------------------------------------------------
// Timing.

// Processor time of this process (user and system), so that other work on a
// busy machine does not count.
double now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double medianSeconds(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    double start = now();
    f();
    t.push_back(now() - start);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_digest: %s\n", what);
  std::exit(2);
}

// Reads a day record and digests its payload: what the node does per fetched day.
// The node's check of a day: canonical bytes checked as they stand, any other
// form read and written canonically; the row rules included. The text is the
// caller's, as the body is the node's, so freeing it is not part of the check.
std::string verifyDay(std::string& text) {
  auto c = checkDayText(text, kInitialChainValue, std::nullopt);
  if (!c) fail(c.error().c_str());
  return c->Digest;
}

// A field of /proc/self/status in KiB, such as "VmRSS:" or "VmHWM:".
long statusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, len) == 0) value = std::atol(line + len);
  std::fclose(f);
  return value;
}

// How far (KiB) the resident memory of a forked child rises above its start
// while it copies `text` and then, when `verify`, reads and digests the copy.
// The child first returns the free heap it inherited to the system and resets
// its peak (/proc/self/clear_refs), so only its own work counts.
long childRiseKiB(const std::string& text, bool verify) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe failed");
  pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    long start = statusKiB("VmRSS:");
    std::string copy = text;  // the HTTP body the node would hold
    if (verify && verifyDay(copy).size() != 64) _exit(1);
    long rise = statusKiB("VmHWM:") - start;
    if (write(fds[1], &rise, sizeof rise) != sizeof rise) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long rise = -1;
  if (read(fds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("child failed");
  return rise;
}

void report(const char* form, const std::string& record, const std::string& canonicalText,
            const std::string& expectDigest) {
  const int runs = 5;
  const double mb = 1e6;
  std::string digest;

  // Everything is timed on fresh copies, as the node gets a fresh body per
  // day; like readJSON below and sha256Hex in (b), without the freeing of
  // what it was given (the previous copy is freed before the next is made).
  std::string copy;
  std::vector<double> ta;
  for (int i = 0; i < runs; ++i) {
    copy = std::string();
    copy = record;
    double start = now();
    digest = verifyDay(copy);
    ta.push_back(now() - start);
  }
  std::sort(ta.begin(), ta.end());
  double a = ta[runs / 2];
  if (digest != expectDigest) fail("payload digest differs from sha256Hex(canonical text)");

  double b = medianSeconds(runs, [&] { digest = sha256Hex(canonicalText); });

  // The parts of (a), each alone.
  std::vector<double> tr;
  jsonDoc doc;
  for (int i = 0; i < runs; ++i) {
    copy = record;
    double start = now();
    auto d = readJSON(std::move(copy), readMode::firstValue);
    tr.push_back(now() - start);
    doc = std::move(*d);
  }
  std::sort(tr.begin(), tr.end());
  double read = tr[runs / 2];
  jsonValue payload = rootOf(doc).find("payload");
  std::string text;
  double write = medianSeconds(runs, [&] {
    text.clear();
    writeCanonical(text, payload);
  });
  if (text != canonicalText) fail("canonical text differs");
  double stream = medianSeconds(runs, [&] { digest = payloadDigest(payload); });
  doc = jsonDoc{};

  long base = childRiseKiB(record, false);
  long peak = childRiseKiB(record, true);
  double recordMB = static_cast<double>(record.size()) / mb;
  double canonMB = static_cast<double>(canonicalText.size()) / mb;

  std::printf("\n%s day record: %.1f MB (canonical payload %.1f MB), medians of %d runs, processor time\n", form,
              recordMB, canonMB, runs);
  std::printf("  (a) checkDayText (the node's day check) %7.1f ms  %7.1f MB/s of record text\n", a * 1e3,
              recordMB / a);
  std::printf("  (b) sha256Hex(canonical text)    %7.1f ms  %7.1f MB/s of canonical text\n",
              b * 1e3, canonMB / b);
  std::printf("  ratio a/b (time of b / time of a, same payload)   %.2f\n", b / a);
  std::printf("  parts of (a): readJSON %.1f ms (%.0f MB/s), writeCanonical alone %.1f ms "
              "(%.0f MB/s), payloadDigest %.1f ms\n",
              read * 1e3, recordMB / read, write * 1e3, canonMB / write, stream * 1e3);
  std::printf("  peak memory of (a): %.2f x the record text beyond the text itself "
              "(%.2f x including it)\n",
              static_cast<double>(peak - base) * 1024 / static_cast<double>(record.size()),
              static_cast<double>(peak - base) * 1024 / static_cast<double>(record.size()) + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 64;
  std::size_t target = megabytes * 1000 * 1000;

  // About 205 bytes of compact text per round.
  std::uint64_t rounds = target / 205;
  std::string compact = makeDayRecord(rounds, false, 7);
  std::string pretty = makeDayRecord(rounds, true, 7);
  auto doc = readJSON(compact, readMode::wholeText);
  if (!doc) fail(doc.error().c_str());
  std::string canonicalText = canonical(rootOf(*doc).find("payload"));
  if (compact.find(canonicalText) == std::string::npos)
    fail("the compact payload is not its own canonical text");
  std::string expect = sha256Hex(canonicalText);
  if (rootOf(*doc).find("payload_hash").text() != expect) fail("payload_hash mismatch");
  *doc = jsonDoc{};

  std::printf("bench_digest: one generated day, %zu rows of four kinds\n",
              static_cast<std::size_t>(std::count(compact.begin(), compact.end(), '{')) - 3);
  std::printf("peak memory: rise of VmHWM in a forked child (peak reset through clear_refs)\n"
              "that copies the record and verifies it, minus that of a child that only copies it\n");
  report("compact", compact, canonicalText, expect);
  report("pretty", pretty, canonicalText, expect);
  return 0;
}
