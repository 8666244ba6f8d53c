// POSIX paths: "/" separates, "/" is the one root.
#include "velinor/platform/native_path.h"

namespace velinor::platform {

char native_separator() noexcept {
  return '/';
}

std::size_t root_length(std::string_view path) noexcept {
  return path.starts_with('/') ? 1 : 0;
}

std::string display_path(std::string_view path) {
  return std::string(path);
}

}  // namespace velinor::platform
