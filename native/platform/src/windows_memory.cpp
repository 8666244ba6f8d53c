// Windows backs large allocations as it sees fit; there is no hint to give.
#include "velinor/platform/memory.h"

namespace velinor::platform {

void advise_large_buffer(void*, std::size_t) noexcept {}

}  // namespace velinor::platform
