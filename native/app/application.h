#pragma once
// The program's long-lived state, built once at start in the order the commands need it: the
// file system, FileService, InputState, the file manager's integration, the drafts kept for
// recovery and the recent folders. The window and the
// console both build the program through it, so they can only differ in how they talk.
#include <cstddef>
#include <atomic>
#include <memory>

#include "velinor/command_table.h"
#include "velinor/context_menu.h"
#include "velinor/draft_store.h"
#include "velinor/recent_folders.h"
#include "velinor/file_service.h"
#include "velinor/host_services.h"
#include "velinor/input_state.h"
#include "velinor/platform/file_system.h"
#include "velinor/workspace_watch.h"

namespace velinor {

class Application {
 public:
  /// `startup_index` is where the path to open stands among the process's arguments.
  explicit Application(std::size_t startup_index);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// The command table over this state, answering through `host`; this object and `host`
  /// must outlive it. Destroying the table waits for the calls in flight.
  [[nodiscard]] std::unique_ptr<CommandTable> command_table(HostServices& host);
  /// Makes `watch` follow every workspace that becomes active; `watch` must outlive this.
  void follow_activations(WorkspaceWatch& watch);
  [[nodiscard]] InputState& input() { return input_; }
  [[nodiscard]] DraftStore& drafts() { return drafts_; }

 private:
  std::unique_ptr<platform::FileSystem> file_system_;
  FileService files_;
  InputState input_;
  std::unique_ptr<ContextMenuIntegration> context_menu_;
  DraftStore drafts_;
  RecentFolders recent_;
  /// Follows the active workspace once the window or the console asked for it.
  std::atomic<WorkspaceWatch*> watch_{nullptr};
};

}  // namespace velinor
