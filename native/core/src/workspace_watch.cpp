/*
 * Turns batches from a platform folder watcher into JSON messages for the event sink. `follow`
 * stops any running watcher under the mutex and starts a new one through the injected starter,
 * with a descend filter that keeps it out of excluded folders. Each batch that watcher delivers
 * goes through `payload_for`, which keeps only paths relative to the root that the listing shows.
 * It turns the batch into a bare rescan on overflow, on a lost root or past
 * `watch_batch_path_limit` paths, and returns nothing for an empty, complete batch. The destructor
 * takes the same mutex to stop the watcher.
 */
#include "velinor/workspace_watch.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "file_rules.h"
#include "velinor/file_service.h"

namespace velinor {

namespace {

// Warning sent with a batch the watcher marks incomplete, unless the root is also gone.
constexpr std::string_view cannot_follow_text =
    "Não é possível acompanhar todas as mudanças desta pasta no disco. O documento aberto "
    "será verificado a cada poucos segundos.";
// Warning sent when the batch reports the root gone; it takes precedence over the incomplete text.
constexpr std::string_view root_gone_text =
    "A pasta aberta foi removida ou movida. As mudanças no disco não são mais acompanhadas.";

/// The save's own helper files come and go beside the document on every save.
bool is_save_helper(std::string_view name) {
  return name.starts_with(".velinor-save-") || name.starts_with(".velinor-backup-");
}

/// Whether a relative path lies in a folder the listing never shows, or is such a folder.
bool is_left_out(std::string_view relative) {
  // Checks one segment at a time. For "docs/.velinor-save-1", "docs" is tested as an excluded
  // folder, and then the last segment is tested both as an excluded folder and as a save helper.
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    if (files::is_excluded_folder_name(name)) return true;
    // Only the last segment is tested as a save helper, so a folder whose name merely starts like
    // a helper file does not hide what lies under it.
    if (slash == std::string_view::npos) return is_save_helper(name);
    relative.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace

WorkspaceWatch::WorkspaceWatch(EventSink sink, std::size_t max_watches, Starter starter)
    : sink_(std::move(sink)), max_watches_(max_watches), starter_(std::move(starter)) {}

WorkspaceWatch::~WorkspaceWatch() {
  const std::lock_guard lock(mutex_);
  // Stops the watcher while holding the mutex, so it cannot interleave with a `follow` running on
  // another thread.
  watcher_.reset();
}

void WorkspaceWatch::follow(std::uint64_t workspace_id, const std::string& root) {
  const std::lock_guard lock(mutex_);
  // The old watch stops first, so no batch of the old root is ever sent as the new one's.
  watcher_.reset();
  platform::WatchOptions options;
  options.max_watches = max_watches_;
  // Keeps the watcher out of the same folders that `is_left_out` drops from payloads.
  options.descend = [](std::string_view name) { return !files::is_excluded_folder_name(name); };
  watcher_ = starter_(root, std::move(options),
                      [sink = sink_, workspace_id, root](platform::WatchBatch batch) {
                        const std::string payload = payload_for(workspace_id, root, batch);
                        // An empty payload means the batch had nothing to report.
                        if (!payload.empty() && sink) sink(payload);
                      });
}

std::string WorkspaceWatch::payload_for(std::uint64_t workspace_id, const std::string& root,
                                        const platform::WatchBatch& batch) {
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  // Overflow or a lost root already forces a rescan, so the loop stops before looking at any path.
  bool rescan = batch.overflow || batch.root_gone;
  for (const auto& path : batch.paths) {
    if (rescan) break;
    const auto relative = files::relative_path(path, root);
    // Paths outside the root, the root itself and hidden paths are skipped without counting toward
    // the limit.
    if (!relative || relative->empty() || is_left_out(*relative)) continue;
    // The check runs before the push. With a limit of 3, the fourth kept path turns the batch into
    // a rescan.
    if (paths.size() == watch_batch_path_limit) {
      rescan = true;
      break;
    }
    paths.push_back(*relative);
  }
  // A rescan carries no paths, so any collected before the limit was hit are dropped.
  if (rescan) paths = nlohmann::ordered_json::array();
  const bool complete = !batch.incomplete && !batch.root_gone;
  // Only a batch with no paths, no rescan and no warning to give is left unsent.
  if (paths.empty() && !rescan && complete) return {};

  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["workspaceId"] = workspace_id;
  payload["paths"] = std::move(paths);
  payload["rescan"] = rescan;
  payload["complete"] = complete;
  // The "warning" key is always present; it is null when there is nothing to warn about.
  if (batch.root_gone)
    payload["warning"] = root_gone_text;
  else if (batch.incomplete)
    payload["warning"] = cannot_follow_text;
  else
    payload["warning"] = nullptr;
  // Invalid UTF-8 in a path is replaced rather than making the dump throw.
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velinor
