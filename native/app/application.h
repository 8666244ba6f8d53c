#pragma once
// The program's long-lived state, built once at start in the order the commands need it: the
// file system, FileService, InputState and the file manager's integration. The window and the
// console both build the program through it, so they can only differ in how they talk.
#include <cstddef>
#include <memory>

#include "velinor/command_table.h"
#include "velinor/context_menu.h"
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

 private:
  std::unique_ptr<platform::FileSystem> file_system_;
  FileService files_;
  InputState input_;
  std::unique_ptr<ContextMenuIntegration> context_menu_;
};

}  // namespace velinor
