// One verification cycle over the platform's ledger: list the anchors, check
// the remembered days, walk the chain recomputing each day that needs it,
// apply the row rules, save the state, post the heartbeat and return the
// verdict. The decisions live in the core; this file fetches and prints.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "witness/core/json/json_value.h"
#include "witness/core/state_codec.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"
#include "witness/platform/http.h"

namespace witness {

struct cycleContext {
  httpClient* http = nullptr;  // the process's one client
  outputSink out;
  bool saveFailureShown = false;  // a failed save is reported once per run
  evidenceRecorder* recorder = nullptr;  // when set, keeps what a finding rests on
};

struct cycleResult {
  bool ok = false;
  std::string message;
};

// GETs url and reads the first JSON value of the body. Fails with the
// client's description when no response came, the not-found text for 404,
// "HTTP <status>" for any other status of 400 or more, or the reader's
// description when the body is not JSON. When info is given, it receives the
// response's URL, status, Date header and arrival time.
// The body may hold maxBody bytes (see httpGet).
std::expected<jsonDoc, std::string> getJSON(httpClient& http, std::string_view url,
                                            std::size_t maxBody, responseInfo* info = nullptr);

// POSTs value's bytes as application/json. Fails only when no response came.
[[nodiscard]] std::string postJSON(httpClient& http, std::string_view url, std::string_view body);

// Runs one complete cycle against config.baseURL, reading and changing st in
// place and saving it to config.statePath.
cycleResult runCycle(cycleContext& ctx, const settings& config, state& st);

}  // namespace witness
