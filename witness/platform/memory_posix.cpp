#include "witness/platform/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace witness {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)

// glibc's main heap grows with brk. Asking it to keep a large pad above what it
// needs makes the heap one mapping, reserved at once and committed page by page
// as it is touched, which can then be advised to use huge pages as a whole.
// Allocations up to 32 MiB stay on that heap instead of getting mappings of
// their own, and freed memory is kept for the next cycle instead of being
// handed back and faulted in again.
void prepareMemory() {
  constexpr std::size_t kPad = std::size_t{256} << 20;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Every thread allocates from this one heap: the node's few helper threads
  // allocate little, and the heap of a thread's own arena is never trimmed at
  // its top, so it would keep what a helper freed for the whole pause.
  (void)mallopt(M_ARENA_MAX, 1);
  (void)mallopt(M_TOP_PAD, static_cast<int>(kPad));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kPad));

  // Make the heap grow now by more than it holds free, then advise exactly the
  // range it grew by. A malloc that does not use brk (a sanitizer's) leaves
  // the break where it was, and nothing is advised.
  auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* volatile block = std::malloc(std::size_t{4} << 20);  // volatile: kept by the optimiser
  std::free(block);
  auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (before == static_cast<std::uintptr_t>(-1) || after == static_cast<std::uintptr_t>(-1)) return;
  std::uintptr_t first = (before + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = after & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

#else

void prepareMemory() {}

#endif

#if defined(__linux__) && defined(__GLIBC__)

// The heap is kept large on purpose while a round runs (prepareMemory); the
// pause is five minutes long, so what the round freed goes back now: every
// arena's free pages, wherever they lie in it, not only its top.
void returnFreeMemory() { (void)malloc_trim(0); }

#else

void returnFreeMemory() {}

#endif

}  // namespace witness
