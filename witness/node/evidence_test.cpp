#include "witness/node/evidence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "witness/core/crypto/digest.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// A day record that cannot wait on disk is given up at once, not held in
// memory; the folder still names it with its size and SHA-256.
TEST(SaveEvidence, ARecordThatCouldNotBeSpooledIsNamedWithItsDigest) {
  scopedTempDir tmp;
  std::ofstream(tmp.path / "a-file") << "x";
  evidenceRecorder r;
  r.SpoolDir = (tmp.path / "a-file" / "spool").string();  // a folder inside a file: never made
  keepListingPage(&r, {"http://h/ledger/anchors?after=", 200, "", 0}, std::string("[]"));
  std::vector<problem> problems = {{problemKind::row, "2024-05-01", "商家行 A: 净额恒等式不成立"}};
  state st;
  std::string body = R"({"payload":{}})";
  const std::string sent = body;
  keepDayIfNamed(&r, problems, st, "2024-05-01", std::string(kInitialChainValue),
                 {"http://h/ledger/days/2024-05-01", 200, "", 0}, body);
  EXPECT_TRUE(body.empty());
  ASSERT_EQ(r.Responses.size(), 2u);
  EXPECT_TRUE(r.Responses[1].Lost.starts_with("暂存失败(")) << r.Responses[1].Lost;

  r.Problems = problems;
  evidenceOutcome out = saveEvidence(r, "http://h", 1714903200, (tmp.path / "root").string());
  ASSERT_EQ(out.Error, "");
  ASSERT_FALSE(out.Folder.empty());
  fs::path f(out.Folder);
  std::string finding = readFileBytes(f / "finding.txt");
  EXPECT_NE(
      finding.find("\n  2024-05-01 · " + std::to_string(sent.size()) + " 字节 bytes · SHA-256 " +
                   sha256Hex(sent) + " · http://h/ledger/days/2024-05-01 · 暂存失败("),
      std::string::npos)
      << finding;
  auto index = decodeResponses(readFileBytes(f / "responses.json"));
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ((*index)[0].Kind, "listing");
}

}  // namespace
}  // namespace witness
