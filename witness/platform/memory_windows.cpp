#include "witness/platform/memory.h"

#include <windows.h>

#include <vector>

namespace witness {

// Nothing is prepared on Windows: the process heap is used as it is.
void prepareMemory() {}

// The C runtime's malloc takes its memory from the process's heaps; each is
// asked to decommit the free blocks it can. Blocks of a megabyte and more
// were mapped on their own and went back when they were freed.
void returnFreeMemory() {
  std::vector<HANDLE> heaps(16);
  DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  }
  for (DWORD i = 0; i < n && i < heaps.size(); ++i) (void)HeapCompact(heaps[i], 0);
}

}  // namespace witness
