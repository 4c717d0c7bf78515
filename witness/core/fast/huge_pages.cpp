/*
 * Shrinks a buffer to its whole 2 MiB pages and hints those to Linux; elsewhere the call does
 * nothing.
 */
#include "witness/core/fast/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace witness {

void adviseHugePages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p == nullptr || bytes < kHugePageMinimum) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // Start rounds up and end down, keeping neighbouring memory out: 5 MiB at address 3 MiB gives 4
  // to 8 MiB.
  auto first = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  // The result is dropped because a refused hint changes only speed.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace witness
