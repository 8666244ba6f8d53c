#include "velinor/input_state.h"

#include <algorithm>

#include "file_rules.h"

#include "velinor/platform/process.h"
#include "velinor/record_json.h"
#include "velinor/text.h"

namespace velinor {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

struct PathComponents {
  bool rooted = false;
  std::vector<std::string_view> names;
};

PathComponents components(std::string_view path) {
  PathComponents result;
  result.rooted = !path.empty() && is_separator(path.front());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const auto name = path.substr(start, end - start);
    if (!name.empty() && name != ".") result.names.push_back(name);
    start = end + 1;
  }
  return result;
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
  const auto left = components(a);
  const auto right = components(b);
  return left.rooted == right.rooted && left.names == right.names;
}

ArgumentSource process_argument_source() {
  return []() -> expected<std::vector<std::string>, std::string> {
    auto arguments = platform::process_arguments();
    if (!arguments) return unexpected(std::string(startup_failed_text));
    return std::move(*arguments);
  };
}

InputState::InputState(WorkspaceOpener opener, ArgumentSource arguments, std::size_t startup_index)
    : opener_(std::move(opener)), arguments_(std::move(arguments)), startup_index_(startup_index) {}

std::optional<std::string> InputState::record_drop(const std::vector<std::string>& paths) {
  if (auto guard = dropped_mutex_.lock()) {
    dropped_paths_.clear();
    for (const auto& path : paths) {
      const bool known = std::any_of(dropped_paths_.begin(), dropped_paths_.end(),
                                     [&](const std::string& p) { return same_path(p, path); });
      if (!known) dropped_paths_.push_back(path);
    }
  }
  // The page learns of the drop even when the set could not be changed; opening will then
  // report the damage.
  if (!std::all_of(paths.begin(), paths.end(),
                   [](const std::string& p) { return is_valid_utf8(p); })) {
    return std::nullopt;
  }
  return json_text(paths);
}

expected<Workspace, std::string> InputState::open_dropped_path(const std::string& path) {
  std::string received;
  {
    auto guard = dropped_mutex_.lock();
    if (!guard) return unexpected(std::string(drop_failed_text));
    const auto found = std::find_if(dropped_paths_.begin(), dropped_paths_.end(),
                                    [&](const std::string& p) { return same_path(p, path); });
    if (found == dropped_paths_.end()) return unexpected(std::string(not_dropped_text));
    // Open the path as the system reported it, not the page's spelling: on Linux "\" may be
    // part of a name, so "a\b" and "a/b" match here yet name different files.
    received = std::move(*found);
    // Used up even when the opening fails: it can be opened again only by dropping it again.
    dropped_paths_.erase(found);
  }
  return opener_(received);
}

expected<std::optional<Workspace>, std::string> InputState::startup_workspace() {
  // Held through the opening, so that of two concurrent calls only one opens the argument.
  auto guard = startup_mutex_.lock();
  if (!guard) return unexpected(std::string(startup_failed_text));
  if (startup_consumed_) return std::optional<Workspace>();
  startup_consumed_ = true;

  const auto arguments = arguments_();
  if (!arguments) return unexpected(arguments.error());
  if (arguments->size() <= startup_index_) return std::optional<Workspace>();
  const std::string& path = (*arguments)[startup_index_];
  auto workspace = opener_(path);
  // The window opens long after the command line was typed or clicked: name what failed.
  if (!workspace)
    return unexpected(std::string(startup_open_failed_prefix) + files::to_text(path) +
                      "”: " + workspace.error());
  return std::optional<Workspace>(std::move(*workspace));
}

expected<std::optional<Workspace>, std::string> InputState::choose_workspace(std::string_view kind,
                                                                             HostServices& host) {
  DialogKind dialog;
  if (kind == "file") {
    dialog = DialogKind::file;
  } else if (kind == "folder") {
    dialog = DialogKind::folder;
  } else {
    return unexpected(std::string(invalid_kind_text));
  }
  auto chosen = host.choose_path(dialog, {});
  if (!chosen) return unexpected(std::move(chosen.error()));
  if (!*chosen) return std::optional<Workspace>();
  auto workspace = opener_(**chosen);
  if (!workspace) return unexpected(std::move(workspace.error()));
  return std::optional<Workspace>(std::move(*workspace));
}

}  // namespace velinor
