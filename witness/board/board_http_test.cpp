#include "witness/board/board_http.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(boardHttp, TheClientAddressIsThePeersOrTheProxysLastEntry) {
  EXPECT_EQ(clientAddress("127.0.0.1", "198.51.100.7", false), "127.0.0.1");  // header not trusted
  EXPECT_EQ(clientAddress("127.0.0.1", "198.51.100.7", true), "198.51.100.7");
  // What the client wrote comes first; the proxy appends what it saw.
  EXPECT_EQ(clientAddress("127.0.0.1", "203.0.113.9, 10.0.0.1,\t198.51.100.7 ", true), "198.51.100.7");
  EXPECT_EQ(clientAddress("127.0.0.1", "", true), "127.0.0.1");
  EXPECT_EQ(clientAddress("127.0.0.1", "203.0.113.9, ", true), "127.0.0.1");
}

}  // namespace
}  // namespace witness
