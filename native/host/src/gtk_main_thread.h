#pragma once
// The window's thread: GTK and WebKit are touched only there. Workers hand it jobs and wait
// for the answers, giving up when the window is gone.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace velinor::host {

/// Runs `job` on the window's thread. Safe from any thread; jobs posted after the window is
/// gone run while the engine ends (see Window::end_engine), or never.
void post_to_window(std::function<void()> job);

/// Waits for an answer from the window's thread, giving up when the window is gone.
template <typename T>
std::optional<T> await_window(std::future<T>& answer, const std::atomic<bool>& window_gone) {
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (window_gone.load()) return std::nullopt;
  }
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;  // the job ended without answering
  }
}

}  // namespace velinor::host
