/*
 * Generates whole ledgers from a seed: each day's payload is drawn, rendered, hashed, then chained
 * and indexed. generateLedger and appendDay share the same steps, and both seed each day from the
 * ledger seed and the day's index, so no day depends on draws made for another. Payload values and
 * key shuffling use separate random streams, so the output format does not alter the accounts.
 * Within a stream the order of draws is part of the result: adding, dropping or moving one changes
 * what follows it.
 */
#include "tools/ledger_sim/generate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_writer.h"

namespace witness {

// Relies on unsigned wraparound. Changing a constant or a shift changes every generated ledger.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

namespace {

// A small random source over splitmix64: integers only, so the output is the
// same with every standard library.
struct rng {
  std::uint64_t state;
  std::uint64_t next() { return splitmix64(state); }
  // Uniform in [lo, hi]. REQUIRES: lo <= hi.
  std::int64_t in(std::int64_t lo, std::int64_t hi) {
    // The + 1 makes hi reachable: in(1, 6) has span 6, so a draw of 13 gives 1 + 13 % 6 = 2.
    auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(next() % span);
  }
  bool oneIn(int n) { return next() % static_cast<std::uint64_t>(n) == 0; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& a) {
    return a[next() % N];
  }
};

// Derives an independent starting state for one day and one purpose. index + 1 keeps day 0 from
// cancelling the multiplier, and stream sits in the top byte. The value returned by splitmix64 is
// dropped; the call is there to advance s.
rng rngFor(std::uint64_t seed, std::size_t index, std::uint64_t stream) {
  std::uint64_t s = seed ^ (0xd1b54a32d192ed03ULL * (index + 1)) ^ (stream << 56);
  splitmix64(s);
  return rng{s};
}

constexpr std::array<std::string_view, 28> kMerchants = {
    "老王牛肉面",   "川味小馆",     "张记煎饼果子",   "兰州拉面馆", "阿婆云吞",     "东北饺子王",
    "湘里人家",     "粤式茶餐厅",   "重庆小面",       "沙县小吃",   "黄焖鸡米饭",   "麻辣香锅坊",
    "老北京炸酱面", "潮汕牛肉火锅", "新疆大盘鸡",     "杭帮菜馆",   "螺蛳粉专门店", "苏式汤包",
    "深夜烧烤摊",   "蜜雪奶茶铺",   "陕西肉夹馍",     "福建沙茶面", "云南过桥米线", "武汉热干面",
    "台湾卤肉饭",   "桂林米粉",     "天津狗不理包子", "广式烧腊"};
constexpr std::array<std::string_view, 20> kSurnames = {"王", "李", "张", "刘", "陈", "杨", "赵",
                                                        "黄", "周", "吴", "徐", "孙", "胡", "朱",
                                                        "高", "林", "何", "郭", "马", "罗"};
constexpr std::array<std::string_view, 12> kVouchers = {
    "双人火锅套餐", "单人工作餐", "四人烤肉套餐",  "下午茶两杯", "自助晚餐券",  "家庭桶",
    "洗车一次",     "电影票两张", "KTV欢唱三小时", "足疗60分钟", "生日蛋糕6寸", "早茶点心拼盘"};
constexpr std::array<std::string_view, 10> kHotels = {
    "如家快捷酒店(春熙路店)", "汉庭酒店(西湖店)", "亚朵酒店",        "锦江之星",    "全季酒店",
    "青年旅舍·背包客栈",      "维也纳酒店",       "山间民宿·听雨轩", "7天连锁酒店", "城市便捷酒店"};
constexpr std::array<std::string_view, 10> kCities = {"成都", "杭州", "广州", "西安", "武汉",
                                                      "长沙", "重庆", "南京", "昆明", "厦门"};
constexpr std::array<std::string_view, 10> kNotes = {
    "今日结算已全部出账",
    "暴雨天气,骑手每单补贴 +2 元",
    "五一假期客流高峰 & 商家满减活动",
    "新客立减:满30减5 <限时>",
    "部分订单退款,已冲回团购服务费",
    "夜宵时段(22:00-02:00)订单占比上升",
    "平台佣金率上限 6%,团购服务费 3%,住宿佣金上限 5%",
    "含违约金与取消订单的住宿退款",
    "骑手收入不含打赏,打赏全额归骑手",
    "本日账目由自动对账系统生成"};

// A row id: most as "X-000123" texts, some as plain numbers (seven-digit ones
// print in exponent form in the node's messages).
void rowId(jsonBuilder& b, rng& r, char prefix, int numericOneIn) {
  if (r.oneIn(numericOneIn)) {
    b.number(static_cast<double>(r.in(100000, 9999999)));
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c-%06d", prefix, static_cast<int>(r.in(1, 999999)));
    b.string(buf);
  }
}

// Numbers are stored as doubles, which hold integers exactly up to 2^53.
void member(jsonBuilder& b, std::string_view k, std::int64_t v) {
  b.key(k);
  b.number(static_cast<double>(v));
}
void member(jsonBuilder& b, std::string_view k, std::string_view v) {
  b.key(k);
  b.string(v);
}

}  // namespace

std::expected<std::string, std::string> dayAfter(std::string_view start, std::size_t offset) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  auto bad = [&] { return std::unexpected("not a date (YYYY-MM-DD): " + std::string(start)); };
  // The length check comes first because the parsing below reads fixed offsets up to s + 10.
  if (start.size() != 10 || start[4] != '-' || start[7] != '-') return bad();
  const char* s = start.data();
  // Comparing the end pointers rejects fields that are only partly numeric: in "2024-0a-01" the
  // month stops at 'a', one character short.
  if (std::from_chars(s, s + 4, y).ptr != s + 4 || std::from_chars(s + 5, s + 7, m).ptr != s + 7 ||
      std::from_chars(s + 8, s + 10, d).ptr != s + 10)
    return bad();
  year_month_day ymd{year{y}, month{m}, day{d}};
  // Rejects well-formed texts that name no real day, such as 2023-02-29.
  if (!ymd.ok()) return bad();
  // Adding on the day count carries over month ends and leap days: 2024-02-28 plus 2 gives
  // 2024-03-01.
  year_month_day out{sys_days(ymd) + days(static_cast<long>(offset))};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(out.year()),
                static_cast<unsigned>(out.month()), static_cast<unsigned>(out.day()));
  return std::string(buf);
}

// One generator feeds all four row loops in turn, and the running sums are updated beside the rows
// they cover. commission collects merchant commissions, voucher fees and the fees of settled
// stays, and is written only at the end.
jsonDoc generatePayload(std::uint64_t seed, std::size_t index, std::string_view day, int rows) {
  rng r = rngFor(seed, index, 0);
  jsonBuilder b;
  std::int64_t merchantNet = 0, riderAmount = 0, commission = 0;
  b.beginObject();
  member(b, "day", day);
  member(b, "city", r.pick(kCities));
  member(b, "currency", "CNY");
  b.key("commission_rate_max");
  b.number(0.06);
  b.key("voucher_rate");
  b.number(0.03);
  b.key("stay_rate");
  b.number(0.05);

  b.key("merchant_rows");
  b.beginArray();
  for (int i = 0; i < rows; ++i) {
    std::int64_t food = r.in(1500, 480000);
    // The rate is in ten-thousandths and the division truncates: food 1500 at 457 gives 68, not
    // 68.55. Taking net as food - c keeps the two parts adding up exactly.
    std::int64_t c = food * r.in(300, 600) / 10000;  // at most 6% of food
    b.beginObject();
    b.key("o");
    rowId(b, r, 'M', 5);
    member(b, "name", r.pick(kMerchants));
    member(b, "orders", r.in(1, 400));
    member(b, "food", food);
    member(b, "commission", c);
    member(b, "net", food - c);
    b.end();
    merchantNet += food - c;
    commission += c;
  }
  b.end();

  b.key("rider_rows");
  b.beginArray();
  for (int i = 0; i < rows; ++i) {
    std::int64_t amount = r.oneIn(30) ? 0 : r.in(300, 60000);
    b.beginObject();
    b.key("o");
    rowId(b, r, 'R', 3);
    b.key("rider");
    std::string name(r.pick(kSurnames));
    name += "师傅";
    b.string(name);
    member(b, "kind", "earning");
    // A rider with no amount has no trips either, and then no draw is made for them.
    member(b, "trips", amount == 0 ? 0 : r.in(1, 60));
    member(b, "amount", amount);
    b.end();
    riderAmount += amount;
  }
  b.end();

  b.key("voucher_rows");
  b.beginArray();
  for (int i = 0; i < rows; ++i) {
    std::int64_t gross = r.in(99, 9990) * 10 - (r.oneIn(2) ? 1 : 0);
    // The sign flips before the fee is computed, so a refund lowers commission: gross -989 gives
    // fee -29 and net -960.
    if (r.oneIn(25)) gross = -gross;  // a refunded voucher
    // The fee exactly as the row rules compute it: the rate times gross in
    // double precision, truncated toward zero.
    auto fee = static_cast<std::int64_t>(0.03 * static_cast<double>(gross));
    b.beginObject();
    b.key("p");
    rowId(b, r, 'P', 2);
    member(b, "title", r.pick(kVouchers));
    member(b, "gross", gross);
    member(b, "fee", fee);
    member(b, "net", gross - fee);
    b.end();
    commission += fee;
  }
  b.end();

  b.key("stay_rows");
  b.beginArray();
  for (int i = 0; i < rows; ++i) {
    std::int64_t gross = r.in(9900, 300000);
    std::int64_t kindRoll = r.in(0, 19);
    // Of 20 equally likely rolls, 0-13 settle, 14-16 are penalties and 17-19 are cancellations.
    // Only a settled stay has a fee; for the other two net is not gross minus fee and commission
    // stays untouched.
    std::string_view kind = kindRoll < 14 ? "settle" : kindRoll < 17 ? "penalty" : "cancel";
    std::int64_t fee = 0, net = 0;
    if (kind == "settle") {
      fee = gross * r.in(20, 50) / 1000;  // at most 5% of gross
      net = gross - fee;
      commission += fee;
    } else if (kind == "penalty") {
      // Gross 10000 at 25 percent gives net -2500. With the present ranges the product is at least
      // 990, so the floor of 1 matters only if they are lowered.
      net = -std::max<std::int64_t>(1, gross * r.in(10, 100) / 100);  // -gross <= net < 0
    } else {
      net = gross * r.in(0, 100) / 100;  // 0 <= net <= gross
    }
    b.beginObject();
    b.key("s");
    rowId(b, r, 'S', 6);
    member(b, "hotel", r.pick(kHotels));
    member(b, "nights", r.in(1, 7));
    member(b, "kind", kind);
    member(b, "gross", gross);
    member(b, "fee", fee);
    member(b, "net", net);
    b.end();
  }
  b.end();

  b.key("totals");
  b.beginObject();
  member(b, "merchant_net", merchantNet);
  member(b, "rider_amount", riderAmount);
  member(b, "platform_commission", commission);
  b.end();
  member(b, "notes", r.pick(kNotes));
  b.end();
  return b.finish();
}

namespace {

void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Payloads are a few levels deep, so recursion is fine here.
void writePretty(std::string& out, jsonValue v, rng& r, int depth) {
  if (v.isObject()) {
    std::vector<jsonMember> ms;
    for (jsonMember m : members(v)) ms.push_back(m);
    // Shuffles a copy of the member list from the back, leaving the payload itself alone. Nested
    // objects go on with the same r, so one seed fixes the key order of the whole text.
    for (std::size_t i = ms.size(); i > 1; --i) std::swap(ms[i - 1], ms[r.next() % i]);
    if (ms.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    for (std::size_t i = 0; i < ms.size(); ++i) {
      if (i > 0) out += ',';
      indent(out, depth + 1);
      writeJSONString(out, ms[i].key, true);
      out += ": ";
      writePretty(out, ms[i].value, r, depth + 1);
    }
    indent(out, depth);
    out += '}';
  } else if (v.isArray()) {
    if (v.size() == 0) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (jsonValue e : elements(v)) {
      if (!first) out += ',';
      first = false;
      indent(out, depth + 1);
      writePretty(out, e, r, depth + 1);
    }
    indent(out, depth);
    out += ']';
  } else if (v.isString()) {
    writeJSONString(out, v.text(), true);
  } else {
    writeJSONScalar(out, v);
  }
}

}  // namespace

std::string renderPayload(jsonValue payload, payloadFormat f, std::uint64_t shuffleSeed) {
  if (f == payloadFormat::canonical) return canonical(payload);
  rng r{shuffleSeed};
  std::string out;
  // Starts at depth 1 because dayBody places the text one level inside its own object.
  writePretty(out, payload, r, 1);
  return out;
}

// The published hash depends on the payload's value, not on the served text, so a shuffled key
// order leaves it unchanged. The canonical branch builds the text once and uses it for both hash
// and body.
simDay makeDay(std::string day, jsonValue payload, payloadFormat f, std::uint64_t shuffleSeed) {
  simDay d;
  d.Day = std::move(day);
  if (f == payloadFormat::canonical) {
    std::string text = canonical(payload);
    d.PayloadHash = sha256Hex(text);
    d.Body = dayBody(text, d.PayloadHash, f);
  } else {
    d.PayloadHash = payloadDigest(payload);
    d.Body = dayBody(renderPayload(payload, f, shuffleSeed), d.PayloadHash, f);
  }
  return d;
}

// Stream 1 keeps these seeds apart from the payload draws, which use stream 0.
static std::uint64_t shuffleSeedFor(std::uint64_t seed, std::size_t index) {
  return rngFor(seed, index, 1).state;
}

int rowsForBytes(std::uint64_t seed, std::size_t bytes) {
  // Payload size is close to linear in the row count: measure two sizes.
  auto size = [&](int rows) {
    return static_cast<double>(
        canonical(rootOf(generatePayload(seed, 0, "2024-05-01", rows))).size());
  };
  double s4 = size(4), s12 = size(12);
  // Fits a line through both sizes. If 4 rows take 2000 bytes and 12 take 5200, perRow is 400 and
  // base 400, so a target of 8400 gives 20 rows. The sizes are those of canonical text for day 0.
  double perRow = (s12 - s4) / 8, base = s4 - 4 * perRow;
  double rows = (static_cast<double>(bytes) - base) / perRow;
  return rows < 1 ? 1 : static_cast<int>(rows + 0.5);
}

std::expected<simLedger, std::string> generateLedger(const ledgerParams& p) {
  // Checked once here, even for zero days, so the dereference in the loop cannot fail: dayAfter
  // rejects only a bad start, never an offset.
  if (auto first = dayAfter(p.Start, 0); !first) return std::unexpected(first.error());
  simLedger l;
  l.Format = p.Format;
  l.Seed = p.Seed;
  l.Start = p.Start;
  // A DayBytes above 0 overrides Rows; a negative Rows counts as 0.
  l.Rows = p.DayBytes > 0 ? rowsForBytes(p.Seed, p.DayBytes) : std::max(0, p.Rows);
  l.Days.reserve(p.Days);
  for (std::size_t i = 0; i < p.Days; ++i) {
    std::string day = *dayAfter(p.Start, i);
    jsonDoc payload = generatePayload(p.Seed, i, day, l.Rows);
    l.Days.push_back(makeDay(std::move(day), rootOf(payload), p.Format, shuffleSeedFor(p.Seed, i)));
  }
  // Must come before reindex, which copies the chain hashes into the listing text.
  relink(l);
  l.Listing.resize(l.Days.size());
  for (std::size_t i = 0; i < l.Listing.size(); ++i) l.Listing[i] = i;
  reindex(l);
  return l;
}

std::string appendDay(simLedger& l) {
  // Using the position as the index gives the payload that a longer generateLedger run would have
  // at this place, as long as the last day's name is unaltered.
  std::size_t i = l.Days.size();
  auto day = i == 0 ? dayAfter(l.Start, 0) : dayAfter(l.Days.back().Day, 1);
  // Returns before l is touched, so a failure leaves the ledger as it was; an empty string means
  // success.
  if (!day) return "cannot name the next day: " + day.error();
  jsonDoc payload = generatePayload(l.Seed, i, *day, l.Rows);
  l.Days.push_back(makeDay(std::move(*day), rootOf(payload), l.Format, shuffleSeedFor(l.Seed, i)));
  // Only the new day needs chaining, and it must have its hash before indexAppended writes its
  // anchor.
  relink(l, i);
  indexAppended(l);
  return {};
}

}  // namespace witness
