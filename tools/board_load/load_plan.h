// witness-board-load's plan and report: the command line, when each post and
// each read is due (N nodes posting once every five minutes, reads at a
// multiple of that rate), the latency percentiles and the closing LOAD line.
// Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace witness {

// How long a simulated node waits between its posts, as a node's round.
inline constexpr double kNodeRoundSeconds = 300;
// Bounds of a run: the tool never becomes an open-ended flood.
inline constexpr long long kMaxNodes = 10000000;
inline constexpr int kMaxSeconds = 3600;
inline constexpr int kMaxConnections = 512;

struct loadSettings {
  std::string Host;  // the board's host, on this machine
  int Port = 0;
  long long Nodes = 0;
  int Seconds = 0;
  int Connections = 32;    // for posts, and as many again for reads
  double ReadsPerPost = 10;
  std::string Origin = "load.witness.invalid";
  std::string Day;         // empty: the UTC day the run starts
};

// The settings from the arguments, the program's name first. Error: one line.
std::expected<loadSettings, std::string> parseLoadArguments(const std::vector<std::string>& args);

std::string loadUsageText();

// Whether host is this machine: 127.0.0.0/8, ::1 or localhost.
bool isLoopbackHost(const std::string& host);

// Posts in a run (every node once per round), and when post j is due, in
// seconds from the start; the same for reads.
long long plannedPosts(const loadSettings& s);
double postDue(const loadSettings& s, long long j);
long long plannedReads(const loadSettings& s);
double readDue(const loadSettings& s, long long j);

// The p-th percentile (0 < p <= 100) of the values by the nearest rank, 0
// for none. Sorts values.
double percentile(std::vector<float>& values, double p);

struct loadResult {
  long long Nodes = 0;
  double Seconds = 0;  // from the first due time to the last reply
  long long Posts = 0, Reads = 0, Errors = 0;
  std::vector<float> PostMillis, ReadMillis;  // each from its due time to its reply (or a sample)
};

// "LOAD nodes=N posts_per_s=X p50_ms=Y p99_ms=Z reads_per_s=R errors=E\n",
// the rates to one decimal, the latencies to two.
std::string loadLine(loadResult& r);

}  // namespace witness
