// For the cycle's tests: a node's cycle run in process against a fake
// platform serving a test ledger, with the requests it saw and the state it
// saved; the ledger days and console colours the tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/test_support.h"
#include "witness/node/cycle.h"
#include "witness/node/cycle_harness.h"

namespace witness {

namespace fs = std::filesystem;

inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

inline constexpr const char* kDay1 = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}],
  "rider_rows":[{"o":1,"kind":"earning","amount":5}],"totals":{"merchant_net":250,
  "rider_amount":350,"platform_commission":50}})";
inline constexpr const char* kDay2 = R"({"voucher_rows":[{"p":"V","gross":999,"fee":29,"net":970}]})";
inline constexpr const char* kDay3 = R"({"merchant_rows":[],"totals":{"merchant_net":12345,"rider_amount":0,
  "platform_commission":-30}})";

inline std::string dim(const std::string& s) { return std::string(kDim) + s + std::string(kReset) + "\n"; }
inline std::string green(const std::string& s) {
  return std::string(kGreen) + s + std::string(kReset) + "\n";
}

struct CycleTest : ::testing::Test {
  scopedTempDir scratch{"witness-cycle-"};
  fs::path dir = scratch.path;
  fakePlatform platform;
  testLedger ledger;
  cycleHarness node{dir};
  state& st = node.st;
  std::string& console = node.console;
  cycleContext& ctx = node.ctx;
  settings& config = node.config;

  void SetUp() override {
    config.tz = "UTC+08:00";
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
  }
  void TearDown() override { platform.stop(); }

  cycleResult run() { return node.cycle(platform.url()); }
  // The requests in the order they arrived, except that days fetched side by
  // side may arrive in any order: each run of day requests is sorted (the
  // tests' day names sort in listing order). Days after `lastDay` are left
  // out: the walk may have asked for a few beyond where it stopped.
  std::vector<std::string> targets(std::string_view lastDay = "") {
    const std::string dayPrefix = "GET /ledger/days/";
    std::vector<std::string> t;
    for (const fakeRequest& r : platform.requests()) {
      std::string line = r.method + " " + r.target;
      bool isDay = line.starts_with(dayPrefix);
      if (isDay && !lastDay.empty() && std::string_view(line).substr(dayPrefix.size()) > lastDay) continue;
      t.push_back(line);
    }
    for (auto run = t.begin(); run != t.end();) {
      auto end = std::find_if(run, t.end(), [&](const std::string& x) { return !x.starts_with(dayPrefix); });
      std::sort(run, end);
      run = end == t.end() ? end : end + 1;
    }
    return t;
  }
  std::vector<std::string> heartbeats() {
    std::vector<std::string> h;
    for (const fakeRequest& r : platform.requests())
      if (r.target == "/nodes/heartbeat") h.push_back(r.body);
    return h;
  }
  std::string savedState() { return readFileBytes(dir / "witness-state.json"); }
};

}  // namespace witness
