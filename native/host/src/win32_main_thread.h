#pragma once
// The window's thread: every Win32 and WebView2 call of the window runs there. Workers hand it
// jobs through the window's message queue and wait for the answers, giving up when the window
// is gone.
#include <windows.h>

#include <functional>

#include "await_window.h"

namespace velinor::host {

/// The message that tells the window's thread to run the jobs posted to it.
inline constexpr UINT kRunJobsMessage = WM_APP + 1;

/// Names the window whose thread runs posted jobs; null once it is gone (later jobs are
/// dropped). Window's thread.
void set_job_window(HWND window);
/// Runs `job` on the window's thread. Safe from any thread.
void post_to_window(std::function<void()> job);
/// Runs the jobs posted so far (window's thread, on kRunJobsMessage).
void run_posted_jobs();

}  // namespace velinor::host
