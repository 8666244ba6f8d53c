#pragma once
// The Windows host as the program's entry sees it: the WebView2 runtime check, the two
// start-up dialogs and the window. Linked into Velinor.exe; WebView2 itself is reached only
// through WebView2Loader.dll, loaded from beside the program at run time.
#include <string>

#include "velinor/host/launch.h"

namespace velinor::host {

/// True when the WebView2 loader beside the program loads and reports an installed runtime.
/// A missing or broken loader counts as a missing runtime.
[[nodiscard]] bool webview2_runtime_available();

/// Shows the runtime-missing question (Yes/No); true when the user answered Yes.
[[nodiscard]] bool ask_runtime_missing();
/// Shows the start-up-failed message (OK only).
void show_startup_failed();
/// Opens an address with the shell's "open" verb; false when the shell refused.
[[nodiscard]] bool open_in_browser(const std::string& address);

/// Runs the window until it is destroyed, on the calling (main) thread. Returns 0, or a
/// non-zero status with `error` set to the cause when the window or its webview could not be
/// built (the caller reports it).
int run_window(const HostLaunch& launch, std::string& error);

}  // namespace velinor::host
