#include "witness/platform/memory.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace witness {
namespace {

// The preparation only changes how memory is obtained: blocks of every size
// made before and after it keep their contents, and it may run more than once.
TEST(PrepareMemory, KeepsTheContentsOfBlocksMadeBeforeAndAfter) {
  std::vector<std::string> blocks;
  auto fill = [&](char c) {
    for (std::size_t size : {std::size_t{16}, std::size_t{5000}, std::size_t{3} << 20,
                             std::size_t{40} << 20})
      blocks.emplace_back(size, c);
  };
  fill('a');
  prepareMemory();
  fill('b');
  prepareMemory();
  fill('c');
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    char want = "abc"[i / 4];
    EXPECT_EQ(blocks[i].find_first_not_of(want), std::string::npos) << "block " << i;
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The process's resident memory in KiB, from /proc/self/status.
long residentKiB() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
  }
  return -1;
}

// The heaps glibc's malloc holds (malloc_info counts them).
int heapCount() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return -1;
  malloc_info(0, f);
  std::fclose(f);
  int heaps = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++heaps;
  std::free(text);
  return heaps;
}
#endif

// What a round freed, on the main thread and on a helper thread alike, no
// longer counts as the process's memory once it is handed back: the heap is
// kept large while a round runs, so without this a waiting node would hold
// the largest day it met for the whole pause.
TEST(ReturnFreeMemory, HandsBackWhatTheMainAndAHelperThreadFreed) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc's heap is handed back";
#else
  // The node prepares its memory before it starts a thread; a process that
  // has had threads keeps their heaps, which a new thread takes up again.
  if (heapCount() != 1) GTEST_SKIP() << "threads ran before: run alone, as ctest runs it";
  prepareMemory();
  returnFreeMemory();
  const long before = residentKiB();
  auto churn = [] {
    std::vector<std::string> blocks;
    for (int i = 0; i < 24; ++i) blocks.emplace_back(std::size_t{1} << 20, 'x');
    std::string large(std::size_t{20} << 20, 'y');  // below the heap's mapping threshold
  };
  churn();
  std::thread helper(churn);
  helper.join();
  const long freed = residentKiB();
  returnFreeMemory();
  const long after = residentKiB();
  EXPECT_GT(freed, before + 20 * 1024) << "the heap kept nothing: the test shows nothing";
  EXPECT_LT(after, before + 4 * 1024)
      << before << " KiB before, " << freed << " freed, " << after << " after";
#endif
}

}  // namespace
}  // namespace witness
