#pragma once
#include <cstdint>

// How much a kernel may still allocate. The simulators' buffers run to gigabytes; asking the
// allocator alone would let an overcommitting system hand them out and the out-of-memory
// killer end the process at the first touch.

/// Bytes the process can still take without pushing the machine or its memory group into
/// swap or the out-of-memory killer: the smaller of MemAvailable and the cgroup's
/// memory.max less memory.current; -1 when neither is known.
int64_t available_bytes();
