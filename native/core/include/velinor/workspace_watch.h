#pragma once
// Following the active workspace on disk: the folder watcher of the platform, restarted on
// every activation, and the rules for what of its reports reaches the page as the event
// "workspace-changed": only the active workspace, paths relative to its root, nothing
// outside it and nothing inside the folders the listing leaves out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "velinor/platform/folder_watcher.h"

namespace velinor {

/// More changed paths than this in one batch are sent as a request to look at everything
/// again (a branch switch), not as a list.
inline constexpr std::size_t watch_batch_path_limit = 1000;

class WorkspaceWatch {
 public:
  /// The JSON payload of one "workspace-changed" event, called on a watcher thread:
  /// {"workspaceId": N, "paths": [TEXT...], "rescan": BOOL, "complete": BOOL,
  ///  "warning": TEXT or null}
  using EventSink = std::function<void(const std::string& payload)>;
  using Starter = std::function<std::unique_ptr<platform::FolderWatcher>(
      std::string root, platform::WatchOptions, platform::WatchSink)>;

  explicit WorkspaceWatch(EventSink sink, std::size_t max_watches = 16384,
                          Starter starter = platform::watch_folder);
  ~WorkspaceWatch();
  WorkspaceWatch(const WorkspaceWatch&) = delete;
  WorkspaceWatch& operator=(const WorkspaceWatch&) = delete;

  /// Watches `root` (canonical) for the workspace `workspace_id` instead of whatever was
  /// watched before; returns once the old watch has stopped.
  void follow(std::uint64_t workspace_id, const std::string& root);

  /// The payload for one batch of the platform's watcher over `root`, or an empty text when
  /// nothing in it concerns the page.
  [[nodiscard]] static std::string payload_for(std::uint64_t workspace_id, const std::string& root,
                                               const platform::WatchBatch& batch);

 private:
  EventSink sink_;
  std::size_t max_watches_;
  Starter starter_;
  std::mutex mutex_;  ///< guards watcher_ across concurrent activations
  std::unique_ptr<platform::FolderWatcher> watcher_;
};

}  // namespace velinor
