// Confinement of the page's relative paths to a workspace root, and the path texts the page
// gets back.
#include <algorithm>
#include <vector>

#include "file_rules.h"
#include "velinor/platform/native_path.h"
#include "velinor/text.h"

namespace velinor::files {

using platform::FailureClass;
using platform::FsError;
using platform::is_root_path;
using platform::native_separator;

std::string read_failure_text(const FsError& error) {
  switch (error.failure_class) {
    case FailureClass::not_found:
      return std::string(texts::read_not_found);
    case FailureClass::permission_denied:
      return std::string(texts::read_permission);
    case FailureClass::other:
      break;
  }
  return std::string(texts::read_other);
}

CommandError save_failure(const FsError& error) {
  switch (error.failure_class) {
    case FailureClass::not_found:
      return {ErrorCode::not_found, std::string(texts::save_not_found)};
    case FailureClass::permission_denied:
      return {ErrorCode::permission, std::string(texts::save_permission)};
    case FailureClass::other:
      break;
  }
  return {ErrorCode::io, std::string(texts::save_other)};
}

bool is_inside(std::string_view path, std::string_view root) {
  // A drive root ends with its separator ("/", "\\?\C:\"); every other canonical path, a
  // share root too ("\\?\UNC\srv\share"), ends with a name.
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || root.back() == native_separator() ||
         path[root.size()] == native_separator();
}

namespace {

enum class Refusal { none, invalid, climbs };

struct SplitPath {
  std::vector<std::string_view> components;
  bool has_parent_step = false;
};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The page's path syntax is the same on every platform: ":" (drive letters, streams) and a
// leading separator (rooted, UNC and device forms) are refused, and both "/" and "\"
// separate components. A NUL can never be part of a native name.
expected<SplitPath, Refusal> split_relative(std::string_view relative) {
  if (relative.find(':') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
    return unexpected(Refusal::invalid);
  if (!relative.empty() && is_separator(relative.front())) return unexpected(Refusal::invalid);
  SplitPath split;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::string_view component = relative.substr(start, end - start);
    if (!component.empty()) {
      if (component == "..") split.has_parent_step = true;
      split.components.push_back(component);
    }
    start = end + 1;
  }
  return split;
}

// Folds "." and ".." against the root's own components before anything is resolved, so
// "docs/../a.md" names the root's a.md even when docs is a link; ".." may climb above the
// root (the canonical check then refuses it) but never above the file system's root (the
// drive or share on Windows).
std::string build_candidate(const std::string& root, const std::vector<std::string_view>& parts) {
  const char separator = native_separator();
  std::string candidate = root;
  for (const std::string_view part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      candidate.erase(parent_length(candidate));
      continue;
    }
    if (candidate.back() != separator) candidate.push_back(separator);
    candidate.append(part);
  }
  return candidate;
}

}  // namespace

std::size_t parent_length(std::string_view path) {
  const std::size_t root = platform::root_length(path);
  const std::size_t separator = path.rfind(native_separator());
  if (separator == std::string_view::npos || separator < root) return root;
  return separator;
}

std::string path_in(const platform::Folder& folder, std::string_view name) {
  std::string path = folder.path();
  if (path.back() != native_separator()) path.push_back(native_separator());
  return path.append(name);
}

std::optional<platform::FileKind> entry_kind(platform::Folder& folder,
                                             const platform::DirectoryItem& item) {
  if (item.kind != platform::FileKind::unknown) return item.kind;
  const auto status = folder.entry_status(item.name);
  if (!status) return std::nullopt;
  return status->kind;
}

platform::FsResult<Confined> open_confined(platform::FileSystem& file_system,
                                           const std::string& root, const std::string& path) {
  auto folder = file_system.open_root(root);
  if (!folder) return unexpected(folder.error());
  std::string_view rest = std::string_view(path).substr(root.size());
  std::vector<std::string> names;
  while (!rest.empty()) {
    const std::size_t slash = rest.find(native_separator());
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty()) names.emplace_back(name);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  Confined object{path, std::move(*folder), {}, {}};
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = object.folder->open_folder(names[i]);
    if (!next) return unexpected(next.error());
    object.folder = std::move(*next);
  }
  if (!names.empty()) {
    const auto status = object.folder->entry_status(names.back());
    if (!status) return unexpected(status.error());
    // The path was canonical a moment ago: a link now stands where something else stood.
    if (status->kind == platform::FileKind::symlink)
      return unexpected(FsError{FailureClass::not_found, 0});
    if (status->kind == platform::FileKind::directory) {
      auto inner = object.folder->open_folder(names.back());
      if (!inner) return unexpected(inner.error());
      object.folder = std::move(*inner);
    } else {
      object.name = names.back();
      object.status = *status;
      return object;
    }
  }
  const auto status = object.folder->status();
  if (!status) return unexpected(status.error());
  object.status = *status;
  return object;
}

expected<Confined, std::string> resolve_in_workspace(platform::FileSystem& file_system,
                                                     const std::string& root,
                                                     std::string_view relative) {
  const auto split = split_relative(relative);
  if (!split) return unexpected(std::string(texts::invalid_path));
  // The link rules are judged on the resolved path; what is then used is opened from the root
  // down along that path without following anything, so that a folder exchanged for a link
  // between the two can only make the object disappear.
  auto canonical = file_system.canonical(build_candidate(root, split->components));
  if (!canonical) return unexpected(read_failure_text(canonical.error()));
  if (!is_inside(*canonical, root)) return unexpected(std::string(texts::outside_root));
  auto object = open_confined(file_system, root, *canonical);
  if (!object) return unexpected(read_failure_text(object.error()));
  return std::move(*object);
}

expected<Confined, CommandError> resolve_save_target(platform::FileSystem& file_system,
                                                     const std::string& root,
                                                     std::string_view relative) {
  const CommandError refused{ErrorCode::invalid, std::string(texts::save_target_invalid)};
  if (relative.empty()) return unexpected(refused);
  const auto split = split_relative(relative);
  if (!split || split->has_parent_step) return unexpected(refused);
  auto canonical = file_system.canonical(build_candidate(root, split->components));
  if (!canonical) return unexpected(save_failure(canonical.error()));
  if (!is_inside(*canonical, root) || !is_markdown_path(*canonical)) return unexpected(refused);
  auto object = open_confined(file_system, root, *canonical);
  if (!object) return unexpected(save_failure(object.error()));
  return std::move(*object);
}

expected<std::string, std::string> relative_path(std::string_view path, std::string_view root) {
  if (!is_inside(path, root)) return unexpected(std::string(texts::path_outside_root));
  std::string_view rest = path.substr(root.size());
  if (rest.starts_with(native_separator())) rest.remove_prefix(1);
  std::string text = to_text(rest);
  // The page separates with "/" everywhere. A POSIX name may hold "\" and keeps it.
  std::replace(text.begin(), text.end(), native_separator(), '/');
  return text;
}

std::string_view last_component(std::string_view path) {
  if (is_root_path(path)) return path;
  const std::size_t slash = path.rfind(native_separator());
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension_of(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_excluded_folder_name(std::string_view name) {
  static constexpr std::string_view excluded[] = {".git", ".svn", "node_modules", "target",
                                                  ".tools"};
  return std::any_of(std::begin(excluded), std::end(excluded), [&](std::string_view candidate) {
    return equals_ignoring_ascii_case(name, candidate);
  });
}

bool is_markdown_path(std::string_view path) {
  return equals_ignoring_ascii_case(extension_of(path), "md");
}

}  // namespace velinor::files
