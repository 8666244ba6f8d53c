// list_directory: every call enumerates, filters and sorts the whole folder again and cuts
// the requested page out of the fresh result.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "file_rules.h"
#include "velinor/file_service.h"
#include "velinor/text.h"

namespace velinor {

namespace {

// The full default lower-case mapping of the whole string (final sigma included), which a
// per-character mapping would get wrong; ASCII-only names, the common case, skip ICU.
std::string lower_case(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
    return to_ascii_lower(text);
  std::string lowered;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

// How many entries the tree may look at, in all, to decide which subfolders of one folder lead
// to a document. Past it the remaining subfolders are shown: listing a folder must stay quick
// in a large tree, and showing a folder that holds no document costs less than hiding one that
// does.
constexpr std::size_t markdown_look_budget = 20000;
constexpr int markdown_look_depth = 32;

// Whether a listed folder (or the folder a listed link leads to) holds a Markdown document at
// some depth, looking only at what the listing would show. A folder that cannot be opened or
// listed counts as leading to one, and so does a link below it to a folder inside the root,
// which is not followed (links may loop): the tree shows them, and opening them tells what is
// there.
class MarkdownLook {
 public:
  MarkdownLook(platform::FileSystem& file_system, const std::string& root)
      : file_system_(file_system), root_(root) {}

  bool leads_to_markdown(const std::string& path) {
    auto folder = file_system_.open_root(path);
    return !folder || leads_to_markdown(**folder, 0);
  }

 private:
  bool leads_to_markdown(platform::Folder& folder, int depth) {
    if (depth > markdown_look_depth) return true;
    auto reader = folder.list();
    if (!reader) return true;
    std::vector<std::string> subfolders;
    for (;;) {
      auto item = (*reader)->next();
      if (!item) return true;
      if (!*item) break;
      if (budget_ == 0) return true;
      --budget_;
      const std::string& name = (*item)->name;
      if (name.find('\\') != std::string::npos) continue;
      const auto found_kind = files::entry_kind(folder, **item);
      if (!found_kind) continue;
      const platform::FileKind kind = *found_kind;
      if (kind == platform::FileKind::directory) {
        if (!files::is_excluded_folder_name(name)) subfolders.push_back(name);
      } else if (kind == platform::FileKind::symlink) {
        if (leads_inside_to_document_or_folder(files::path_in(folder, name))) return true;
      } else if (files::is_markdown_path(name)) {
        return true;
      }
    }
    for (const auto& name : subfolders) {
      auto subfolder = folder.open_folder(name);
      if (!subfolder || leads_to_markdown(**subfolder, depth + 1)) return true;
    }
    return false;
  }

  bool leads_inside_to_document_or_folder(const std::string& link) {
    const auto target = file_system_.canonical(link);
    if (!target || !files::is_inside(*target, root_)) return false;
    const auto status = file_system_.status(*target);
    if (!status) return false;
    return status->kind == platform::FileKind::directory ||
           (status->kind == platform::FileKind::regular && files::is_markdown_path(*target));
  }

  platform::FileSystem& file_system_;
  const std::string& root_;
  std::size_t budget_ = markdown_look_budget;
};

// UTF-8 byte order is code point order, and a shorter prefix sorts first.
bool listed_before(const files::ListedEntry& a, const files::ListedEntry& b) {
  if (a.entry.is_directory != b.entry.is_directory) return a.entry.is_directory;
  if (const int by_key = a.sort_key.compare(b.sort_key); by_key != 0) return by_key < 0;
  return a.entry.name < b.entry.name;
}

}  // namespace

namespace files {

expected<std::vector<ListedEntry>, std::string> sorted_listing(platform::FileSystem& file_system,
                                                               const std::string& root,
                                                               const Confined& folder) {
  // Listing a file is asking for a folder that is not there.
  if (!folder.is_folder())
    return unexpected(read_failure_text({platform::FailureClass::not_found, 0}));
  auto reader = folder.folder->list();
  if (!reader) return unexpected(read_failure_text(reader.error()));
  // A folder that may be read but not searched names entries none of which can be opened:
  // say so once instead of listing files that then fail one by one.
  if (auto searchable = folder.folder->check_access("", platform::Access::search); !searchable)
    return unexpected(read_failure_text(searchable.error()));

  std::vector<ListedEntry> listed;
  for (;;) {
    auto item = (*reader)->next();
    if (!item) return unexpected(read_failure_text(item.error()));
    if (!*item) break;
    const std::string& name = (*item)->name;
    // The page's paths split at "\" as well, so such a name could only ever reach another file.
    if (name.find('\\') != std::string::npos) continue;
    const std::string own_path = path_in(*folder.folder, name);

    // The folder is canonical, so an entry that is not a link is its own canonical path;
    // only links (and entries of unknown kind) are resolved and checked against the root.
    bool is_directory = false;
    std::string target = own_path;
    switch ((*item)->kind) {
      case platform::FileKind::directory:
        is_directory = true;
        break;
      case platform::FileKind::regular:
      case platform::FileKind::other:
        break;
      case platform::FileKind::symlink:
      case platform::FileKind::unknown: {
        auto target_path = file_system.canonical(own_path);
        if (!target_path || !is_inside(*target_path, root)) continue;
        const auto status = file_system.status(*target_path);
        if (!status) continue;
        is_directory = status->kind == platform::FileKind::directory;
        target = std::move(*target_path);
        break;
      }
    }

    if (is_directory ? is_excluded_folder_name(name) : !is_markdown_path(name)) continue;
    auto relative = relative_path(own_path, root);
    if (!relative) return unexpected(std::move(relative.error()));
    DirectoryEntry entry{to_text(name), std::move(*relative), is_directory};
    std::string key = lower_case(entry.name);
    listed.push_back(ListedEntry{std::move(entry), std::move(key), std::move(target)});
  }

  std::stable_sort(listed.begin(), listed.end(), listed_before);
  return listed;
}

}  // namespace files

expected<DirectoryPage, std::string> FileService::list_directory(std::uint64_t workspace_id,
                                                                 const std::string& path,
                                                                 std::uint64_t offset) {
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  const auto folder = files::resolve_in_workspace(file_system_, *root, path);
  if (!folder) return unexpected(folder.error());
  auto sorted = files::sorted_listing(file_system_, *root, *folder);
  if (!sorted) return unexpected(std::move(sorted.error()));
  auto& listed = *sorted;
  // A folder that leads to no document at any depth (a folder of images, say) is nothing to
  // open from the tree.
  MarkdownLook look(file_system_, *root);
  std::erase_if(listed, [&](const files::ListedEntry& listed_entry) {
    return listed_entry.entry.is_directory && !look.leads_to_markdown(listed_entry.target);
  });

  DirectoryPage page;
  page.total = listed.size();
  if (offset < page.total) {
    const std::uint64_t end =
        std::min(page.total, offset + std::min(directory_page_size, page.total - offset));
    page.entries.reserve(static_cast<std::size_t>(end - offset));
    for (std::uint64_t i = offset; i < end; ++i)
      page.entries.push_back(std::move(listed[static_cast<std::size_t>(i)].entry));
  }
  const std::uint64_t count = page.entries.size();
  const std::uint64_t next = offset > std::numeric_limits<std::uint64_t>::max() - count
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : offset + count;
  if (next < page.total) page.next_offset = next;
  return page;
}

}  // namespace velinor
