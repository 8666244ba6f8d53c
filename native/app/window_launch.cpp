/*
 * Fills launch_ with callbacks that forward to the captured Application: building the command
 * table for a host, recording drops, writing pending drafts and starting a workspace watch. Each
 * holds the application by reference, so it must outlive every call.
 */
#include "window_launch.h"

#include <string>
#include <utility>
#include <vector>

namespace velinor {

WindowLaunch::WindowLaunch(Application& application) {
  launch_.make_dispatcher = [&application](HostServices& host) {
    return std::unique_ptr<CommandDispatcher>(application.command_table(host));
  };
  launch_.record_drop = [&application](const std::vector<std::string>& paths) {
    (void)application.input().record_drop(paths);  // the host writes the event's payload itself
  };
  launch_.write_drafts = [&application] { application.drafts().write_pending(); };
  // Each call replaces watch_, ending any earlier watch, and the lambda captures this, so the
  // WindowLaunch must stay alive and in place while launch_ can be called.
  launch_.watch_workspace = [&application, this](WorkspaceWatch::EventSink deliver) {
    watch_ = std::make_unique<WorkspaceWatch>(std::move(deliver));
    application.follow_activations(*watch_);
  };
}

}  // namespace velinor
