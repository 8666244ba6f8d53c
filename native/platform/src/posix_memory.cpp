/*
 * Asks the kernel to back the whole 2 MiB-aligned pages inside a buffer with huge pages. A buffer
 * holding no whole aligned page gets no advice.
 */
#include <sys/mman.h>

#include <cstdint>

#include "velinor/platform/memory.h"

namespace velinor::platform {

void advise_large_buffer(void* data, std::size_t size) noexcept {
  constexpr std::uintptr_t huge_page = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (start + size) & ~(huge_page - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace velinor::platform
