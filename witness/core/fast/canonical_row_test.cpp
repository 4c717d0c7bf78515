#include "witness/core/fast/canonical_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "witness/core/fast/canonical_check.h"
#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/test_day_records.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

// How many bytes of text the check of one row takes, with the row's facts:
// the text sits in memory of exactly its own size (so a read past it is a
// fault under the sanitizers), and is checked with a fresh cache of names
// and once more with the cache as the first check left it.
std::optional<std::size_t> taken(const std::string& text, rowKind kind,
                                 canonicalRow* facts = nullptr) {
  auto bytes = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), bytes.get());
  auto names = std::make_unique<rowNames>();
  std::optional<std::size_t> first;
  for (int pass = 0; pass < 2; ++pass) {
    canonicalRow row;
    const char* end = scanCanonicalRow(bytes.get(), bytes.get() + text.size(), kind, *names, row);
    std::optional<std::size_t> n;
    if (end != nullptr) n = static_cast<std::size_t>(end - bytes.get());
    if (pass == 0) {
      first = n;
      if (facts != nullptr && n) {
        *facts = row;
        // Kept as offsets into text, which outlives the copy.
        if (row.id != nullptr) {
          facts->id = text.data() + (row.id - bytes.get());
          facts->idEnd = text.data() + (row.idEnd - bytes.get());
        }
      }
    } else {
      EXPECT_EQ(n, first) << "a second time, with the names met before: " << text;
    }
  }
  return first;
}

// A row followed by what follows a row in a day, so that the check has the
// sixteen bytes behind the row it reads at once.
std::string inDay(const std::string& row) { return row + "]}" + std::string(16, ' '); }

struct plainRowCase {
  rowKind kind;
  const char* row;
  rowFacts facts;
  const char* id;  // nullptr: the row has none
};

TEST(CanonicalRow, PlainRowsAreTakenWholeWithWhatTheySay) {
  const plainRowCase cases[] = {
      {rowKind::merchant,
       R"({"commission":639,"food":14200,"item":"番茄炒蛋盖饭","merchant_id":251850,"net":13561,)"
       R"("o":"O2025123100000","rating":4.8,"shop":"老街馄饨铺"})",
       {false, false, false, {14200, 639, 13561}},
       R"("O2025123100000")"},
      {rowKind::merchant,
       R"({"commission":-0,"food":0.000001,"net":-12.5,"note":"返现\t已处理 \"加急\" \\ \u001f \u2028 🍢",)"
       R"("o":2025123100001,"tags":["新店","满减",[],{},null,true,false,-1.25]})",
       {false, false, false, {0.000001, -0.0, -12.5}},
       "2025123100001"},
      {rowKind::rider,
       R"({"amount":902,"bonus":{"night":true,"rain":false},"kind":"earning","km":11,"o":{"a":[1]},"rider":"骑手赵姐"})",
       {true, false, false, {902, 0, 0}},
       R"({"a":[1]})"},
      {rowKind::rider,
       R"({"amount":"5","kind":"earning\n"})",
       {false, false, false, {0, 0, 0}},
       nullptr},
      {rowKind::voucher,
       R"({"deal":"双人套餐","fee":29,"gross":990,"net":961,"p":"V700000000","redeemed":true})",
       {false, false, false, {990, 29, 961}},
       R"("V700000000")"},
      {rowKind::stay,
       R"({"fee":null,"gross":123456789012345,"hotel":"机场快捷酒店","kind":"penalty","net":-99999999,)"
       R"("nights":3,"s":[]})",
       {false, false, true, {123456789012345, 0, -99999999}},
       "[]"},
      {rowKind::stay, R"({"kind":"settle"})", {false, true, false, {0, 0, 0}}, nullptr},
      {rowKind::merchant, R"({})", {}, nullptr},
      // Names of every length, a long one the same as the one before up to its last byte.
      {rowKind::merchant,
       R"({"a":1,"abcdefghijkl":2,"abcdefghijklm":3,"abcdefghijklmnopqrstuvwxyz0":4,)"
       R"("abcdefghijklmnopqrstuvwxyz1":5,"food":0.5})",
       {false, false, false, {0.5, 0, 0}},
       nullptr},
  };
  for (const plainRowCase& c : cases) {
    canonicalRow row;
    const std::string text = inDay(c.row);
    ASSERT_EQ(taken(text, c.kind, &row), std::string(c.row).size()) << c.row;
    EXPECT_EQ(row.facts.KindEarning, c.facts.KindEarning) << c.row;
    EXPECT_EQ(row.facts.KindSettle, c.facts.KindSettle) << c.row;
    EXPECT_EQ(row.facts.KindPenalty, c.facts.KindPenalty) << c.row;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(row.facts.Amounts[i], c.facts.Amounts[i]) << c.row;
      EXPECT_EQ(std::signbit(row.facts.Amounts[i]), std::signbit(c.facts.Amounts[i])) << c.row;
    }
    if (c.id == nullptr) {
      EXPECT_EQ(row.id, nullptr) << c.row;
    } else {
      ASSERT_NE(row.id, nullptr) << c.row;
      EXPECT_EQ(std::string_view(row.id, static_cast<std::size_t>(row.idEnd - row.id)), c.id);
    }
    // Cut anywhere, it is not taken, and nothing past the cut is read.
    for (std::size_t n = 0; n < std::string(c.row).size(); ++n)
      EXPECT_FALSE(taken(std::string(c.row).substr(0, n), c.kind)) << n << " of " << c.row;
  }
}

TEST(CanonicalRow, AnyOtherFormIsLeftToTheGeneralSteps) {
  const char* const rows[] = {
      R"({"food":1,"commission":2})",  // names out of order
      R"({"food":1,"food":2})",
      R"({"abcdefghijklmnopqrstuvwxyz1":1,"abcdefghijklmnopqrstuvwxyz0":2})",
      R"({"abcdefghijklmnopqrstuvwxyz":1,"abcdefghijklmnopqrstuvwxyz":2})",
      R"({"f\u006fod":1})",  // an escaped name
      R"({"食":1})",         // a name beyond ASCII
      R"({"a":01})",         // number forms
      R"({"a":1.0})",
      R"({"a":1.50})",
      R"({"a":1e5})",
      R"({"a":1E5})",
      R"({"a":1e+21})",
      R"({"a":0.0000001})",
      R"({"a":1234567890123456})",
      R"({"a":0.1234567890123456})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":--1})",
      R"({"a":"\/"})",  // escapes that are not canonical
      R"({"a":"\u0041"})",
      R"({"a":"\u00e9"})",
      R"({"a":"\u001F"})",
      R"({"a":"\u000a"})",
      R"({"a":"\x"})",
      "{\"a\":\"\x01\"}",  // raw control characters and U+2028
      "{\"a\":\"\x7f\xe2\x80\xa8\"}",
      "{\"a\":\"\xe2\x80\xa9\"}",
      "{\"a\":\"\xc0\xaf\"}",  // not UTF-8: overlong, surrogate, cut, stray
      "{\"a\":\"\xe0\x9f\xbf\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\xf4\x90\x80\x80\"}",
      "{\"a\":\"\xe4\xb8\"}",
      "{\"a\":\"\x80\"}",
      "{\"a\":\"\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xb8\xad\"}",
      R"({"a":tru})",  // literals, whitespace, punctuation
      R"({"a":nul})",
      R"({"a":True})",
      R"({"a": 1})",
      R"({ "a":1})",
      R"({"a" :1})",
      R"({"a":1 })",
      R"({"a":1,})",
      R"({,"a":1})",
      R"({"a":1,,"b":2})",
      R"({"a"})",
      R"({"a":})",
      R"({"a":[1,]})",
      R"({"a":[,1]})",
      R"({"a":{"b":1,"a":2}})",
      R"({"a":[}})",
      R"({"a":{]]})",
      R"({"a":1]})",
      R"([])",
  };
  for (const char* r : rows) EXPECT_FALSE(taken(inDay(r), rowKind::merchant)) << r;
  // Deeper than the check goes.
  const std::string deep = "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}";
  EXPECT_FALSE(taken(inDay(deep), rowKind::merchant));
}

// A random row: names in ascending order, values of every kind the check
// takes, texts of every sort of character at every offset.
std::string randomRow(testRandom& r) {
  static const char* const pieces[] = {"a",    "Z",    "0",   " ",       "~",       "中", "é", "😀",
                                       "\\\"", "\\\\", "\\n", "\\u001f", "\\u2028", "/",  "<"};
  auto text = [&] {
    std::string s = "\"";
    for (std::uint64_t n = r.below(40); n > 0; --n) s += pieces[r.below(std::size(pieces))];
    return s + "\"";
  };
  auto number = [&] {
    std::string s = r.below(4) == 0 ? "-" : "";
    std::uint64_t digits = 1 + r.below(15);
    s += std::to_string(1 + r.below(9));
    for (std::uint64_t i = 1; i < digits; ++i) s += std::to_string(r.below(10));
    if (r.below(3) == 0 && digits < 15) {
      s += '.';
      for (std::uint64_t i = r.below(15 - digits); i > 0; --i) s += std::to_string(r.below(10));
      s += std::to_string(1 + r.below(9));
    }
    return r.below(8) == 0 ? std::string(r.below(2) ? "0" : "-0") : s;
  };
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (r.below(depth > 2 ? 4 : 6)) {
      case 0:
        return text();
      case 1:
        return number();
      case 2:
        return r.below(3) == 0 ? "true" : r.below(2) ? "false" : "null";
      case 3:
        return number();
      case 4: {
        std::string s = "[";
        for (std::uint64_t n = r.below(4); n > 0; --n) s += value(depth + 1) + (n > 1 ? "," : "");
        return s + "]";
      }
      default: {
        std::string s = "{";
        char name = 'a';
        for (std::uint64_t n = r.below(4); n > 0; --n) {
          name = static_cast<char>(name + 1 + r.below(3));
          s += std::string("\"") + name + "\":" + value(depth + 1) + (n > 1 ? "," : "");
        }
        return s + "}";
      }
    }
  };
  static const char* const names[] = {
      "amount", "bonus",  "commission", "fee",
      "food",   "gross",  "item",       "kind",
      "net",    "nights", "note",       "o",
      "p",      "s",      "tags",       "very_long_member_name_here"};
  std::string row = "{";
  bool first = true;
  for (const char* n : names) {
    if (r.below(2) == 0) continue;
    if (!first) row += ',';
    first = false;
    row += std::string("\"") + n + "\":" + value(0);
  }
  return row + "}";
}

// Whatever row the check takes is its own canonical text, as the reader and
// the canonical writer see it; a plain row is taken; the rows'
// facts decide as the reader's do.
TEST(CanonicalRow, WhatIsTakenIsItsOwnCanonicalText) {
  testRandom r{20261231};
  int takenRows = 0, mutated = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string row = randomRow(r);
    const bool plain = r.below(3) != 0;
    if (!plain) {
      // One byte changed, inserted or removed somewhere.
      const std::size_t at = r.below(row.size());
      static const char bytes[] = "\"\\,:{}[]0.e-+ a\x01\xe4\xb8\xad\xe2\x80\xa8";
      const char b = bytes[r.below(sizeof bytes - 1)];
      switch (r.below(3)) {
        case 0:
          row[at] = b;
          break;
        case 1:
          row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), b);
          break;
        default:
          row.erase(at, 1);
          break;
      }
      ++mutated;
    }
    const auto kind = static_cast<rowKind>(r.below(kRowKinds));
    const auto n = taken(inDay(row), kind);
    if (plain) {
      EXPECT_EQ(n, row.size()) << row;
    }
    if (!n) continue;
    ++takenRows;
    const std::string took = row.substr(0, *n);
    auto doc = readJSON(took, readMode::wholeText);
    ASSERT_TRUE(doc) << took;
    EXPECT_EQ(canonical(rootOf(*doc)), took);
    // Its facts decide the rules as the reader's reading of the row does.
    const std::string payload =
        std::string("{\"") + std::string(rowsKey(kind)) + "\":[" + took + "]}";
    auto fast = checkCanonicalDay(ownTestDayRecord(payload), kInitialChainValue, std::nullopt);
    auto slowDoc = readJSON(payload, readMode::wholeText);
    ASSERT_TRUE(fast && slowDoc) << payload;
    EXPECT_EQ(fast->RowProblems, verifyRows(rootOf(*slowDoc))) << payload;
  }
  EXPECT_GT(takenRows, 2600);
  EXPECT_GT(mutated, 1000);
}

// The names kept from row to row change nothing the check decides: each of
// a run of rows sharing one cache is taken exactly when it is taken with a
// fresh one. The names are few, so rows often repeat the names of the row
// before; "a" and "dS" share a slot, so one evicts the other from under the
// names of earlier rows; and the names come in ascending order, in another
// order, or twice.
TEST(CanonicalRow, NamesKeptFromRowToRowDecideNothing) {
  const char* const pool[] = {"a", "c", "dS", "fee", "net", "o"};
  testRandom r{20270101};
  auto shared = std::make_unique<rowNames>();
  // The eviction alone: after {"a","c"} (a second time, when its names are
  // all kept) and {"dS"}, the names "dS","c" are not in order.
  const char* const evicts[] = {R"({"a":1,"c":2})", R"({"a":1,"c":2})", R"({"dS":1})",
                                R"({"dS":1,"c":2})"};
  int outOfOrder = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string row;
    if (i < 4) {
      row = evicts[i];
    } else {
      std::vector<const char*> names;
      for (const char* n : pool)
        if (r.below(3) != 0) names.push_back(n);
      if (r.below(4) == 0 && names.size() > 1) {
        std::swap(names[r.below(names.size())], names[r.below(names.size())]);
      } else if (r.below(20) == 0 && !names.empty()) {
        names.push_back(names.back());
      }
      row = "{";
      for (std::size_t j = 0; j < names.size(); ++j)
        row += std::string(j ? "," : "") + "\"" + names[j] + "\":" + std::to_string(r.below(100));
      row += "}";
    }
    const std::string text = inDay(row);
    auto fresh = std::make_unique<rowNames>();
    const auto kind = i < 4 ? rowKind::merchant : static_cast<rowKind>(r.below(2));
    canonicalRow a, b;
    const char* withShared =
        scanCanonicalRow(text.data(), text.data() + text.size(), kind, *shared, a);
    const char* withFresh =
        scanCanonicalRow(text.data(), text.data() + text.size(), kind, *fresh, b);
    ASSERT_EQ(withShared, withFresh) << "row " << i << ": " << row;
    if (withFresh == nullptr) ++outOfOrder;
  }
  EXPECT_GT(outOfOrder, 500);
}

}  // namespace
}  // namespace witness
