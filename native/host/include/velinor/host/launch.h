#pragma once
// The seam between the program's entry and the desktop host module. The host is a separate
// shared module (it alone links GTK and WebKitGTK), loaded with dlopen so that a missing
// engine becomes a dialog instead of a loader error, and so that the console never loads GTK.
// Both sides are built by the same compiler from the same tree, so C++ types cross it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velinor/command_dispatcher.h"
#include "velinor/host_services.h"

namespace velinor::host {

/// Everything the window needs from the application, built by main before the window exists.
struct HostLaunch {
  /// Turns the window's services (open dialog, print, close, browser) into the command table.
  /// Called once on the window's thread, before the page loads.
  std::function<std::unique_ptr<CommandDispatcher>(HostServices&)> make_dispatcher;
  /// Records the paths of a drop (InputState) before the page hears of them. Window's thread.
  std::function<void(const std::vector<std::string>&)> record_drop;
  /// Starts following the active workspace on disk; `deliver` receives the payload of every
  /// "workspace-changed" event, on a watcher thread. Called once, before the page loads.
  std::function<void(std::function<void(const std::string&)> deliver)> watch_workspace;
  /// Writes the drafts waiting to be kept for recovery, at once (window's thread). Called when
  /// the program is ended by a signal (Linux), and when the session ends or the window goes
  /// (Windows, where the program ends without running the application's destructors).
  std::function<void()> write_drafts;
  /// Enables the WebDriver automation support (and nothing else changes).
  bool automation = false;
};

/// Runs the window until it is destroyed. Returns 0, or a non-zero status with `error` set
/// to the cause when the window could not be built (the caller reports it).
using RunWindowFn = int (*)(const HostLaunch& launch, std::string& error);
inline constexpr const char* kRunWindowSymbol = "velinor_host_run_window";

/// The two start-up dialogs, from a GTK-only module (loadable without the web engine).
/// Shows the runtime-missing question; true when the user answered "Sim".
using AskRuntimeMissingFn = bool (*)();
inline constexpr const char* kAskRuntimeMissingSymbol = "velinor_notice_runtime_missing";
/// Shows the start-up-failed message (OK only).
using ShowStartupFailedFn = void (*)();
inline constexpr const char* kShowStartupFailedSymbol = "velinor_notice_startup_failed";
/// Opens an address in the default browser; false when that failed.
using OpenUriFn = bool (*)(const char* uri);
inline constexpr const char* kOpenUriSymbol = "velinor_notice_open_uri";

inline constexpr const char* kHostModuleName = "libvelinor-host.so";
inline constexpr const char* kNoticeModuleName = "libvelinor-notice.so";

}  // namespace velinor::host
