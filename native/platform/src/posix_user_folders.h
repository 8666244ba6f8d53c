#pragma once
// The user's folders as the XDG rules place them, shared by the concerns that keep files there.
#include <optional>
#include <string>

#include "velinor/platform/file_system.h"

namespace velinor::platform::posix {

/// The variable's value when it is an absolute path; the XDG rules say a relative one is to
/// be ignored.
[[nodiscard]] std::optional<std::string> absolute_variable(const char* name);
/// $HOME, or the user database's home folder when HOME is not absolute.
[[nodiscard]] std::optional<std::string> home_folder();
/// Creates `path` and the folders above it that are missing, private to the user.
[[nodiscard]] FsResult<void> create_folders(const std::string& path);

}  // namespace velinor::platform::posix
