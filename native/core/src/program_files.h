#pragma once
// The program's own small files in its per-user folders (recovery drafts, recent folders):
// read whole with a limit, and replaced in one step so that a file found after a crash is
// whole, the new version or the old one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velinor/platform/file_system.h"

namespace velinor::files {

/// Replaces the file `name` of `folder` with `text`: a temporary file beside it, flushed, then
/// renamed over it, and the folder flushed. False when that failed; no temporary file stays.
[[nodiscard]] bool replace_program_file(platform::Folder& folder, const std::string& name,
                                        std::string_view text);

/// The bytes of the regular file `name` of `folder` (whose canonical path is `folder_path`), or
/// std::nullopt when it is missing, not a regular file, unreadable or over `limit` bytes.
[[nodiscard]] std::optional<std::string> read_program_file(
    const std::shared_ptr<platform::Folder>& folder, const std::string& folder_path,
    const std::string& name, std::uint64_t limit);

}  // namespace velinor::files
