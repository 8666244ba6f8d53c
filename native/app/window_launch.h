#pragma once
// What the window needs from the application, on both platforms: the command table over the
// application's state, the recording of drops, the drafts written before an ending, and the
// watch that follows the active folder.
#include <memory>

#include "application.h"
#include "velinor/host/launch.h"
#include "velinor/workspace_watch.h"

namespace velinor {

class WindowLaunch {
 public:
  /// `application` must outlive this object, which must outlive the window.
  explicit WindowLaunch(Application& application);
  WindowLaunch(const WindowLaunch&) = delete;
  WindowLaunch& operator=(const WindowLaunch&) = delete;

  [[nodiscard]] host::HostLaunch& launch() { return launch_; }

 private:
  host::HostLaunch launch_;
  /// Lives to the end of the process, like the window that hears from it.
  std::unique_ptr<WorkspaceWatch> watch_;
};

}  // namespace velinor
