// What a save killed midway leaves beside a document, found when its folder is opened again.
// A save's temporary file is created without permission bits and locked while the save runs;
// it gets the document's bits only once every byte is written. So an unlocked temporary file
// without bits is part of a text and can go, while one with bits is a whole text, perhaps the
// only copy of what the user wrote, and stays until the user has seen it.
#include <vector>

#include "document_save.h"

namespace velinor::files {

namespace {

// Past this many folders the rest of a very large tree is left for another opening.
constexpr std::size_t folder_limit = 2000;
constexpr std::size_t depth_limit = 64;

bool is_named(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

struct FolderScan {
  std::vector<std::string> temporaries;
  std::vector<std::string> backups;
  std::vector<std::string> subfolders;
};

FolderScan scan(platform::Folder& folder) {
  FolderScan found;
  auto reader = folder.list();
  if (!reader) return found;
  for (;;) {
    auto item = (*reader)->next();
    if (!item || !*item) break;
    std::string& name = (*item)->name;
    const auto found_kind = entry_kind(folder, **item);
    if (!found_kind) continue;
    const platform::FileKind kind = *found_kind;
    if (kind == platform::FileKind::directory) {
      if (!is_excluded_folder_name(name)) found.subfolders.push_back(std::move(name));
    } else if (kind == platform::FileKind::regular) {
      if (is_named(name, temporary_prefix, temporary_suffix)) {
        found.temporaries.push_back(std::move(name));
      } else if (is_named(name, backup_prefix, backup_suffix)) {
        found.backups.push_back(std::move(name));
      }
    }
  }
  return found;
}

// Removes what can go from one folder and adds what must stay to `kept`. Nothing is touched
// while any save of the folder is running: its backup may be the only old text it relies on.
void tidy(platform::Folder& folder, const FolderScan& found, std::vector<std::string>& kept) {
  struct Held {
    const std::string& name;
    std::unique_ptr<platform::File> file;  // holds the lock while the folder is tidied
    platform::FileStatus status;
  };
  std::vector<Held> temporaries;
  for (const std::string& name : found.temporaries) {
    auto file = folder.open_for_reading(name);
    if (!file) continue;
    const auto locked = (*file)->try_lock();
    if (!locked || !*locked) return;
    const auto status = (*file)->status();
    if (!status || status->kind != platform::FileKind::regular) continue;
    temporaries.push_back({name, std::move(*file), *status});
  }
  for (const Held& temporary : temporaries) {
    if (temporary.status.permissions == 0) {
      (void)folder.remove_file(temporary.name);
    } else {
      kept.push_back(path_in(folder, temporary.name));
    }
  }
  for (const std::string& name : found.backups) {
    const auto status = folder.entry_status(name);
    if (!status) continue;
    // Another name of a file that is still there (the document the save did not replace), or
    // the empty file that reserves the name: nothing that is not elsewhere.
    if (status->links > 1 || status->size == 0) {
      (void)folder.remove_file(name);
    } else {
      kept.push_back(path_in(folder, name));
    }
  }
}

// Depth first, one folder held open per level: subfolders are opened from their parent without
// following links, so every folder of the tree is visited once and nothing outside it ever is.
void visit(platform::Folder& folder, std::size_t depth, std::size_t& visited,
           std::vector<std::string>& kept) {
  if (visited >= folder_limit || depth > depth_limit) return;
  ++visited;
  const FolderScan found = scan(folder);
  if (!found.temporaries.empty() || !found.backups.empty()) tidy(folder, found, kept);
  for (const std::string& name : found.subfolders) {
    if (auto subfolder = folder.open_folder(name)) visit(**subfolder, depth + 1, visited, kept);
  }
}

}  // namespace

std::vector<std::string> tidy_killed_saves(platform::FileSystem& file_system,
                                           const std::string& root) {
  std::vector<std::string> kept;
  auto top = file_system.open_root(root);
  if (!top) return kept;
  std::size_t visited = 0;
  visit(**top, 0, visited, kept);
  return kept;
}

}  // namespace velinor::files
