/*
 * Keeps the list of recently opened workspace folders in "folders.json" inside the program's
 * per-user folder and answers the page's questions about it. Every call under `lock_` reloads the
 * file and rewrites it through replace_program_file, so the file is the only shared state and each
 * change is a load, edit and store under one lock. The order is most recent first, capped at
 * recent_folders_limit. Each entry also remembers the last document and place opened in that
 * folder.
 */
#include "velinor/recent_folders.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "file_rules.h"
#include "program_files.h"
#include "velinor/platform/file_system.h"
#include "velinor/platform/native_path.h"

namespace velinor {

namespace {

using nlohmann::json;

constexpr const char* list_file = "folders.json";
// 1 << 20 is 1048576 bytes: a larger file is treated like a missing one, and the list loads empty.
constexpr std::uint64_t list_file_limit = 1 << 20;

std::string json_string(std::string_view text) {
  // A compact dump with non-ASCII left as UTF-8; invalid UTF-8 is replaced instead of throwing, so
  // a byte-named POSIX folder still gives a valid string.
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The page's array of {name, path, exists}, with a comma written before each item except the
// first.
std::string json_text(const std::vector<RecentFolderView>& folders) {
  std::string out = "[";
  for (const auto& folder : folders) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":" + json_string(folder.name) + ",\"path\":" + json_string(folder.path) +
           ",\"exists\":" + (folder.exists ? "true" : "false") + "}";
  }
  return out + "]";
}

std::string json_text(const LastPlace& place) {
  return "{\"path\":" + json_string(place.path) + ",\"place\":" + std::to_string(place.place) +
         "}";
}

RecentFolders::RecentFolders(platform::FileSystem& file_system, std::string folder)
    : file_system_(file_system), folder_(std::move(folder)) {}

std::vector<RecentFolder> RecentFolders::load() {
  std::vector<RecentFolder> folders;
  // An empty folder path means there is nowhere to keep the list, so the list is always empty.
  if (folder_.empty()) return folders;
  auto held = file_system_.open_root(folder_);
  if (!held) return folders;
  const auto bytes = files::read_program_file(std::shared_ptr<platform::Folder>(std::move(*held)),
                                              folder_, list_file, list_file_limit);
  if (!bytes) return folders;
  // A list that is not what this program writes is an empty list; what is well-formed of it
  // is kept.
  const json list = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, text that does not parse comes back as a discarded value, which is not an
  // array.
  if (!list.is_array()) return folders;
  for (const auto& entry : list) {
    // A file holding more entries than the limit is read only up to the limit.
    if (folders.size() == recent_folders_limit) break;
    if (!entry.is_object()) continue;
    const auto root = entry.find("root");
    // An entry without a non-empty string "root" cannot be reopened, so it is skipped.
    if (root == entry.end() || !root->is_string() || root->get_ref<const std::string&>().empty())
      continue;
    RecentFolder folder{root->get<std::string>(), std::nullopt, 0};
    if (const auto document = entry.find("document");
        document != entry.end() && document->is_string())
      folder.document = document->get<std::string>();
    // A negative or fractional "place" is not an unsigned number and leaves the place at 0.
    if (const auto place = entry.find("place");
        place != entry.end() && place->is_number_unsigned())
      folder.place = place->get<std::uint64_t>();
    folders.push_back(std::move(folder));
  }
  return folders;
}

void RecentFolders::store(const std::vector<RecentFolder>& folders) {
  auto held = file_system_.open_root(folder_);
  if (!held) return;  // the list is a convenience: a disk that refuses it changes nothing else
  std::string text = "[";
  for (const auto& folder : folders) {
    if (text.size() > 1) text += ',';
    // A missing document is written as null, which load reads back as no document because null is
    // not a string.
    text += "{\"root\":" + json_string(folder.root) + ",\"document\":" +
            (folder.document ? json_string(*folder.document) : std::string("null")) +
            ",\"place\":" + std::to_string(folder.place) + "}";
  }
  text += "]";
  (void)files::replace_program_file(**held, list_file, text);
}

void RecentFolders::opened(const std::string& root) {
  if (folder_.empty()) return;
  const std::lock_guard guard(lock_);
  auto folders = load();
  const auto found = std::find_if(folders.begin(), folders.end(),
                                  [&](const RecentFolder& folder) { return folder.root == root; });
  // An existing entry keeps its document and place and moves to the front: [A, B, C] opened with B
  // gives [B, A, C]. A new root is put first with no document and place 0; if the list was full,
  // the last entry is dropped.
  RecentFolder entry{root, std::nullopt, 0};
  if (found != folders.end()) {
    entry = std::move(*found);
    folders.erase(found);
  }
  folders.insert(folders.begin(), std::move(entry));
  if (folders.size() > recent_folders_limit) folders.resize(recent_folders_limit);
  store(folders);
}

void RecentFolders::remember_place(const std::string& root, const std::string& document,
                                   std::uint64_t place) {
  if (folder_.empty()) return;
  const std::lock_guard guard(lock_);
  auto folders = load();
  for (auto& folder : folders) {
    if (folder.root != root) continue;
    // When nothing changed the file is not rewritten; a root not in the list is ignored, so a
    // place is only kept for a folder that opened already recorded.
    if (folder.document == document && folder.place == place) return;
    folder.document = document;
    folder.place = place;
    store(folders);
    return;
  }
}

std::vector<RecentFolderView> RecentFolders::view() {
  std::vector<RecentFolder> folders;
  {
    const std::lock_guard guard(lock_);
    folders = load();
  }
  std::vector<RecentFolderView> views;
  for (const auto& folder : folders) {
    // The status calls run after the lock is released; exists is true only when the root is still
    // a directory.
    const auto status = file_system_.status(folder.root);
    views.push_back({files::to_text(files::last_component(folder.root)),
                     files::to_text(platform::display_path(folder.root)),
                     status && status->kind == platform::FileKind::directory});
  }
  return views;
}

expected<RecentFolder, std::string> RecentFolders::at(std::uint64_t index) {
  const std::lock_guard guard(lock_);
  auto folders = load();
  // The index refers to a list the page showed earlier; the file may have changed since, so an
  // index past the current end gets the gone text.
  if (index >= folders.size()) return unexpected(std::string(recent_folder_gone_text));
  return std::move(folders[static_cast<std::size_t>(index)]);
}

std::optional<RecentFolder> RecentFolders::find(const std::string& root) {
  const std::lock_guard guard(lock_);
  for (auto& folder : load()) {
    if (folder.root == root) return std::move(folder);
  }
  return std::nullopt;
}

expected<std::vector<RecentFolderView>, std::string> RecentFolders::forget(std::uint64_t index) {
  {
    const std::lock_guard guard(lock_);
    auto folders = load();
    if (index >= folders.size()) return unexpected(std::string(recent_folder_gone_text));
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(index));
    store(folders);
  }
  // view takes the lock itself, so it is called only after the block above has released it.
  return view();
}

}  // namespace velinor
