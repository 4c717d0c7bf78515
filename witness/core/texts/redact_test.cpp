#include "witness/core/texts/redact.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(MaskUrlPasswords, HidesOnlyTheUserInformationPassword) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"https://user:secret@host", "https://user:***@host"},
      {"https://:secret@host", "https://:***@host"},
      {"https://user@host", "https://user@host"},
      {"https://user:p:w@d@host:8443/x", "https://user:***@host:8443/x"},
      {"https://host/a@b?q=u:p@x#f:g@h", "https://host/a@b?q=u:p@x#f:g@h"},
      {"https://host?u:p@x", "https://host?u:p@x"},
      {"https://host:8443", "https://host:8443"},
      {"user:secret@host", "user:secret@host"},  // no scheme: not a URL
      {"连接失败: GET https://u:s@h/ledger/anchors?after=: timeout; GET http://:t@i: x",
       "连接失败: GET https://u:***@h/ledger/anchors?after=: timeout; GET http://:***@i: x"},
      {"https://u:s@h https://v:t@k/", "https://u:***@h https://v:***@k/"},
      {"://", "://"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskUrlPasswords(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace witness
