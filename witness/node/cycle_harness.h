// For tests: the node's cycle run in process, with one HTTP client, the
// console captured, the node's files in a chosen folder and a fixed node ID.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "witness/node/cycle.h"
#include "witness/node/settings.h"

namespace witness {

struct cycleHarness {
  httpClientPtr http;
  std::string console;
  cycleContext ctx;
  settings config;
  state st;

  explicit cycleHarness(const std::filesystem::path& dir,
                        std::chrono::milliseconds requestLimit = std::chrono::milliseconds(3000))
      : http(newHttpClient(requestLimit)) {
    ctx.http = http.get();
    ctx.out.captured = &console;
    ctx.out.logFile = (dir / "witness-log.txt").string();
    config.statePath = (dir / "witness-state.json").string();
    config.findingsPath = (dir / "witness-findings.json").string();
    config.outagePath = (dir / "witness-outage.json").string();
    st.NodeID = "0123456789abcdef0123456789abcdef";
  }
  cycleHarness(const cycleHarness&) = delete;  // ctx points at console
  cycleHarness& operator=(const cycleHarness&) = delete;

  // One cycle against baseURL, the console emptied first.
  cycleResult cycle(const std::string& baseURL) {
    console.clear();
    config.baseURL = baseURL;
    return runCycle(ctx, config, st);
  }
};

}  // namespace witness
