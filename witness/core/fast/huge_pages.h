// A memory hint for large buffers: ask the system to back them with huge pages,
// so that filling a buffer of many megabytes takes a few page faults instead of
// tens of thousands. Not pure: it makes a system call (madvise on Linux), but
// does no I/O, never fails and leaves the buffer's contents unchanged.
#pragma once

#include <cstddef>

namespace witness {

// Buffers smaller than this are left alone.
inline constexpr std::size_t kHugePageMinimum = std::size_t{4} << 20;

// Advises that the whole 2 MiB pages inside [p, p + bytes) be huge pages.
// Does nothing for small buffers, on systems without the hint, or when the
// system declines it; never fails.
void adviseHugePages(void* p, std::size_t bytes);

}  // namespace witness
