#include "witness/core/texts/http_date.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(HttpDate, WritesAndReadsTheFixedForm) {
  EXPECT_EQ(httpDateText(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpDateText(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(httpDateText(1709164800), "Thu, 29 Feb 2024 00:00:00 GMT");
  for (std::int64_t t : {0LL, 784111777LL, 1709164800LL, 1719748799LL, 4102444800LL})
    EXPECT_EQ(httpDateSeconds(httpDateText(t)), t) << httpDateText(t);
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nov 1994 08:49:37 UTC", "Mon, 06 Nov 1994 08:49:37 GMT",
                          "Fri, 30 Feb 2024 00:00:00 GMT", "Sun, 06 Nvb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 6 Nov 1994 08:49:37 GMT "})
    EXPECT_FALSE(httpDateSeconds(bad)) << bad;
}

}  // namespace
}  // namespace witness
