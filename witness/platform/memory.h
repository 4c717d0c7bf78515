// Process-wide memory preparation, done once at start-up.
#pragma once

namespace witness {

// Lets the heap grow in large steps backed by huge pages where the system
// offers them (Linux with glibc), so building the listing, the state and a
// day's document does not pay one page fault per 4 KiB of fresh memory.
// Changes no behaviour; every failure is ignored; elsewhere it does nothing.
void prepareMemory();

}  // namespace witness
