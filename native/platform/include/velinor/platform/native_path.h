#pragma once
// The syntax of the canonical native paths the platform answers: which character separates
// components and which leading part is the root no ".." can climb above. POSIX: "/" and "/".
// Windows: "\" and the verbatim drive or share root ("\\?\C:\", "\\?\UNC\server\share\").
#include <cstddef>
#include <string>
#include <string_view>

namespace velinor::platform {

/// The separator between the components of a canonical path.
[[nodiscard]] char native_separator() noexcept;

/// The length of the root part of the canonical `path`: the leading part that names the file
/// system's root and ends with the separator. 0 when `path` is not absolute.
[[nodiscard]] std::size_t root_length(std::string_view path) noexcept;

/// True when the canonical `path` is a root itself (it has no last component).
[[nodiscard]] inline bool is_root_path(std::string_view path) noexcept {
  return !path.empty() && root_length(path) == path.size();
}

/// The canonical `path` as the page shows a workspace's root: POSIX keeps it; Windows drops
/// the verbatim prefix ("\\?\C:\Docs" reads "C:\Docs", "\\?\UNC\srv\share" reads "UNC\srv\share").
[[nodiscard]] std::string display_path(std::string_view path);

/// True when two canonical paths name the same place. Compared exactly: both come from the
/// file system, so the letter case is the case stored on disk on every platform.
[[nodiscard]] inline bool same_path(std::string_view a, std::string_view b) noexcept {
  return a == b;
}

}  // namespace velinor::platform
