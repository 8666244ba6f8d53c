/*
 * Keeps the program's own small files whole across a crash and reads them back under a size limit.
 * replace_program_file writes the text to a sibling file named `name` plus ".tmp", created
 * exclusively with owner-only bits, syncs and closes it, renames it over `name`, then syncs the
 * folder. Any failure before the rename removes the temporary file. read_program_file reads the
 * entry's status from the folder and hands it, with the limit, to read_bounded.
 */
#include "program_files.h"

#include "file_rules.h"

namespace velinor::files {

namespace {

constexpr std::string_view temporary_extension = ".tmp";
/// Only this user reads the program's files: a draft may be private.
constexpr std::uint32_t program_file_permissions = 0600;

}  // namespace

bool replace_program_file(platform::Folder& folder, const std::string& name,
                          std::string_view text) {
  const std::string temporary = name + std::string(temporary_extension);
  (void)folder.remove_file(temporary);  // left by a write the program's end cut short
  auto file = folder.create_exclusive(temporary, program_file_permissions);
  if (!file) return false;
  // sync only runs after every byte was written, and both must succeed before the rename;
  // otherwise the target keeps its old text.
  const bool written = (*file)->write_all(text) && (*file)->sync();
  // The temporary file is closed before it is renamed or removed.
  file->reset();
  if (!written || !folder.rename(temporary, name)) {
    (void)folder.remove_file(temporary);
    return false;
  }
  (void)folder.sync();
  return true;
}

std::optional<std::string> read_program_file(const std::shared_ptr<platform::Folder>& folder,
                                             const std::string& folder_path,
                                             const std::string& name, std::uint64_t limit) {
  const auto status = folder->entry_status(name);
  if (!status) return std::nullopt;
  auto bytes = read_bounded(Confined{folder_path, folder, name, *status}, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace velinor::files
