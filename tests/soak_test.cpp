// A long run in one process: thousands of cycles against the fake platform,
// taking turns between a clean ledger, a tampered one, a listing that fails
// and heartbeats that fail. The resident memory after the last cycle must be
// close to what it was after the warm-up; in the sanitizer build,
// LeakSanitizer checks at exit that nothing leaked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/test_support.h"
#include "witness/node/cycle_harness.h"
#include "witness/platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define WITNESS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WITNESS_ASAN 1
#endif
#endif

namespace witness {
namespace {

namespace fs = std::filesystem;

// Resident set size of this process in bytes, from /proc/self/statm.
long long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

const char* kRows = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94},
  {"o":"A2","food":2500,"commission":150,"net":2350}],
  "rider_rows":[{"o":7,"kind":"earning","amount":500}],
  "voucher_rows":[{"p":"V1","gross":1000,"fee":30,"net":970}],
  "totals":{"merchant_net":2444,"rider_amount":500,"platform_commission":156}})";

TEST(Soak, ThousandsOfCyclesKeepMemoryFlat) {
  prepareMemory();  // the heap as the node sets it up at start-up
  const scopedTempDir scratch("witness-soak-");
  const fs::path dir = scratch.path;

  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 1; i <= 6; ++i) days.emplace_back("2024-06-0" + std::to_string(i), kRows);
  const testLedger clean = makeLedger(days);
  // A rewritten day whose listed chain value changed too: the remembered
  // value no longer matches, so every day is fetched again.
  testLedger tampered = clean;
  tampered.anchors[3].ChainHash = std::string(64, 'f');
  tampered.bodies["2024-06-04"] =
      R"({"payload":{"merchant_rows":[]},"payload_hash":")" + clean.anchors[3].PayloadHash + "\"}";
  testLedger listingFails = clean;
  listingFails.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  testLedger heartbeatFails = clean;
  heartbeatFails.overrides["/nodes/heartbeat"] = fakeReply{.raw = std::string("")};

  std::mutex mu;
  const testLedger* serving = &clean;
  fakePlatform platform;
  auto handler = [&](const fakeRequest& r) {
    std::lock_guard lock(mu);
    return serveLedger(*serving, r);
  };
  platform.start(handler);

  cycleHarness node(dir, std::chrono::milliseconds(10000));
  state& st = node.st;
  std::string baseURL = platform.url();

  const int kWarmUp = 200, kCycles = 3000;
  long long warm = 0;
  int ok = 0;
  for (int i = 0; i < kCycles; ++i) {
    const testLedger* next;
    switch (i % 4) {
      case 0:
        next = &clean;
        st.Seen.clear();  // every day fetched and hashed again
        break;
      case 1:
        next = &tampered;
        break;
      case 2:
        next = &listingFails;
        break;
      default:
        next = &heartbeatFails;
        break;
    }
    {
      std::lock_guard lock(mu);
      serving = next;
    }
    // The fake platform keeps every request and connection thread until it
    // stops; restarting it now and then keeps its memory out of the figure.
    if (i % 50 == 0) {
      platform.stop();
      platform.start(handler);
      baseURL = platform.url();  // a restarted platform listens on a new port
    }
    cycleResult r = node.cycle(baseURL);
    ok += r.ok;
    ASSERT_EQ(r.ok, i % 4 == 0 || i % 4 == 3) << "cycle " << i << ": " << r.message;
    if (i + 1 == kWarmUp) warm = residentBytes();
  }
  const long long end = residentBytes();
  std::printf("[ soak     ] %d cycles (%d ok): resident %.1f MiB after %d, %.1f MiB at the end\n",
              kCycles, ok, warm / 1048576.0, kWarmUp, end / 1048576.0);
#ifndef WITNESS_ASAN
  // The sanitizer's quarantine holds freed blocks back, so the bound is for
  // the normal build; there LeakSanitizer does the checking.
  EXPECT_LT(end - warm, 8ll << 20);
#endif
  platform.stop();
}

}  // namespace
}  // namespace witness
