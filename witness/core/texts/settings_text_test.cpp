#include "witness/core/texts/settings_text.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(SettingsText, NamesValuesCommentsAndBlanks) {
  settingsText s = parseSettingsText(
      "\xEF\xBB\xBF# 注释 comment\r\n"
      "\r\n"
      "VARNEL_API = https://a.example\r\n"
      "  WITNESS_NAME=张三  \n"
      "WITNESS_TZ =\n"
      "WITNESS_ALARM_COMMAND = printf '%s' \"$WITNESS_MESSAGE\" > /tmp/x # not a comment\n"
      "WITNESS_NAME = 李四");
  EXPECT_TRUE(s.Bad.empty());
  ASSERT_NE(settingValue(s, "VARNEL_API"), nullptr);
  EXPECT_EQ(*settingValue(s, "VARNEL_API"), "https://a.example");
  EXPECT_EQ(*settingValue(s, "WITNESS_NAME"), "李四");  // the later line wins
  EXPECT_EQ(*settingValue(s, "WITNESS_TZ"), "");
  EXPECT_EQ(*settingValue(s, "WITNESS_ALARM_COMMAND"),
            "printf '%s' \"$WITNESS_MESSAGE\" > /tmp/x # not a comment");
  EXPECT_EQ(settingValue(s, "WITNESS_OK_COMMAND"), nullptr);
}

TEST(SettingsText, BadLinesAreNamedAndSetNothing) {
  settingsText s = parseSettingsText(
      "VARNEL_API https://no-equals.example\n"
      "varnel_api = https://lower.example\n"
      "WITNESS_COLOR = red\n"
      "= value\n"
      "WITNESS_NAME = \xff\xfe\n"
      "\xEF\xBB\xBFWITNESS_TZ = UTC\n"  // a mark not at the start of the file
      "WITNESS_ARCHIVE_MB = 200\n");
  ASSERT_EQ(s.Bad.size(), 6u);
  EXPECT_EQ(s.Bad[0].Line, 1);
  EXPECT_EQ(s.Bad[0].Text, "VARNEL_API https://no-equals.example");
  EXPECT_EQ(s.Bad[2].Line, 3);
  EXPECT_EQ(s.Bad[5].Line, 6);
  EXPECT_EQ(settingValue(s, "VARNEL_API"), nullptr);
  EXPECT_EQ(settingValue(s, "WITNESS_NAME"), nullptr);
  EXPECT_EQ(*settingValue(s, "WITNESS_ARCHIVE_MB"), "200");
}

}  // namespace
}  // namespace witness
