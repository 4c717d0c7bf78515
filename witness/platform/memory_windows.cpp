#include "witness/platform/memory.h"

namespace witness {

// Nothing is prepared on Windows: the process heap is used as it is.
void prepareMemory() {}

}  // namespace witness
