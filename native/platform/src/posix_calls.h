// What every POSIX implementation file needs around its system calls: the failure a call
// left in errno, names the C calls would cut short, and writes that survive short writes
// and signals.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "velinor/platform/file_system.h"

namespace velinor::platform {

/// The failure the last system call left in errno.
[[nodiscard]] inline unexpected<FsError> last_error() {
  return unexpected(fs_error(errno));
}

/// True when a path holds NUL: the C calls would silently name a shorter path, so such a path
/// is refused as a whole.
[[nodiscard]] inline bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

/// Writes all of `bytes` to `fd`, resuming after short writes and interrupted calls. A write
/// that takes nothing fails with class other and code 0.
[[nodiscard]] inline FsResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (put == 0) return unexpected(FsError{FailureClass::other, 0});
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace velinor::platform
