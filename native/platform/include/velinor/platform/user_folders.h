#pragma once
// The program's own per-user folders. Where they are is the platform's business: the core
// only keeps files in them.
#include <string>

#include "velinor/platform/file_system.h"

namespace velinor::platform {

/// The folder `name` inside the program's folder among the user's local data, created (private
/// to the user) when missing: on Linux `$XDG_DATA_HOME/br.local.velinor/<name>` (default
/// `~/.local/share`), on Windows `%LOCALAPPDATA%\br.local.velinor\<name>`. Fails when the user
/// has no such folder or it cannot be created.
[[nodiscard]] FsResult<std::string> program_data_folder(const std::string& name);

}  // namespace velinor::platform
