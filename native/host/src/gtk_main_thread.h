#pragma once
// The window's thread: GTK and WebKit are touched only there. Workers hand it jobs and wait
// for the answers, giving up when the window is gone.
#include <functional>

#include "await_window.h"

namespace velinor::host {

/// Runs `job` on the window's thread. Safe from any thread; jobs posted after the window is
/// gone run while the engine ends (see Window::end_engine), or never.
void post_to_window(std::function<void()> job);

}  // namespace velinor::host
