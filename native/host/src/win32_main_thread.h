#pragma once
// The window's thread: every Win32 and WebView2 call of the window runs there. Workers hand it
// jobs through the window's message queue and wait for the answers, giving up when the window
// is gone.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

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
