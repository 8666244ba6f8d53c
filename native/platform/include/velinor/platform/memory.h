#pragma once
// Hints about memory use that only the operating system can act on.
#include <cstddef>

namespace velinor::platform {

/// Tells the kernel that a large, not yet touched buffer is about to be filled from start to
/// end, so it may back it with huge pages: filling a 32 MiB document then costs a few dozen
/// page faults instead of thousands. Only a hint; nothing changes when it is not honoured.
void advise_large_buffer(void* data, std::size_t size) noexcept;

}  // namespace velinor::platform
