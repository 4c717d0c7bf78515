// witness-verify: rechecks an evidence folder (or one saved day record) from
// its saved bytes alone, in Chinese and English. Never touches the network.
// Exit 0: the bytes show no problem; 1: they show one; 2: unusable input.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "witness/core/digest.h"
#include "witness/core/evidence_check.h"
#include "witness/core/evidence_format.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/format.h"
#include "witness/platform/args.h"
#include "witness/platform/console.h"
#include "witness/platform/files.h"
#include "witness/platform/http.h"

using namespace witness;

namespace {

namespace fs = std::filesystem;

// The largest file read: what the node itself accepts as one response body.
constexpr std::uintmax_t kMaxFileBytes = kMaxBodyBytes;
// The most bytes read from one folder in all.
constexpr std::uintmax_t kMaxFolderBytes = std::uintmax_t{2} << 30;

void out(std::string_view text) { writeStdout(std::string(text) + "\n"); }

fs::path fsPath(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::expected<std::string, std::string> readLimited(const std::string& path,
                                                    std::uintmax_t& budget) {
  std::error_code ec;
  fs::path p = fsPath(path);
  if (!fs::is_regular_file(p, ec)) return std::unexpected(path + ": not a readable file");
  std::uintmax_t size = fs::file_size(p, ec);
  if (ec) return std::unexpected(path + ": " + ec.message());
  if (size > kMaxFileBytes) return std::unexpected(path + ": file too large");
  if (size > budget) return std::unexpected(path + ": the folder holds too many bytes");
  budget -= size;
  auto text = readWholeFile(path);
  if (!text) return std::unexpected(path + ": " + text.error());
  return text;
}

int unusable(const std::string& reason) {
  out("无法使用 / unusable: " + terminalSafe(reason));
  return 2;
}

void printCheck(const dayCheck& c) {
  out("  载荷摘要 / payload digest: " + c.Digest);
  out("  记录声称 / record claims:  " + terminalSafe(c.PayloadHash));
  out("  前一链值 / previous chain: " + c.Previous);
  out("  复算链值 / chain value:    " + c.Chain);
}

int verifyRecord(const std::string& path, std::string previous) {
  if (!isChainText(previous)) return unusable("--previous: not 64 lowercase hex digits");
  std::uintmax_t budget = kMaxFileBytes;
  auto body = readLimited(path, budget);
  if (!body) return unusable(body.error());
  auto c = checkDayText(*body, previous, std::nullopt);
  if (!c) return unusable(path + ": " + c.error());
  out("日记录 / day record: " + terminalSafe(path));
  printCheck(*c);
  bool bad = !c->Holds;
  if (bad) out("✗ 摘要不一致 / the payload digest differs from the record's payload_hash");
  for (const std::string& t : c->RowProblems) out("✗ " + terminalSafe(t));
  if (!bad && c->RowProblems.empty()) out("✓ 摘要一致,每一行都符合记账规则 / digest matches, every row passes");
  return bad || !c->RowProblems.empty() ? 1 : 0;
}

int verifyFolder(const std::string& folder) {
  std::uintmax_t budget = kMaxFolderBytes;
  auto file = [&](std::string_view name) {
    std::u8string s = (fsPath(folder) / fsPath(name)).u8string();
    return std::string(s.begin(), s.end());
  };
  auto responsesText = readLimited(file(kResponsesFileName), budget);
  if (!responsesText) return unusable(responsesText.error());
  auto responses = decodeResponses(std::move(*responsesText));
  if (!responses) return unusable(responses.error());
  auto witnessedText = readLimited(file(kWitnessedFileName), budget);
  if (!witnessedText) return unusable(witnessedText.error());
  auto witnessed = decodeWitnessed(std::move(*witnessedText));
  if (!witnessed) return unusable(witnessed.error());
  std::vector<std::string> bodies;
  for (const savedResponse& r : *responses) {
    auto body = readLimited(file(r.File), budget);
    if (!body) return unusable(body.error());
    bodies.push_back(std::move(*body));
  }
  auto result = recheckEvidence(*witnessed, *responses, std::move(bodies));
  if (!result) return unusable(result.error());

  out("证据文件夹 / evidence folder: " + terminalSafe(folder));
  out("节点版本 / node version: " + terminalSafe(witnessed->Version) + " · 结论时间 / verdict: " +
      utcClockText(witnessed->VerdictTime) + " UTC");
  for (const savedDayCheck& d : result->Days) {
    out("日记录 / day record " + terminalSafe(d.Day) + ":");
    if (!d.Fault.empty()) {
      out("  无法复算 / cannot recompute: " + terminalSafe(d.Fault));
      continue;
    }
    printCheck(d.Check);
    out("  目录链值 / listed chain:   " + (d.Listed.empty() ? std::string("-") : terminalSafe(d.Listed)));
    for (const auto& [day, chain] : witnessed->Witnessed)
      if (day == d.Day) out("  见证链值 / witnessed chain: " + terminalSafe(chain));
  }
  for (const std::string& p : result->Reproduced)
    out("✗ 已复现 / reproduced: " + terminalSafe(p));
  for (const std::string& p : result->NotReproduced)
    out("? 无法复现 / not shown by the saved bytes: " + terminalSafe(p));
  for (const std::string& p : result->Extra)
    out("✗ 另外发现 / also found: " + terminalSafe(p));
  if (result->Found.empty()) {
    out("✓ 保存的字节没有显示任何问题 / the saved bytes show no problem");
    return 0;
  }
  out("✗ 保存的字节显示了 " + std::to_string(result->Found.size()) +
      " 个问题 / the saved bytes show " + std::to_string(result->Found.size()) + " problem(s)");
  return 1;
}

void usage() {
  out("用法 / usage:");
  out("  witness-verify 证据文件夹 / EVIDENCE-FOLDER");
  out("  witness-verify 日记录.json / RECORD.json [--previous CHAIN]");
}

}  // namespace

int main(int argc, char** argv) {
  setupConsole();
  std::vector<std::string> args = commandLineArgs(argc, argv);
  if (args.size() < 2) {
    usage();
    return 2;
  }
  const std::string& target = args[1];
  std::string previous(kInitialChainValue);
  bool haveOption = false;
  if (args.size() == 4 && args[2] == "--previous") {
    previous = args[3];
    haveOption = true;
  } else if (args.size() != 2) {
    usage();
    return 2;
  }
  std::error_code ec;
  if (!haveOption && fs::is_directory(fsPath(target), ec)) return verifyFolder(target);
  return verifyRecord(target, previous);
}
