/*
 * Checks the quoting against literal results, then takes paths through autostartUnit and back out
 * with unitExecPath.
 */
#include "witness/core/texts/autostart_text.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(AutostartText, PathsAreQuotedAsSystemdReadsThem) {
  EXPECT_EQ(systemdQuoted("/home/张三/见证 节点/witness"), "\"/home/张三/见证 节点/witness\"");
  EXPECT_EQ(systemdQuoted("/a\"b\\c%d$e"), "\"/a\\\"b\\\\c%%d$$e\"");
  std::string unit = autostartUnit("/opt/w 1/witness");
  EXPECT_NE(unit.find("\nExecStart=\"/opt/w 1/witness\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos);
}

TEST(AutostartText, TheUnitNamesTheExecutableItRuns) {
  for (const char* path : {"/opt/w 1/witness", "/home/张三/a\"b\\c%d$e/witness", ""})
    EXPECT_EQ(unitExecPath(autostartUnit(path)), path);
  // The key searched for ends in a quote, so an unquoted word is not found.
  EXPECT_EQ(unitExecPath("[Service]\nExecStart=/usr/bin/witness\n"), "");
  // The text ends before a closing quote, so the part already read is dropped.
  EXPECT_EQ(unitExecPath("[Service]\nExecStart=\"/cut"), "");
}

}  // namespace
}  // namespace witness
