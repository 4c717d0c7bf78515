/*
 * Rechecks small evidence folders built in memory and compares the outcome with the expected
 * claims, exit status and verdict text. A folder starts from a correctly chained ledger; the tests
 * then alter the listing, a record body or the node's own record, add pages and day records, and
 * pass it all to recheckEvidence through a reader over a map. The result goes on to exitStatusOf
 * and folderVerdictLines. Alterations must come before the page or day is added, because the
 * helpers store a copy of the text at that moment. Listing shapes and problem texts are also
 * tested on their own, without a folder.
 */
#include "witness/core/evidence/evidence_check.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <map>

#include "witness/core/crypto/digest.h"
#include "witness/core/evidence/evidence_verdict.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// The net amount adds up here: 100 - 6 = 94. The row below states 90 for the same figures, which
// gives exactly one row problem while its digest and chain value can still be right.
const char* kClean = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}]})";
const char* kBadRow = R"({"merchant_rows":[{"o":"A2","food":100,"commission":6,"net":90}]})";
const std::string kBase = "https://h";

// A folder as the node saves it, from days and their payloads: the anchors,
// the day records' bodies and the files by name.
struct folder {
  // The true anchors of the ledger. Tests that need a false listing alter a copy, so these stay
  // usable as expected values.
  std::vector<anchor> anchors;
  std::map<std::string, std::string> bodies;  // day -> record body
  std::vector<savedResponse> responses;
  std::map<std::string, std::string> files;
  // The time is 2024-05-05 10:00:00 UTC, as the verdict's second line prints it. The empty parts
  // are filled by each test as needed.
  witnessedRecord w{"go-0.2.1", 1714903200, {}, {}, {}, {}};
};

// Chains the days in the order given: each anchor's value is computed from the value before it and
// the payload's digest, starting at kInitialChainValue. Payloads must be valid JSON, and days must
// differ, since bodies are kept by day.
folder ledgerOf(const std::vector<std::pair<std::string, std::string>>& days) {
  folder f;
  std::string chain(kInitialChainValue);
  for (const auto& [day, payload] : days) {
    auto doc = readJSON(payload, readMode::wholeText);
    std::string digest = payloadDigest(rootOf(*doc));
    chain = chainValue(chain, digest);
    f.anchors.push_back({day, digest, chain});
    // The payload goes in as the same text the digest was computed from, so an untouched body
    // states its own digest.
    f.bodies[day] = R"({"payload":)" + payload + R"(,"payload_hash":")" + digest + "\"}";
  }
  return f;
}

// Writes the text without escaping, so days and hashes must hold no quotes or backslashes. A comma
// is due once the output is longer than the opening bracket.
std::string pageJSON(const std::vector<anchor>& anchors) {
  std::string out = "[";
  for (const anchor& a : anchors)
    out += std::string(out.size() > 1 ? "," : "") + R"({"day":")" + a.Day +
           R"(","payload_hash":")" + a.PayloadHash + R"(","chain_hash":")" + a.ChainHash + "\"}";
  return out + "]";
}

// The cursor goes into the URL as it is, so it must already be percent-encoded; an empty one asks
// for the start of the listing.
void addPage(folder& f, const std::string& cursor, const std::vector<anchor>& anchors) {
  // The number counts all files of the folder, not those of one kind: after one page the first day
  // record is day-002.json, a name the expected texts rely on.
  std::string name = "listing-00" + std::to_string(f.files.size() + 1) + ".json";
  f.responses.push_back({name, "listing", "", kBase + "/ledger/anchors?after=" + cursor, 200, "",
                         "2024-05-05T10:00:00Z", {}, {}});
  f.files[name] = pageJSON(anchors);
}

// Here `before` is the node's word for the chain value before the day. It is appended together
// with the response, because nodeBefore first looks at the entry with the same position as the day
// record.
void addDay(folder& f, const std::string& day, const std::string& before) {
  std::string name = "day-00" + std::to_string(f.files.size() + 1) + ".json";
  f.responses.push_back(
      {name, "day", day, kBase + "/ledger/days/" + day, 200, "", "2024-05-05T10:00:00Z", {}, {}});
  // The day must come from ledgerOf: for an unknown one the map would quietly supply an empty
  // body.
  f.files[name] = f.bodies[day];
  f.w.ChainBefore.push_back({day, before});
}

// Leaves the folder unchanged, so a test can alter it and recheck again.
std::expected<evidenceRecheck, std::string> recheck(const folder& f) {
  return recheckEvidence(f.w, f.responses,
                         [&](const savedResponse& r) -> std::expected<std::string, std::string> {
                           // A response without a file throws here, which points to a mistake in
                           // the test's setup and not to a failed recheck.
                           return f.files.at(r.File);
                         });
}

TEST(EvidenceCheck, TheListingIsCompleteOnlyWhenItsPagesChain) {
  const std::string start = kBase + "/ledger/anchors?after=";
  struct shape {
    std::string name;
    std::vector<savedPage> pages;
    bool complete;
    // How many leading anchors have a known predecessor. It can be above zero for an incomplete
    // listing: with a wrong second cursor the 400 anchors of page 1 still count.
    std::size_t sound;
    std::string gap;
  };
  // The limit is 400 anchors a page. In "two pages" the last day "a b" must return as the cursor
  // a%20b, and 400 + 2 gives 402. With 399 the page should have been the last, so the page after
  // it adds nothing. With a single page of 400 the anchors are sound, but the listing may go on.
  for (const shape& c : std::vector<shape>{
           {"nothing saved", {}, false, 0, "no listing page was saved"},
           {"one short page", {{start, 3, "c"}}, true, 3, ""},
           {"an empty listing", {{start, 0, ""}}, true, 0, ""},
           {"two pages", {{start, 400, "a b"}, {start + "a%20b", 2, "z"}}, true, 402, ""},
           {"not from the start",
            {{start + "x", 3, "c"}},
            false,
            0,
            "page 1 is not the start of the listing (after=)"},
           {"a cursor not after the page before",
            {{start, 400, "m"}, {start + "n", 2, "z"}},
            false,
            400,
            "page 2 does not ask for the anchors after the last day of page 1"},
           {"another platform's page",
            {{start, 400, "m"}, {"https://other/ledger/anchors?after=m", 2, "z"}},
            false,
            400,
            "page 2 does not ask for the anchors after the last day of page 1"},
           {"a page after a short one",
            {{start, 399, "m"}, {start + "m", 2, "z"}},
            false,
            399,
            "page 1 holds fewer than 400 anchors, yet a page follows it"},
           {"cut short",
            {{start, 400, "m"}},
            false,
            400,
            "the last page holds 400 or more anchors: the pages after it were not saved"}}) {
    SCOPED_TRACE(c.name);
    listingShape s = shapeOf(c.pages);
    EXPECT_EQ(s.Complete, c.complete);
    EXPECT_EQ(s.Sound, c.sound);
    EXPECT_EQ(s.GapEn, c.gap);
    // Both languages must give a reason in the same cases, whatever the wording.
    EXPECT_EQ(s.GapZh.empty(), c.gap.empty());
  }
}

// Each problem in both languages, rendered from its kind and fields; each
// survives the fields witnessed.json keeps beside its text.
TEST(EvidenceCheck, ProblemsInBothLanguagesFromTheirFields) {
  auto row = [](const char* day, rowKind k, rowRule r, const char* id, const char* rate = "") {
    return rowProblemOn(day, rowProblem{k, r, id, rate});
  };
  // The third field is the Chinese detail that follows the day in the text; the fourth is the
  // cause used in the English text.
  const problem withheld3{problemKind::withheld, "d", "连续 3 轮拿不出记录: 平台的服务器出错(HTTP 404): u",
                          "GET u: HTTP 404"};
  // The other form of a withheld day: an answer came but could not be used, so neither language
  // mentions rounds.
  const problem unusable{problemKind::withheld, "d", "拿不出可用的记录: 平台的回答超过了节点的上限,已放弃: u",
                         "GET u: body too large"};
  // The day is a field of its own here. The rendered text names it merely because the URL does.
  problem fetch{problemKind::dayFetchFailed, "d2", "平台的服务器出错(HTTP 502): https://x/ledger/days/d2",
                "GET https://x/ledger/days/d2: HTTP 502", {}};
  for (const auto& [p, zh, en] : std::vector<std::tuple<problem, std::string, std::string>>{
           {{problemKind::vanished, "2024-05-01", {}, {}, {}}, "锚点消失: 2024-05-01",
            "anchor vanished: 2024-05-01"},
           {{problemKind::changed, "2024-05-01", {}, {}, {}}, "锚点被改: 2024-05-01",
            "anchor changed: 2024-05-01"},
           {{problemKind::conflict, "2024-05-01", {}, {}, {}}, "锚点冲突: 2024-05-01",
            "anchor conflict: 2024-05-01"},
           {{problemKind::chainMismatch, "2024-05-01", {}, {}, {}}, "2024-05-01: 哈希链复算不一致",
            "2024-05-01: the hash chain does not recompute"},
           // Ids and days that hold ": " or the texts' own words change nothing.
           {row("2024-05-01", rowKind::merchant, rowRule::identity, "A: 佣金超过 B"),
            "2024-05-01: 商家行 A: 佣金超过 B: 净额恒等式不成立",
            "2024-05-01: merchant row A: 佣金超过 B: the net amount identity does not hold"},
           {row("a: b", rowKind::merchant, rowRule::limit, "A", "8%"), "a: b: 商家行 A: 佣金超过 8%",
            "a: b: merchant row A: the commission exceeds 8%"},
           {row("d", rowKind::rider, rowRule::clawback, "R1"), "d: 骑手行 R1: 配送费被冲减",
            "d: rider row R1: the delivery fee was clawed back"},
           {row("d", rowKind::voucher, rowRule::fee, "P", "5%"), "d: 团购行 P: 服务费不是 5%",
            "d: voucher row P: the service fee is not 5%"},
           {row("d", rowKind::stay, rowRule::penalty, "S"), "d: 住宿行 S: 违约金行越界",
            "d: stay row S: the penalty row is out of bounds"},
           {row("d", rowKind::stay, rowRule::refund, "S"), "d: 住宿行 S: 取消/未入住资金越界",
            "d: stay row S: the cancellation/no-show funds are out of bounds"},
           {row("d", rowKind::stay, rowRule::limit, "S", "5%"), "d: 住宿行 S: 佣金超过 5%",
            "d: stay row S: the commission exceeds 5%"},
           {row("d", rowKind::merchant, rowRule::notObject, "#3"), "d: 商家行 #3: 不是对象",
            "d: merchant row #3: not an object"},
           {fetch, "拉取账本失败: 平台的服务器出错(HTTP 502): https://x/ledger/days/d2",
            "fetching the ledger failed: GET https://x/ledger/days/d2: HTTP 502"},
           {withheld3, "平台列出了 d 却连续 3 轮拿不出记录: 平台的服务器出错(HTTP 404): u",
            "the platform lists d yet gave no record of it 3 rounds in a row: GET u: HTTP 404"},
           {unusable, "平台列出了 d 却拿不出可用的记录: 平台的回答超过了节点的上限,已放弃: u",
            "the platform lists d yet gives no usable record of it: GET u: body too large"}}) {
    EXPECT_EQ(problemText(p), zh);
    EXPECT_EQ(problemEnglish(p), en) << zh;
    // The same problem must survive being written to witnessed.json and read back, where text and
    // fields lie side by side.
    witnessedRecord w;
    w.Problems = {zh};
    w.Findings = {p};
    auto back = decodeWitnessed(encodeWitnessed(w));
    ASSERT_TRUE(back) << back.error();
    // Decoding drops fields that do not render the text beside them, so an empty list here would
    // mean that the two no longer agree.
    ASSERT_EQ(back->Findings.size(), 1u) << encodeWitnessed(w);
    EXPECT_EQ(problemEnglish(back->Findings[0]), en);
    // The Chinese text does not carry the cause, so comparing texts alone would miss its loss.
    EXPECT_EQ(back->Findings[0].Cause, p.Cause);
  }
  // Fields that do not render the text beside them are not used.
  witnessedRecord w;
  w.Problems = {"d: 商家行 A: 净额恒等式不成立"};
  // These fields render row B while the text says row A. With the findings dropped, their count
  // differs from that of the problems, and recheckEvidence falls back to the texts.
  w.Findings = {row("d", rowKind::merchant, rowRule::identity, "B")};
  EXPECT_TRUE(decodeWitnessed(encodeWitnessed(w))->Findings.empty());
  // Either sign is enough: the leading bytes under a plain name, or the extension in any letter
  // case with no content.
  EXPECT_TRUE(looksLikeZip(std::string("PK\x03\x04", 4), "x"));
  EXPECT_TRUE(looksLikeZip("", "evidence.ZIP"));
  EXPECT_FALSE(looksLikeZip("{\"payload\"", "day-001.json"));
  // The last character takes 3 bytes in UTF-8, which makes 202 in all. The cut falls before it, as
  // cutting inside would leave broken text.
  EXPECT_EQ(shownText(std::string(199, 'a') + "见"), std::string(199, 'a') + "…");
  // The escape byte is shown as visible text, so saved content cannot send control sequences to a
  // terminal.
  EXPECT_EQ(shownText("\x1b[8m"), "\\x1b[8m");
}

// Each kind of finding in one folder: the verdict, line by line.
TEST(EvidenceCheck, TheVerdictReadsLineByLine) {
  folder f = ledgerOf({{"d1", kClean}, {"d2", kBadRow}, {"d3", kClean}});
  // The copy takes the false entries, while f.anchors keeps the values a correct recheck computes.
  std::vector<anchor> listed = f.anchors;
  const std::string real3 = listed[2].ChainHash;
  listed[2].ChainHash = std::string(64, 'f');  // d3 listed with a value its record does not give
  listed.push_back({"d1", "", std::string(64, 'e')});  // d1 listed twice
  // Four anchors are fewer than 400 and the cursor is empty, so the listing is complete. Without
  // that, the changed and vanished days below would not be judged.
  addPage(f, "", listed);
  // This record matches its digest and the listed chain value, so its bad row is looked at; for a
  // record whose check fails no row claims are made.
  addDay(f, "d2", f.anchors[0].ChainHash);
  addDay(f, "d3", std::string(64, '0'));  // the node's word differs from the listing's
  const std::string witnessed2 = std::string(64, 'b');
  // d0 is not in the listing and so has vanished; d2 is listed with another value and so has
  // changed. The claim for d0 comes from this comparison alone, as the node's problems do not
  // mention it.
  f.w.Witnessed = {{"d0", std::string(64, 'a')}, {"d2", witnessed2}};
  // The first text matches a claim from the saved bytes and the second one from the witnessed
  // values. The third has no claim behind it and ends up in NotShown.
  f.w.Problems = {"d2: 商家行 A2: 净额恒等式不成立", "锚点被改: d2", "拉取账本失败: HTTP 502"};
  // One entry for each problem, in the same order: the fields are used when the counts are equal
  // and are then paired by position.
  f.w.Findings = {rowProblemOn("d2", {rowKind::merchant, rowRule::identity, "A2", ""}),
                  {problemKind::changed, "d2", {}, {}, {}},
                  {problemKind::dayFetchFailed, "d3", "HTTP 502", "GET u: HTTP 502", {}}};
  auto r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The node's own claims alone would give 3, but a single claim from the platform's bytes decides
  // for 1.
  EXPECT_EQ(exitStatusOf(*r), 1);
  const savedDayCheck& d2 = r->Days[0];
  const savedDayCheck& d3 = r->Days[1];
  // The recheck starts from the listing's value for d2. Had it used the node's differing value,
  // the result would not be real3.
  EXPECT_EQ(d3.Check.Chain, real3);
  const std::string sig =
      "  文件夹里没有任何内容带有平台的签名;这个地址平台若仍在提供,任何人都可以重新获取比对 / "
      "Nothing in the "
      "folder is signed by the platform; anyone may refetch a URL the platform still serves: ";
  // The three problems in the platform's bytes are the conflict on d1, the row in d2 and the chain
  // value of d3; the two more are d0 and d2 from the node's record. Claims follow in the order
  // recheckEvidence adds them: conflicts, day records, then witnessed values.
  std::vector<std::string> want = {
      "证据文件夹 / evidence folder: F",
      "节点版本 / node version: go-0.2.1 · 结论时间 / verdict time: 2024-05-05 10:00:00 UTC",
      "",
      "✗ 平台自己的字节前后不一致:显示了 3 个问题 / the platform's own bytes are inconsistent: "
      "they show 3 problem(s)",
      "• 本节点的记录称另有 2 个问题,需与其他见证节点比对 / this node's record claims 2 more "
      "problem(s), to be compared "
      "with other witnesses",
      "",
      "✗ 平台自己的字节显示 / the platform's own bytes show: 锚点冲突: d1",
      "  anchor conflict: d1",
      "  平台保存的目录把这一天列出了不止一次,链值各不相同:",
      "  The platform's saved listing names this day more than once, with different chain values:",
      "    " + f.anchors[0].ChainHash,
      "    " + std::string(64, 'e'),
      "  依据:平台自己提供的目录页,不依赖本节点的记录。",
      "  This rests on the platform's own listing pages, not on this node's record.",
      "  文件夹里没有任何内容带有平台的签名;目录页的地址见 "
      "responses.json,平台若仍在提供,任何人都可以重新获取比对 / "
      "Nothing in the folder is signed by the platform; anyone may refetch the listing pages "
      "(their URLs are in "
      "responses.json) while the platform still serves them.",
      "",
      "✗ 平台自己的字节显示 / the platform's own bytes show: d2: 商家行 A2: 净额恒等式不成立",
      "  d2: merchant row A2: the net amount identity does not hold",
      "  保存的日记录 day-002.json 的摘要和链值与平台目录一致,但这一行不符合记账规则。",
      "  The saved day record day-002.json matches the platform's listing (digest and chain "
      "value), yet this row "
      "breaks an accounting rule.",
      "  依据:平台自己提供的日记录和目录页,不依赖本节点的记录。",
      "  This rests on the platform's own day record and listing pages, not on this node's record.",
      sig + "https://h/ledger/days/d2",
      "",
      "✗ 平台自己的字节显示 / the platform's own bytes show: d3: 哈希链复算不一致",
      "  d3: the hash chain does not recompute",
      "  从保存的日记录 day-003.json "
      "重新计算载荷摘要,再接上目录中前一天(d2)的链值算出链值:"
      "结果与平台目录为这一天列出的链值不同。",
      "  The payload digest was recomputed from the saved day record day-003.json, and the chain "
      "value from the "
      "listing's value for the day before (d2): it differs from the chain value the platform's "
      "listing shows for this day.",
      "  依据:平台自己提供的目录页和日记录,不依赖本节点的记录。",
      "  This rests on the platform's own listing pages and day record, not on this node's record.",
      sig + "https://h/ledger/days/d3",
      "",
      "• 本节点的记录称 / this node's record says: 锚点消失: d0",
      "  anchor vanished: d0",
      "  见证 / witnessed:  " + std::string(64, 'a'),
      "  平台现在列出 / the platform now lists: 无,完整的目录里没有这一天 / nothing: the complete "
      "listing does not name this day",
      "  这是本节点自己的说法:见证过的链值只在本节点的 witnessed.json "
      "里,平台的字节里没有。请与其他见证节点的记录比对。",
      "  This is this node's own claim: the witnessed chain value is only in this node's "
      "witnessed.json, not in the "
      "platform's bytes. Compare it with other witnesses' records.",
      "",
      "• 本节点的记录称 / this node's record says: 锚点被改: d2",
      "  anchor changed: d2",
      "  见证 / witnessed:  " + witnessed2,
      "  平台现在列出 / the platform now lists: " + f.anchors[1].ChainHash,
      "  这是本节点自己的说法:见证过的链值只在本节点的 witnessed.json "
      "里,平台的字节里没有。请与其他见证节点的记录比对。",
      "  This is this node's own claim: the witnessed chain value is only in this node's "
      "witnessed.json, not in the "
      "platform's bytes. Compare it with other witnesses' records.",
      "",
      "? 本节点报告了、但保存的字节没有显示 / reported by the node, not shown by the saved bytes:",
      "  拉取账本失败: HTTP 502 / fetching the ledger failed: GET u: HTTP 502",
      "",
      "? 注意:witnessed.json 记下的 d3 之前的链值与目录的不同;复算用的是目录的值 / note: "
      "witnessed.json's chain value "
      "before d3 differs from the listing's; the recheck uses the listing's",
      "  witnessed.json:       " + std::string(64, '0'),
      "  目录 / listing:       " + f.anchors[1].ChainHash,
      "",
      "供专家核对 / for experts:",
      "  目录 / listing: 完整,1 页,4 个锚点 / complete, 1 page(s), 4 anchor(s)",
      "  日记录 / day record d2 (day-002.json):",
      "    载荷摘要 / payload digest: " + f.anchors[1].PayloadHash,
      "    记录声称 / record claims:  " + f.anchors[1].PayloadHash,
      "    前一天 / day before:       d1",
      "    前一链值 / previous chain: " + f.anchors[0].ChainHash,
      "    复算链值 / chain value:    " + d2.Check.Chain,
      "    目录链值 / listed chain:   " + f.anchors[1].ChainHash,
      "  日记录 / day record d3 (day-003.json):",
      "    载荷摘要 / payload digest: " + f.anchors[2].PayloadHash,
      "    记录声称 / record claims:  " + f.anchors[2].PayloadHash,
      "    前一天 / day before:       d2",
      "    前一链值 / previous chain: " + f.anchors[1].ChainHash,
      "    复算链值 / chain value:    " + real3,
      "    目录链值 / listed chain:   " + std::string(64, 'f'),
  };
  std::vector<std::string> got = folderVerdictLines("F", f.w, *r);
  // Runs to the longer of the two lists, so a missing or extra line is reported at its position
  // instead of being passed over.
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
        << "line " << i + 1;
}

// The node's changed and vanished days are judged against a complete
// listing only; a digest that is not the record's own is said as such.
TEST(EvidenceCheck, AnIncompleteListingTellsNothingOfVanishedDays) {
  folder f = ledgerOf({{"d1", kClean}, {"d2", kClean}});
  // Swaps exactly the 8 characters of "net":94. The body's payload_hash and the anchors stay as
  // they were, so the digest computed from this payload matches neither.
  f.bodies["d2"] = f.bodies["d2"].replace(f.bodies["d2"].find("\"net\":94"), 8, "\"net\":95");
  addPage(f, "x", f.anchors);  // not the start of the listing
  f.w.Witnessed = {{"d0", std::string(64, 'a')}};
  f.w.Problems = {"锚点消失: d0"};
  f.w.Findings = {{problemKind::vanished, "d0", {}, {}, {}}};
  auto r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The node's problem cannot be judged, so it lands in Untold. That still counts as its claim and
  // gives 3, though there is no entry in Claims.
  EXPECT_EQ(exitStatusOf(*r), 3);
  EXPECT_TRUE(r->Claims.empty());
  std::vector<std::string> got = folderVerdictLines("F", f.w, *r);
  std::vector<std::string> want = {
      "✓ 平台自己的字节前后一致,没有显示任何问题 / the platform's own bytes are consistent and "
      "show no problem",
      "• 本节点的记录称有 1 个被改或消失的日子,保存的目录不完整,无法判断 / this node's record "
      "claims 1 changed or vanished day(s), which the incomplete saved listing cannot judge",
      "",
      "? 无法判断:保存的目录不完整(第 1 "
      "页不是目录的开头(after=)),所以对消失或被改的日子不作任何判断 / cannot "
      "tell: the saved listing is incomplete (page 1 is not the start of the listing (after=)), so "
      "nothing is said "
      "about vanished or changed days",
      "  本节点的记录称 / this node's record says: 锚点消失: d0 / anchor vanished: d0", ""};
  // The verdict opens with three lines, namely folder, version with time, and a blank one. The
  // length is checked first because the range taken below would otherwise run past the end.
  ASSERT_GE(got.size(), 3 + want.size());
  EXPECT_EQ(
      std::vector<std::string>(got.begin() + 3, got.begin() + 3 + static_cast<long>(want.size())),
      want);

  // A record on a page that does not start the listing has no known anchor before it.
  addDay(f, "d2", f.anchors[0].ChainHash);
  // With a first page that asks for a later start, no anchor is sound. The whole recheck then
  // fails for this record instead of reporting a chain mismatch that may not exist.
  r = recheck(f);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("day-002.json: the saved pages before"), std::string::npos) << r.error();

  // From the start, the edited record's digest is not its own payload_hash.
  f.responses[0].URL = kBase + "/ledger/anchors?after=";
  // The same page now counts as complete, so d2 is checked after d1, and d0 turns from an unjudged
  // problem into a claim.
  r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(exitStatusOf(*r), 1);
  got = folderVerdictLines("F", f.w, *r);
  EXPECT_EQ(
      got.at(8),
      "  从保存的日记录 day-002.json 重新计算载荷摘要:结果与这份记录自己写的 payload_hash 不同。");
  EXPECT_EQ(
      got.at(9),
      "  The payload digest recomputed from the saved day record day-002.json differs from the "
      "payload_hash the record itself states.");
}

// A day the saved listing names and the node saved a refusal of is the
// node's own claim (exit 3), told with what the refusal said; one the listing
// does not name is not shown by the bytes.
TEST(EvidenceCheck, AWithheldDayIsTheNodesClaimWithTheRefusalItSaved) {
  // Both days are in the listing but no day record is saved. The claim below therefore rests on
  // the refusal and the node's text, not on a checked record.
  folder f = ledgerOf({{"d1", kClean}, {"d2", kClean}});
  addPage(f, "", f.anchors);
  const std::string text = "平台列出了 d2 却连续 3 轮拿不出记录: GET https://h/ledger/days/d2: HTTP 404";
  // Findings stays empty, so the counts differ and the problem is read back from its text: what
  // follows the fixed opening with d2 becomes the detail.
  f.w.Problems = {text};
  // A status of 404 is accepted for this kind, while a listing page or day record with it would
  // make the recheck fail.
  f.responses.push_back({"refusal-001.txt", "refusal", "d2", kBase + "/ledger/days/d2", 404, "",
                         "2024-05-05T10:00:00Z", "Server: x\n", ""});
  // These 8 characters are the 8 bytes the expected verdict names.
  f.files["refusal-001.txt"] = "not here";
  auto r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(exitStatusOf(*r), 3);
  ASSERT_EQ(r->Claims.size(), 1u);
  EXPECT_EQ(problemText(r->Claims[0].Problem), text);
  // The claim renders the same text as the node's problem, so that problem is not told a second
  // time.
  EXPECT_TRUE(r->NotShown.empty());
  std::vector<std::string> got = folderVerdictLines("F", f.w, *r);
  const std::vector<std::string> want = {
      "• 本节点的记录称 / this node's record says: " + text,
      "  the platform lists d2 yet gave no record of it 3 rounds in a row: GET "
      "https://h/ledger/days/d2: HTTP 404",
      "  保存的目录列出了这一天,链值 " + f.anchors[1].ChainHash + "。",
      "  The saved listing names this day, with the chain value " + f.anchors[1].ChainHash + ".",
      "  对这一天的回应:状态 404,正文开头的 8 字节在 refusal-001.txt,回应头在 responses.json。",
      "  The response for this day: status 404; the first 8 bytes of its body are in "
      "refusal-001.txt, its headers in responses.json."};
  // Looks for the claim's first line instead of a fixed position, so the test does not depend on
  // the lines before it.
  auto at = std::find(got.begin(), got.end(), want[0]);
  ASSERT_NE(at, got.end());
  EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(want.size())), want);

  // No response at all: the client's text says why.
  f.responses.back().Status = 0;
  // Status 0 means that no response came, so the verdict takes its reason from this text instead
  // of a status and body size.
  f.responses.back().Failure = "GET https://h/ledger/days/d2: timeout";
  f.files["refusal-001.txt"] = "";
  r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  got = folderVerdictLines("F", f.w, *r);
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "  对这一天的请求没有得到回应:GET https://h/ledger/days/d2: timeout"),
            got.end());

  // A day the saved listing does not name backs no claim.
  f.responses.back().Day = "d9";
  // The refusal itself is still recorded in Refusals, but the claim is skipped because the listing
  // has no entry for d9.
  r = recheck(f);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->Claims.empty());
  ASSERT_EQ(r->NotShown.size(), 1u);
  EXPECT_EQ(r->NotShown[0].Text, text);
  // A problem that moves to NotShown does not affect the exit status. Had it been a changed or
  // vanished day under an incomplete listing, it would have gone to Untold and given 3.
  EXPECT_EQ(exitStatusOf(*r), 0);
}

}  // namespace
}  // namespace witness
