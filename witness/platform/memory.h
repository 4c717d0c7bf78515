// Process-wide memory: prepared once at start-up, and handed back to the
// system while the node waits between rounds.
#pragma once

namespace witness {

// Lets the heap grow in large steps backed by huge pages where the system
// offers them (Linux with glibc), so building the listing, the state and a
// day's document does not pay one page fault per 4 KiB of fresh memory.
// Changes no behaviour; every failure is ignored; elsewhere it does nothing.
void prepareMemory();

// Hands the memory the heap holds free back to the system, so a node waiting
// for its next round keeps only what it still uses (on Linux with glibc the
// free pages of every arena; on Windows what each heap can decommit). The
// next round faults in afresh what it needs. Changes no behaviour; every
// failure is ignored.
void returnFreeMemory();

}  // namespace witness
