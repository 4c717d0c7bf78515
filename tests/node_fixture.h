// The set-up every end-to-end test of the node binary shares: a scratch
// folder named after the test holding a copy of the node (so its state, log
// and evidence land there), the fake platform serving `ledger`, and the
// node's environment pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tools/fake_platform/test_ledger.h"

namespace witness::e2e {

struct nodeFixture : ::testing::Test {
  scopedTempDir scratch = scratchFolder("witness-e2e-");
  fs::path dir = scratch.path;
  fs::path exe = dir / nodeFileName();
  fakePlatform platform;
  std::mutex mu;  // guards ledger and serve: a killed node's requests may still be served
  testLedger ledger;
  // How the platform answers; a test may replace it before startPlatform().
  std::function<fakeReply(const fakeRequest&)> serve = [this](const fakeRequest& r) {
    return serveLedger(ledger, r);
  };
  // The node's environment: the platform's address, UTC, a bare PATH.
  std::vector<std::string> env;

  void SetUp() override {
    fs::copy_file(nodeBinary(), exe);
    startPlatform();
  }
  void TearDown() override { platform.stop(); }

  // A fresh platform (and request record) answering through serve; env
  // points at it.
  void startPlatform() {
    platform.stop();
    platform.start([this](const fakeRequest& r) {
      std::lock_guard lock(mu);
      return serve(r);
    });
    env = {"VARNEL_API=" + platform.url(), "TZ=UTC", "PATH=/usr/bin:/bin"};
  }

  // Runs the node with args; stops it once stdout contains `until` (when
  // given) or after the deadline, a safety net rather than a measurement.
  runResult run(const std::vector<std::string>& args, const std::string& until = "",
                std::chrono::seconds deadline = std::chrono::seconds(120)) {
    return runNode(exe, dir, args, env, until, deadline);
  }
  runResult runOnce() { return run({"--once"}); }

  // The heartbeat bodies the platform received, in order.
  std::vector<std::string> heartbeats() {
    std::vector<std::string> h;
    for (const fakeRequest& r : platform.requests())
      if (r.target == "/nodes/heartbeat") h.push_back(r.body);
    return h;
  }
};

}  // namespace witness::e2e
